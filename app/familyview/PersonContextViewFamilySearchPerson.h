#pragma once

#include "familyview/PersonContextViewBasePerson.h"

#include <QMutex>

class ButtonLayer;
class PersonContextViewFamilySearchInterface;

// The card of a person known only to the online tree. Name, dates, gender and families come from
// the view's cached online record; relatives whose records have not arrived are asked for and left
// out until they come.
class PersonContextViewFamilySearchPerson : public PersonContextViewBasePerson
{
public:
    PersonContextViewFamilySearchPerson(const QString& familySearchID, PersonContextView* view);
    ~PersonContextViewFamilySearchPerson() override;
    static std::shared_ptr<PersonContextViewFamilySearchPerson> create(const QString& familySearchID, PersonContextView* view);

    [[nodiscard]] QString familySearchID() const override;
    void setFamilySearchID(const QString& identifier);
    [[nodiscard]] bool isContextViewPersonForPerson(const QVariant& person) const override;
    [[nodiscard]] bool isFemale() const override;
    [[nodiscard]] QString personFullName() const override;
    [[nodiscard]] double levelDivider() const override { return 2.0; }
    [[nodiscard]] QVariantList familiesWithPersonAsChild() override;
    [[nodiscard]] QVariantList familiesWithPersonAsParent() override;
    // Record families ("manid", "womanid", "childids") as family dictionaries of cached persons.
    [[nodiscard]] QVariantList familiesArrayFromFamilies(const QVariantList& families, bool isFamilyAsChild);

    void updateLayerContents() override;
    void removeAllFurtherPersonsArePresentLines() override;
    void checkIfFurtherPersonsArePresentAndAddLines() override;

    // The cached record of the card's id; empty while it has not arrived.
    [[nodiscard]] QVariantMap record() const;

private:
    [[nodiscard]] PersonContextViewFamilySearchInterface* interface() const;
    [[nodiscard]] QVariantList families(bool asChild);

    mutable QMutex m_idMutex;
    QString m_familySearchID;
};
