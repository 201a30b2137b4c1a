#pragma once

#include <QByteArray>

#include <memory>

class DiagramObjectsContainer;
class Person;

// The hourglass chart the person and family group reports show: three generations each way,
// parents to the right, birth, christening, death and marriage rows. Rendered as PNG at twice its
// size, because report pages show pictures, not PDF; `width` is the chart's width in points, which
// the page uses as the picture's largest width.
namespace ReportHourglassChart {

struct Picture
{
    QByteArray png; // empty for an empty chart
    int width = 0;
};

// The chart alone, built and not drawn.
[[nodiscard]] std::shared_ptr<DiagramObjectsContainer> chartForPerson(Person* person);
// Twice the chart's size, or less for a chart so wide (a man with 300 children) that its picture at
// twice its size would be too large to make: the page shows it at the page's width all the same.
[[nodiscard]] float scalingFactorForChart(const DiagramObjectsContainer& container);
[[nodiscard]] Picture pictureForPerson(Person* person);

} // namespace ReportHourglassChart
