#pragma once

#include <QByteArray>

#include <memory>

class DiagramObjectsContainer;

// A whole chart as a one-page PDF whose page is the chart's bounds. The page lies at (0, 0) with
// the chart moved onto it: PDF readers disagree on media boxes that do not start at the origin.
class DiagramPDFRenderer
{
public:
    explicit DiagramPDFRenderer(std::shared_ptr<DiagramObjectsContainer> container);

    [[nodiscard]] const std::shared_ptr<DiagramObjectsContainer>& container() const { return m_container; }
    // Empty for an empty chart.
    [[nodiscard]] QByteArray generatePDFData() const;

private:
    std::shared_ptr<DiagramObjectsContainer> m_container;
};
