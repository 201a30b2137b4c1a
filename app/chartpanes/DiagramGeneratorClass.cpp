/*
 * Keeps one table of chart generator classes by name for the whole process; registering a name
 * again replaces its entry, and looking up an unknown name gives null.
 */
#include "chartpanes/DiagramGeneratorClass.h"

#include <QHash>

namespace {

QHash<QString, DiagramGeneratorClass>& registry()
{
    static QHash<QString, DiagramGeneratorClass> classes;
    return classes;
}

} // namespace

void DiagramGeneratorClass::registerClass(DiagramGeneratorClass generatorClass)
{
    // Copied first, because the move in the next call may empty the original name before it is
    // used as the key.
    const QString name = generatorClass.name;
    registry().insert(name, std::move(generatorClass));
}

const DiagramGeneratorClass* DiagramGeneratorClass::classNamed(const QString& name)
{
    auto it = registry().constFind(name);
    return it == registry().constEnd() ? nullptr : &it.value();
}
