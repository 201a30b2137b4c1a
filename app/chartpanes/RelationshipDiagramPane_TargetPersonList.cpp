/*
 * Supplies the sub view's display name, looked up by key in the Localizable string table.
 */
#include "chartpanes/RelationshipDiagramPane_TargetPersonList.h"

#include "foundation/StringTables.h"

QString RelationshipDiagramPane_TargetPersonList::subViewDisplayName()
{
    return StringTables::localizedString(QStringLiteral("_RelationshipDiagramPane_TargetPersonListName"), QStringLiteral("Localizable"));
}
