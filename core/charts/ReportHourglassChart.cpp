/*
 * Builds an hourglass diagram for one person with fixed settings and renders it to PNG bytes.
 * pictureForPerson() drives the rest: chartForPerson() fills a container, scalingFactorForChart()
 * chooses the scale from that container's bounds, and the bitmap renderer draws the same
 * container.
 */
#include "charts/ReportHourglassChart.h"

#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/HourglassDiagramGenerator.h"

#include "PngEncoder.h"

#include <algorithm>
#include <cmath>

namespace ReportHourglassChart {

std::shared_ptr<DiagramObjectsContainer> chartForPerson(Person* person)
{
    auto container = std::make_shared<DiagramObjectsContainer>();
    HourglassDiagramGenerator generator;
    generator.setPerson(person);
    generator.setParentGenerations(3);
    generator.setDirection(2);
    generator.setChildGenerations(3);
    generator.setEnabledEventIdentifiers(QSet<QString>{QStringLiteral("_PersonEvent_Birth"),
                                                       QStringLiteral("_PersonEvent_Christening"),
                                                       QStringLiteral("_PersonEvent_Death"),
                                                       QStringLiteral("_FamilyEvent_Marriage")});
    // A failed build leaves what the container holds: an empty chart.
    (void)generator.buildDiagramInObjectsContainer(container.get());
    return container;
}

float scalingFactorForChart(const DiagramObjectsContainer& container)
{
    constexpr double kMaximumSide = 16384;
    constexpr double kMaximumPixels = 32.0 * 1024 * 1024;
    const QRectF bounds = container.boundsForAllObjects();
    double scale = 2.0;
    const double side = std::max(bounds.width(), bounds.height());
    // The longer side is limited first: a chart 20000 wide gets 16384 / 20000 = 0.8192. An empty
    // chart has side 0, fails both tests and keeps 2, so nothing is divided by zero.
    if (side * scale > kMaximumSide)
        scale = kMaximumSide / side;
    // The area needs its own limit, as a square chart can pass the side test: 8000 × 8000 gives
    // 16000 a side but 256 million pixels, so the scale drops to about 0.72.
    const double area = bounds.width() * bounds.height();
    if (area * scale * scale > kMaximumPixels)
        scale = std::sqrt(kMaximumPixels / area);
    return float(scale);
}

Picture pictureForPerson(Person* person)
{
    const std::shared_ptr<DiagramObjectsContainer> container = chartForPerson(person);
    Picture picture;
    picture.width = int(container->boundsForAllObjects().width());
    DiagramBitmapRenderer renderer(container);
    renderer.setScalingFactorForImage(scalingFactorForChart(*container));
    // Report pages and sync conflicts wait for this picture, so its bands compress side by side.
    picture.png = renderer.generatePNGData(nullptr, PngEncoder::defaultThreadCount());
    return picture;
}

} // namespace ReportHourglassChart
