#pragma once

#include "familyview/PersonContextViewBasePerson.h"

#include "foundation/NotificationCenter.h"

#include <QImage>

#include <functional>
#include <vector>

class ButtonLayer;
class Family;
class Person;

// The card of a person of the open database. Keeps itself current by observing the person: a
// change of what the card shows refreshes it, a change of its relations rebuilds the view.
class PersonContextViewLocalPerson : public PersonContextViewBasePerson
{
public:
    PersonContextViewLocalPerson(Person* person, PersonContextView* view);
    ~PersonContextViewLocalPerson() override;
    // A new card, filled and ready to be added to the view.
    static std::shared_ptr<PersonContextViewLocalPerson> create(Person* person, PersonContextView* view);

    [[nodiscard]] Person* person() const { return m_person; }

    [[nodiscard]] bool isFemale() const override;
    [[nodiscard]] QString personFullName() const override;
    [[nodiscard]] QDateTime birthDateAsDate() const override;
    [[nodiscard]] double xPosition() const override;
    [[nodiscard]] QColor tintColor() const override;
    [[nodiscard]] bool isContextViewPersonForPerson(const QVariant& person) const override;
    [[nodiscard]] QVariantList familiesWithPersonAsChild() override;
    [[nodiscard]] QVariantList familiesWithPersonAsParent() override;
    [[nodiscard]] QString familySearchID() const override;
    void addPossibleMatchingPerson(const QString& identifier) override;
    void removeAllPossibleMatchingPersons() override;
    [[nodiscard]] QStringList possibleMatchingPersons() const override { return m_possibleMatchingPersons; }
    [[nodiscard]] qint64 objectOrder() const override;
    void removeAllFurtherPersonsArePresentLines() override;
    void checkIfFurtherPersonsArePresentAndAddLines() override;

    // The database families as family dictionaries ("localFamily", "marriageDate",
    // "marriageDateAsDate", "manRelation", "womanRelation", "childRelations").
    [[nodiscard]] static QVariantList familiesArrayFromFamilies(const QList<Family*>& families);

    void updateLayerContents() override;

    [[nodiscard]] ImageLayer* pinnedOnFamilySearchImage() const { return m_pinnedOnFamilySearchImage.get(); }
    [[nodiscard]] ImageLayer* labelLayer() const { return m_labelLayer.get(); }
    // Forgets the thumbnail, so that the next refresh reads it again.
    void dropCachedThumbnail() { m_thumbnailLoaded = false; }

    // Hook of the online relatives: merges a person's online families into its database families
    // (`asChild` tells which side). Used only while the view has an online interface and the person
    // an online id.
    using OnlineFamiliesMerger = std::function<QVariantList(PersonContextViewLocalPerson* card, const QVariantList& localFamilies, bool asChild)>;
    static void setOnlineFamiliesMerger(OnlineFamiliesMerger merger);

private:
    void personChanged(const QString& key);
    [[nodiscard]] bool isLinkedToFamilySearch() const;
    void updateFamilySearchBadge();
    void updateLabelBadge(const QRectF& pictureFrame);
    [[nodiscard]] QVariantList mergedFamilies(QVariantList local, bool asChild);

    Person* m_person;
    std::shared_ptr<ImageLayer> m_pinnedOnFamilySearchImage;
    std::shared_ptr<ImageLayer> m_labelLayer;
    QStringList m_possibleMatchingPersons;
    std::vector<ObserverToken> m_observers;
    QImage m_thumbnail;
    bool m_thumbnailLoaded = false;
};
