#pragma once

#include "familyview/PersonContextViewBaseElement.h"

#include <QList>
#include <QVariantMap>

class Family;
class PersonContextViewBasePerson;

// A family of the family view's current layout: its partners' cards, the card the view reached it
// from, the database family (none for an online one) and its children's cards with the child entry
// of each. Lives for one rebuild.
class PersonContextViewConnectionNode : public PersonContextViewBaseElement
{
public:
    explicit PersonContextViewConnectionNode(PersonContextView* view) : PersonContextViewBaseElement(view) {}

    [[nodiscard]] PersonContextViewBasePerson* man() const { return m_man; }
    void setMan(PersonContextViewBasePerson* card) { m_man = card; }
    [[nodiscard]] PersonContextViewBasePerson* woman() const { return m_woman; }
    void setWoman(PersonContextViewBasePerson* card) { m_woman = card; }
    [[nodiscard]] PersonContextViewBasePerson* superPerson() const { return m_superPerson; }
    void setSuperPerson(PersonContextViewBasePerson* card) { m_superPerson = card; }
    // The database family, held as a record pointer that the view checks before use.
    [[nodiscard]] Family* family() const { return m_family; }
    void setFamily(Family* family) { m_family = family; }

    // A child joins once; a second call for the same card changes nothing.
    void addChild(PersonContextViewBasePerson* card, const QVariantMap& childRelation);
    [[nodiscard]] const QList<PersonContextViewBasePerson*>& childs() const { return m_childs; }
    [[nodiscard]] QVariantMap childRelationForChild(const PersonContextViewBasePerson* card) const;

private:
    PersonContextViewBasePerson* m_man = nullptr;
    PersonContextViewBasePerson* m_woman = nullptr;
    PersonContextViewBasePerson* m_superPerson = nullptr;
    Family* m_family = nullptr;
    QList<PersonContextViewBasePerson*> m_childs;
    QList<QVariantMap> m_childRelations;
};
