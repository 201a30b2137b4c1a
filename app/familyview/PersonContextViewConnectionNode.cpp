#include "familyview/PersonContextViewConnectionNode.h"

void PersonContextViewConnectionNode::addChild(PersonContextViewBasePerson* card, const QVariantMap& childRelation)
{
    if (!card || m_childs.contains(card))
        return;
    m_childs.append(card);
    m_childRelations.append(childRelation);
}

QVariantMap PersonContextViewConnectionNode::childRelationForChild(const PersonContextViewBasePerson* card) const
{
    const qsizetype i = m_childs.indexOf(const_cast<PersonContextViewBasePerson*>(card));
    return i < 0 ? QVariantMap() : m_childRelations.at(i);
}
