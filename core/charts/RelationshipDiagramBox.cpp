#include "charts/RelationshipDiagramBox.h"

#include "model/Family.h"
#include "model/Person.h"

namespace {

QString nameOf(const Person* person)
{
    return person ? person->fullName() : QStringLiteral("(null)");
}

} // namespace

QString RelationshipDiagramGeneratorPathElement::description() const
{
    return QStringLiteral("Jump: %1 FromP: %2 ToP: %3 RelP: %4 (FamilyMan: %5 FamilyWoman: %6 FamilyChilds: %7)")
        .arg(jumpType)
        .arg(nameOf(fromPerson), nameOf(toPerson), nameOf(relationPerson), nameOf(family ? family->man() : nullptr),
             nameOf(family ? family->woman() : nullptr), family ? family->stringWithAllChildNames() : QString());
}

QString RelationshipDiagramBox::diagramClassName() const
{
    return QStringLiteral("RelationshipDiagramBox");
}

void RelationshipDiagramBox::moveBoxByX(float x, float y)
{
    moveObjectByDelta(QPointF(x, y));
}
