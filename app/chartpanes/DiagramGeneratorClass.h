#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class BaseDiagramGenerator;

// The generator properties a pane hands over, in the order it sets them: setter name and value
// ("setPerson" carries a ManagedObject variant, "setEnabledEventIdentifiers" a string list).
using DiagramGeneratorSettings = QList<QPair<QString, QVariant>>;

// A chart generator class as the chart panes know it: how to make one and how to pass it a pane's
// settings. Panes name their generator; a pane whose generator is not registered is not offered.
class DiagramGeneratorClass
{
public:
    QString name;
    std::function<std::unique_ptr<BaseDiagramGenerator>()> create;
    // Calls the generator's setters in list order; setters the generator lacks are skipped.
    std::function<void(BaseDiagramGenerator* generator, const DiagramGeneratorSettings& settings)> applySettings;

    static void registerClass(DiagramGeneratorClass generatorClass);
    [[nodiscard]] static const DiagramGeneratorClass* classNamed(const QString& name);
};
