/*
 * Shows a person known by an online id. The card keeps only the id and reads the record from the
 * view's search interface each time, so a record that arrives later is picked up on the next call.
 * Families resolve in two stages: first the card's own record must be cached, then those of its
 * relatives, which are queried and left out until they arrive. Loading indicators track both
 * stages, and extra lines hint at relatives the view does not show yet.
 */
#include "familyview/PersonContextViewFamilySearchPerson.h"

#include "familyview/PersonContextView.h"
#include "familyview/PersonContextViewFamilySearchInterface.h"

#include "panes/ButtonLayer.h"
#include "panes/TextLayers.h"

#include "layers/Animation.h"
#include "layers/Transaction.h"

#include <QMutexLocker>

namespace {

// Four separate keys let each stage and direction be shown and cleared on its own: a finished wait
// for parents does not clear the indicator for children.
const QString kNoRecordAsChild = QStringLiteral("NoFSDictionaryFamiliesAsChild");
const QString kNoRecordAsParent = QStringLiteral("NoFSDictionaryFamiliesAsParent");
const QString kLoadingAsChild = QStringLiteral("LoadingIndicatorForFamiliesAsChild");
const QString kLoadingAsParent = QStringLiteral("LoadingIndicatorForFamiliesAsParent");

QStringList stringList(const QVariant& value)
{
    QStringList list;
    for (const QVariant& v : value.toList())
        list.append(v.toString());
    return list;
}

} // namespace

PersonContextViewFamilySearchPerson::PersonContextViewFamilySearchPerson(const QString& familySearchID, PersonContextView* view)
    : PersonContextViewBasePerson(view), m_familySearchID(familySearchID)
{
}

PersonContextViewFamilySearchPerson::~PersonContextViewFamilySearchPerson() = default;

std::shared_ptr<PersonContextViewFamilySearchPerson> PersonContextViewFamilySearchPerson::create(const QString& familySearchID,
                                                                                                 PersonContextView* view)
{
    auto card = std::make_shared<PersonContextViewFamilySearchPerson>(familySearchID, view);
    card->createEditButton();
    card->initialize();
    if (card->nameLayer())
        card->nameLayer()->setOpacity(0.75);
    return card;
}

QString PersonContextViewFamilySearchPerson::familySearchID() const
{
    // The id is read and written under the mutex and returned as a copy, so callers never hold the
    // lock.
    QMutexLocker lock(&m_idMutex);
    return m_familySearchID;
}

void PersonContextViewFamilySearchPerson::setFamilySearchID(const QString& identifier)
{
    QMutexLocker lock(&m_idMutex);
    m_familySearchID = identifier;
}

bool PersonContextViewFamilySearchPerson::isContextViewPersonForPerson(const QVariant& person) const
{
    // The type is checked first because QVariant converts other types too: the number 12 would
    // turn into "12" and could match an id.
    return person.typeId() == QMetaType::QString && person.toString() == familySearchID();
}

PersonContextViewFamilySearchInterface* PersonContextViewFamilySearchPerson::interface() const
{
    PersonContextView* view = personContextView();
    return view ? view->familySearchInterface() : nullptr;
}

QVariantMap PersonContextViewFamilySearchPerson::record() const
{
    PersonContextViewFamilySearchInterface* records = interface();
    // A card without a view or interface yields an empty map, the same answer as for a record that
    // has not arrived, so callers handle both alike.
    return records ? records->personDictionaryForID(familySearchID()) : QVariantMap();
}

bool PersonContextViewFamilySearchPerson::isFemale() const
{
    // A missing record reads as false, so this is no proof of the sex until the record is there.
    return record().value(QStringLiteral("isFemale")).toBool();
}

QString PersonContextViewFamilySearchPerson::personFullName() const
{
    return record().value(QStringLiteral("fullName")).toString();
}

QVariantList PersonContextViewFamilySearchPerson::familiesWithPersonAsChild()
{
    return families(true);
}

QVariantList PersonContextViewFamilySearchPerson::familiesWithPersonAsParent()
{
    return families(false);
}

QVariantList PersonContextViewFamilySearchPerson::families(bool asChild)
{
    const QVariantMap own = record();
    const QString noRecord = asChild ? kNoRecordAsChild : kNoRecordAsParent;
    if (own.isEmpty()) {
        PersonContextViewFamilySearchInterface* records = interface();
        // An id the service does not answer is not waited for.
        if (!records || !records->isPersonIDUnavailable(familySearchID()))
            showLoadingIndicatorForUserIdentifier(noRecord);
        else
            removeLoadingIndicatorForUserIdentifier(noRecord);
        return {};
    }
    // The own record has arrived, so the first-stage indicator goes; familiesArrayFromFamilies
    // then decides on the second-stage one.
    removeLoadingIndicatorForUserIdentifier(noRecord);
    return familiesArrayFromFamilies(own.value(asChild ? QStringLiteral("familiesAsChild") : QStringLiteral("familiesAsParent")).toList(),
                                     asChild);
}

QVariantList PersonContextViewFamilySearchPerson::familiesArrayFromFamilies(const QVariantList& families, bool isFamilyAsChild)
{
    PersonContextViewFamilySearchInterface* records = interface();
    // Gathered over all the families, so one indicator covers every relative still awaited.
    bool waiting = false;
    // A cached person gives its relation; another is asked for and left out meanwhile.
    const auto cached = [&](const QString& identifier) {
        if (identifier.isEmpty() || !records)
            return false;
        if (!records->personDictionaryForID(identifier).isEmpty())
            return true;
        // An unavailable id is neither queried nor waited for; otherwise the indicator would stay
        // up for a record that does not come.
        if (!records->isPersonIDUnavailable(identifier)) {
            records->queryFamilySearchForInfoForPersonID(identifier);
            waiting = true;
        }
        return false;
    };
    // Suppose a family has man A and child C cached, but woman B and child D not. The entry then
    // holds manRelation for A and childRelations with C only, B and D are queried, and the
    // indicator shows. Once both are cached, the next call returns the full family and clears the
    // indicator.
    QVariantList result;
    for (const QVariant& value : families) {
        const QVariantMap family = value.toMap();
        QVariantMap entry;
        const QString man = family.value(QStringLiteral("manid")).toString();
        const QString woman = family.value(QStringLiteral("womanid")).toString();
        if (cached(man))
            entry.insert(QStringLiteral("manRelation"), QVariantMap{{QStringLiteral("person"), man}});
        if (cached(woman))
            entry.insert(QStringLiteral("womanRelation"), QVariantMap{{QStringLiteral("person"), woman}});
        QVariantList children;
        for (const QString& child : stringList(family.value(QStringLiteral("childids"))))
            if (cached(child))
                children.append(QVariantMap{{QStringLiteral("child"), child}});
        // The children key is present even when the list is empty, while the partner keys are
        // missing for partners not cached. An entry is added for each family, even one with no
        // cached member.
        entry.insert(QStringLiteral("childRelations"), children);
        result.append(entry);
    }
    const QString loading = isFamilyAsChild ? kLoadingAsChild : kLoadingAsParent;
    if (waiting)
        showLoadingIndicatorForUserIdentifier(loading);
    else
        removeLoadingIndicatorForUserIdentifier(loading);
    return result;
}

void PersonContextViewFamilySearchPerson::updateLayerContents()
{
    PersonContextView* view = personContextView();
    if (!view || !personImageLayer()) {
        PersonContextViewBasePerson::updateLayerContents();
        return;
    }
    // With no record yet the texts come out empty, and the figure is still drawn.
    const QVariantMap r = record();
    setTexts(r.value(QStringLiteral("fullName")).toString(), r.value(QStringLiteral("birthDateForDisplay")).toString(),
             r.value(QStringLiteral("deathDateForDisplay")).toString(), QString());
    setPersonImage(view->personImageWithName(QStringLiteral("PersonContextViewGrayFamilySearchFigure.png"), tintColor()));
    PersonContextViewBasePerson::updateLayerContents();
}

void PersonContextViewFamilySearchPerson::removeAllFurtherPersonsArePresentLines()
{
    for (const auto& line : std::as_const(m_furtherPersonsArePresentLines))
        line->removeFromSuperlayer();
    m_furtherPersonsArePresentLines.clear();
}

void PersonContextViewFamilySearchPerson::checkIfFurtherPersonsArePresentAndAddLines()
{
    // Old lines go first, so repeated calls do not stack them, and a card whose record is gone
    // ends up with none.
    removeAllFurtherPersonsArePresentLines();
    PersonContextView* view = personContextView();
    const QVariantMap r = record();
    if (!view || r.isEmpty())
        return;
    // An empty id means the family names nobody in that place, so it does not count as a hidden
    // relative.
    const auto notShown = [view](const QString& identifier) { return !identifier.isEmpty() && !view->isPersonPresent(QVariant(identifier)); };
    // Parents are checked only while none are laid out for this card. The first family with a
    // hidden parent settles it, so there is at most one line for this direction.
    if (subParents().isEmpty()) {
        for (const QVariant& value : r.value(QStringLiteral("familiesAsChild")).toList()) {
            const QVariantMap family = value.toMap();
            if (notShown(family.value(QStringLiteral("manid")).toString()) || notShown(family.value(QStringLiteral("womanid")).toString())) {
                addFurtherPersonsLine(0);
                break;
            }
        }
    }
    // Either gap is enough to look further: a card with its partner laid out but no children is
    // still checked.
    if (subChildren().isEmpty() || subPartners().isEmpty()) {
        const QString own = familySearchID();
        for (const QVariant& value : r.value(QStringLiteral("familiesAsParent")).toList()) {
            const QVariantMap family = value.toMap();
            // The partner is whichever id is not this card's own. For card B in a family of man A
            // and woman B, manid differs from B, so A is taken.
            const QString partner = family.value(QStringLiteral("manid")).toString() == own ? family.value(QStringLiteral("womanid")).toString()
                                                                                            : family.value(QStringLiteral("manid")).toString();
            bool further = notShown(partner);
            // Children matter only if the partner is absent from the record or already shown. One
            // hidden child is enough: with C shown and D not, the line is added.
            if (!further)
                for (const QString& child : stringList(family.value(QStringLiteral("childids"))))
                    further = further || notShown(child);
            if (further) {
                addFurtherPersonsLine(1);
                break;
            }
        }
    }
}
