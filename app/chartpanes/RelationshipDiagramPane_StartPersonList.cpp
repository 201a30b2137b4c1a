/*
 * Gives the start person list its localized display name; selection behaviour is inherited from
 * the shared list.
 */
#include "chartpanes/RelationshipDiagramPane_StartPersonList.h"

#include "foundation/StringTables.h"

QString RelationshipDiagramPane_StartPersonList::subViewDisplayName()
{
    return StringTables::localizedString(QStringLiteral("_RelationshipDiagramPane_StartPersonListName"), QStringLiteral("Localizable"));
}
