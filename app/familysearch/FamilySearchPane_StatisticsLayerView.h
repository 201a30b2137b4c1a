#pragma once

#include "panes/BaseCALayerView.h"

#include "layers/LayerDelegate.h"

#include <QColor>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class TextLayer;

// One category of the chart: its label, how many persons it holds and its colour.
struct FamilySearchStatisticValue
{
    QString label;
    qint32 count = 0;
    QColor color;
    friend bool operator==(const FamilySearchStatisticValue&, const FamilySearchStatisticValue&) = default;
};
using FamilySearchStatisticValues = QList<FamilySearchStatisticValue>;

// One row of the legend: a colour swatch and "<count> - <label>".
class FamilySearchPane_StatisticsLayerViewCountLayer : public CALayerResponder
{
public:
    FamilySearchPane_StatisticsLayerViewCountLayer(const QString& label, const FamilySearchStatisticValue& value);

    [[nodiscard]] TextLayer* label() const { return m_label.get(); }
    [[nodiscard]] Layer* color() const { return m_color.get(); }
    void layoutSublayers() override;

private:
    std::shared_ptr<TextLayer> m_label;
    std::shared_ptr<Layer> m_color;
};

// The pie chart of the overview: the database's persons by their standing in the online tree, with a
// legend beside it. The pie turns and fades in when it first appears.
class FamilySearchPane_StatisticsLayerView : public BaseCALayerView, public LayerDelegate
{
    Q_OBJECT
public:
    // The largest pie, in points, however large the view grows.
    static constexpr qreal MaximumPieSize = 1024;

    explicit FamilySearchPane_StatisticsLayerView(QWidget* parent = nullptr);
    ~FamilySearchPane_StatisticsLayerView() override;

    // Keeps the values (legend and slices in their order) and rebuilds the layers.
    void setStatisticValues(const FamilySearchStatisticValues& values);
    [[nodiscard]] const FamilySearchStatisticValues& statisticValues() const { return m_statisticValues; }
    void buildLayers();

    [[nodiscard]] Layer* pieLayer() const { return m_pieLayer.get(); }
    [[nodiscard]] const std::vector<std::shared_ptr<FamilySearchPane_StatisticsLayerViewCountLayer>>& countLayers() const
    {
        return m_countLayers;
    }

    // The root layer's and the pie's delegate.
    void layoutSublayersOfLayer(Layer* layer) override;
    std::shared_ptr<LayerAction> actionForLayer(Layer* layer, const QString& key) override;
    void drawLayer(Layer* layer, QPainter* painter) override;

    // The pie drawn into a painter working in y-up coordinates of `bounds`.
    static void drawPie(QPainter* painter, const QRectF& bounds, const FamilySearchStatisticValues& values);

private:
    FamilySearchStatisticValues m_statisticValues;
    std::shared_ptr<Layer> m_pieLayer;
    std::vector<std::shared_ptr<FamilySearchPane_StatisticsLayerViewCountLayer>> m_countLayers;
};
