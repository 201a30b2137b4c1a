#include "charts/ReportHourglassChart.h"

#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/HourglassDiagramGenerator.h"

#include <QBuffer>
#include <QImageWriter>

namespace ReportHourglassChart {

Picture pictureForPerson(Person* person)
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

    Picture picture;
    picture.width = int(container->boundsForAllObjects().width());
    DiagramBitmapRenderer renderer(container);
    renderer.setScalingFactorForImage(2.0f);
    const QImage image = renderer.generateImage();
    if (image.isNull())
        return picture;
    QBuffer buffer(&picture.png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        picture.png.clear();
    return picture;
}

} // namespace ReportHourglassChart
