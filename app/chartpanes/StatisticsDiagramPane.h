#pragma once

#include "chartpanes/BasePersonSelectDiagramFunctionPaneController.h"

#include "panes/AquaSelectionTableView.h"

#include <QImage>
#include <QPointer>

class QStandardItemModel;

// A statistic of the whole database as a bar or line chart; the statistic is picked in a type list
// beside the chart and kept as the pane's "type".
class StatisticsDiagramPane : public BasePersonSelectDiagramFunctionPaneController
{
    Q_OBJECT
public:
    explicit StatisticsDiagramPane(const FunctionPaneDescriptionPtr& description);

    [[nodiscard]] QString nibName() const override { return QStringLiteral("StatisticsDiagramPane"); }
    [[nodiscard]] QString generatorClass() const override { return QStringLiteral("StatisticsDiagramGenerator"); }
    [[nodiscard]] DiagramGeneratorSettings generatorSettings() const override;
    [[nodiscard]] QVariant chartDefaultValueForKey(const QString& key) const override;
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    [[nodiscard]] std::optional<float> minimumZoomFactor() override { return 0.1f; }
    [[nodiscard]] std::optional<float> maximumZoomFactor() override { return 2.0f; }
    [[nodiscard]] int zoomFittingMode() const override { return 0; }
    // No person: the statistic covers the database.
    [[nodiscard]] QVariant objectToObserveForDisplayNameChange() override { return {}; }

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
};

// The list of statistic types beside the chart: each row the type's name in bold over its description.
class StatisticsDiagramPane_StatisticsTypeSelection : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit StatisticsDiagramPane_StatisticsTypeSelection(FunctionPaneContainerView* containerView);
    ~StatisticsDiagramPane_StatisticsTypeSelection() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    [[nodiscard]] AquaSelectionTableView* tableView() const { return m_tableView.data(); }
    [[nodiscard]] const QList<qint32>& statisticTypes() const { return m_statisticTypes; }
    // The name (bold, 12) over the description (9) of a type, as rich text.
    [[nodiscard]] static QString nameAndDescriptionForStatisticsType(qint32 type);
    // The text's height at the table's width − 4, plus 2.
    [[nodiscard]] int heightOfRow(int row) const;
    void tableViewFrameDidChange();
    void tableViewSelectionDidChange();

protected:
    QWidget* buildContentViewInCode() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<AquaSelectionTableView> m_tableView;
    QStandardItemModel* m_model = nullptr; // child
    QList<qint32> m_statisticTypes;
    int m_measuredWidth = -1;
};
