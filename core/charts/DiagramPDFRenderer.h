#pragma once

#include <QByteArray>
#include <QSizeF>

#include <memory>

class DiagramObjectsContainer;

// A whole chart as a one-page PDF whose page is the chart's bounds. The page lies at (0, 0) with
// the chart moved onto it: PDF readers disagree on media boxes that do not start at the origin.
// A chart with a side over the 14,400 points that PDF readers accept is scaled down to fit them,
// keeping its proportions (still vector text and lines).
class DiagramPDFRenderer
{
public:
    explicit DiagramPDFRenderer(std::shared_ptr<DiagramObjectsContainer> container);

    [[nodiscard]] const std::shared_ptr<DiagramObjectsContainer>& container() const { return m_container; }
    // Empty for an empty chart.
    [[nodiscard]] QByteArray generatePDFData() const;
    // The page's scale for a chart of `size` points: 1, or less so that no side exceeds the limit.
    [[nodiscard]] static double pageScaleForChartSize(const QSizeF& size);
    static constexpr double kMaximumPageSide = 14400.0;

private:
    std::shared_ptr<DiagramObjectsContainer> m_container;
};
