#include "sync/PersonConflictPicture.h"

#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/HourglassDiagramGenerator.h"
#include "model/Person.h"

namespace PersonConflictPicture {

// Three generations each way, bottom to top, uncoloured boxes without event rows.
QImage hourglassChartImage(Person* person)
{
    if (!person)
        return {};
    auto container = std::make_shared<DiagramObjectsContainer>();
    HourglassDiagramGenerator generator;
    generator.setDiagramObjectConfigurationValue(QStringLiteral("diagramPersonObject"), QStringLiteral("coloringMode"), 0);
    generator.setEnabledEventIdentifiers(QSet<QString>());
    generator.setPerson(person);
    generator.setParentGenerations(3);
    generator.setChildGenerations(3);
    generator.setDirection(3);
    if (generator.buildDiagramInObjectsContainer(container.get()))
        return {};
    DiagramBitmapRenderer renderer(container);
    return renderer.generateImage();
}

} // namespace PersonConflictPicture
