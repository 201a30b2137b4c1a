#pragma once

#include "charts/BaseDiagramFrameObject.h"

#include <QColor>
#include <QStringList>

#include <optional>

class TextLayer;

// A labelled grid: `xLinesCount` + 1 vertical and `yLinesCount` + 1 horizontal lines over the plot
// area right of the left label strip and above the bottom one. On screen one layer per line and one
// text layer per label, thinned out when zooming packs them tighter than 5 points; in output,
// stroked lines and 10-point labels.
class DiagramGridObject : public BaseDiagramFrameObject
{
public:
    DiagramGridObject();
    ~DiagramGridObject() override;

    QString diagramClassName() const override;
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

    [[nodiscard]] qint32 xLinesCount() const { return m_xLinesCount; }
    void setXLinesCount(qint32 count);
    [[nodiscard]] qint32 yLinesCount() const { return m_yLinesCount; }
    void setYLinesCount(qint32 count);
    [[nodiscard]] qint32 leftSpaceForLabels() const { return m_leftSpaceForLabels; }
    void setLeftSpaceForLabels(qint32 space);
    [[nodiscard]] qint32 bottomSpaceForLabels() const { return m_bottomSpaceForLabels; }
    void setBottomSpaceForLabels(qint32 space);
    [[nodiscard]] QColor gridColor() const { return m_gridColor; }
    void setGridColor(const QColor& color);
    // Listed from the bottom up; nullopt: none.
    [[nodiscard]] const std::optional<QStringList>& leftLabelStrings() const { return m_leftLabelStrings; }
    void setLeftLabelStrings(const std::optional<QStringList>& labels);
    [[nodiscard]] const std::optional<QStringList>& bottomLabelStrings() const { return m_bottomLabelStrings; }
    void setBottomLabelStrings(const std::optional<QStringList>& labels);
    [[nodiscard]] bool bottomLabelsCenteredBetweenGridLines() const { return m_bottomLabelsCenteredBetweenGridLines; }
    void setBottomLabelsCenteredBetweenGridLines(bool centered);

    [[nodiscard]] const std::vector<std::shared_ptr<Layer>>& lineLayers() const { return m_lineLayers; }
    [[nodiscard]] const std::vector<std::shared_ptr<TextLayer>>& leftLabelTextLayers() const { return m_leftLabelTextLayers; }
    [[nodiscard]] const std::vector<std::shared_ptr<TextLayer>>& bottomLabelTextLayers() const
    {
        return m_bottomLabelTextLayers;
    }

    QString classNameForInspectorView() const override;
    using BaseDiagramFrameObject::displayLayer;
    void displayLayer() override;
    void drawContentWithMode(int mode, float zoom, QPainter* context) override;

private:
    Layer* lineLayerAt(std::size_t index);
    TextLayer* textLayerAt(std::vector<std::shared_ptr<TextLayer>>& layers, std::size_t index);

    qint32 m_xLinesCount = 100;
    qint32 m_yLinesCount = 100;
    qint32 m_leftSpaceForLabels = 0;
    qint32 m_bottomSpaceForLabels = 0;
    QColor m_gridColor;
    std::optional<QStringList> m_leftLabelStrings;
    std::optional<QStringList> m_bottomLabelStrings;
    bool m_bottomLabelsCenteredBetweenGridLines = false;
    std::vector<std::shared_ptr<Layer>> m_lineLayers;
    std::vector<std::shared_ptr<TextLayer>> m_leftLabelTextLayers;
    std::vector<std::shared_ptr<TextLayer>> m_bottomLabelTextLayers;
};
