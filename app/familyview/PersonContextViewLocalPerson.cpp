/*
 * Builds and refreshes the card of one database person. Observers pass each watched change to
 * personChanged(), which either rebuilds the whole view or goes through updateLayerContents(),
 * where texts, picture and badges are set together. For the layout, the person's families are
 * turned into variant maps, and a process-wide hook may join online families to them. Cards should
 * come from create(), since the constructor neither fills the card nor observes the person.
 */
#include "familyview/PersonContextViewLocalPerson.h"

#include "familyview/PersonContextView.h"
#include "familyview/PersonContextViewFamilySearchInterface.h"

#include "panes/BaseCALayerView.h"
#include "panes/ButtonLayer.h"
#include "panes/ImageLayer.h"

#include "layers/Animation.h"
#include "layers/Transaction.h"
#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/Person.h"

#include <limits>

namespace {

// A function-local static is built on first use, so the hook can be set during static
// initialization in any order.
PersonContextViewLocalPerson::OnlineFamiliesMerger& onlineFamiliesMerger()
{
    static PersonContextViewLocalPerson::OnlineFamiliesMerger merger;
    return merger;
}

// Changes of these refresh only the card. A key in neither list is not observed, so a newly
// displayed value needs its key added.
const QStringList& contentKeys()
{
    static const QStringList keys{QStringLiteral("birthDate"), QStringLiteral("deathDate"), QStringLiteral("fullName"),
                                  QStringLiteral("marriedName"), QStringLiteral("isFemale"), QStringLiteral("mediaRelations")};
    return keys;
}

// Changes of these rebuild the view. The online id belongs here because it decides whether online
// families are merged in.
const QStringList& relationKeys()
{
    static const QStringList keys{QStringLiteral("familySearchID"), QStringLiteral("familiesAsMan"), QStringLiteral("familiesAsWoman"),
                                  QStringLiteral("childRelations"), QStringLiteral("labelImage")};
    return keys;
}

} // namespace

// Replaces the hook for all cards; an empty function switches merging off. Families already laid
// out are not merged anew.
void PersonContextViewLocalPerson::setOnlineFamiliesMerger(OnlineFamiliesMerger merger)
{
    onlineFamiliesMerger() = std::move(merger);
}

PersonContextViewLocalPerson::PersonContextViewLocalPerson(Person* person, PersonContextView* view)
    : PersonContextViewBasePerson(view), m_person(person)
{
}

PersonContextViewLocalPerson::~PersonContextViewLocalPerson() = default;

std::shared_ptr<PersonContextViewLocalPerson> PersonContextViewLocalPerson::create(Person* person, PersonContextView* view)
{
    auto card = std::make_shared<PersonContextViewLocalPerson>(person, view);
    card->createEditButton();
    card->initialize();
    if (person) {
        for (const QString& key : contentKeys() + relationKeys()) {
            // The callback takes a plain pointer: a captured shared one would keep the card alive
            // for as long as the callback exists.
            PersonContextViewLocalPerson* raw = card.get();
            card->m_observers.push_back(person->observeValueForKey(key, [raw](ManagedObject*, const QString& changed) {
                raw->personChanged(changed);
            }));
        }
    }
    return card;
}

void PersonContextViewLocalPerson::personChanged(const QString& key)
{
    PersonContextView* view = personContextView();
    if (!view)
        return;
    // The rebuild covers this card too, so the method leaves without touching a member after
    // regenerate().
    if (relationKeys().contains(key)) {
        view->regenerate();
        return;
    }
    // Without this reset the refresh below would draw the cached picture again.
    if (key == QLatin1String("mediaRelations"))
        m_thumbnailLoaded = false;
    updateLayerContents();
    if (key == QLatin1String("birthDate"))
        view->updateGenerationBands();
}

bool PersonContextViewLocalPerson::isFemale() const
{
    return m_person && m_person->isFemale();
}

QString PersonContextViewLocalPerson::personFullName() const
{
    return m_person ? m_person->fullName() : QString();
}

QDateTime PersonContextViewLocalPerson::birthDateAsDate() const
{
    return m_person ? m_person->birthDateAsDate() : QDateTime();
}

double PersonContextViewLocalPerson::xPosition() const
{
    return cardPosition().x();
}

// A card without a person gets the largest value and so comes last in ascending order.
qint64 PersonContextViewLocalPerson::objectOrder() const
{
    return m_person ? m_person->primaryKey() : std::numeric_limits<qint64>::max();
}

// In mode 3 the label colour decides, with white if there is no valid one; other modes are left to
// the base class.
QColor PersonContextViewLocalPerson::tintColor() const
{
    const PersonContextView* view = personContextView();
    if (view && view->coloringMode() == 3) {
        const QColor label = m_person ? m_person->labelColor() : QColor();
        return label.isValid() ? label : QColor(Qt::white);
    }
    return PersonContextViewBasePerson::tintColor();
}

// A string is compared as an online id, anything else as a database object. The early return
// matters: a variant that yields no object would otherwise equal a null m_person.
bool PersonContextViewLocalPerson::isContextViewPersonForPerson(const QVariant& person) const
{
    if (!m_person)
        return false;
    if (person.typeId() == QMetaType::QString) {
        const QString id = familySearchID();
        return !id.isEmpty() && id == person.toString();
    }
    return ManagedObject::fromVariant(person) == m_person;
}

QString PersonContextViewLocalPerson::familySearchID() const
{
    return m_person ? m_person->value(QStringLiteral("familySearchID")).toString() : QString();
}

// Keeps each id once and ignores empty ones. The badge follows at the next updateLayerContents(),
// not here.
void PersonContextViewLocalPerson::addPossibleMatchingPerson(const QString& identifier)
{
    if (!identifier.isEmpty() && !m_possibleMatchingPersons.contains(identifier))
        m_possibleMatchingPersons.append(identifier);
}

void PersonContextViewLocalPerson::removeAllPossibleMatchingPersons()
{
    m_possibleMatchingPersons.clear();
}

// Missing dates and partners leave their key out, so readers must test for it, while
// "childRelations" is set even when empty. A family with only a man and one child without a valid
// birth date gives "localFamily", "manRelation" and "childRelations", whose single entry holds
// just "child" and "type".
QVariantList PersonContextViewLocalPerson::familiesArrayFromFamilies(const QList<Family*>& families)
{
    QVariantList result;
    result.reserve(families.size());
    for (Family* family : families) {
        if (!family)
            continue;
        QVariantMap entry;
        entry.insert(QStringLiteral("localFamily"), family->variant());
        const QString marriage = family->marriageDate();
        if (!marriage.isEmpty())
            entry.insert(QStringLiteral("marriageDate"), marriage);
        const QDateTime marriageDate = family->marriageDateAsDate();
        if (marriageDate.isValid())
            entry.insert(QStringLiteral("marriageDateAsDate"), marriageDate);
        if (Person* man = family->man())
            entry.insert(QStringLiteral("manRelation"), QVariantMap{{QStringLiteral("person"), man->variant()}});
        if (Person* woman = family->woman())
            entry.insert(QStringLiteral("womanRelation"), QVariantMap{{QStringLiteral("person"), woman->variant()}});
        QVariantList children;
        for (ChildRelation* relation : family->childRelations()) {
            Person* child = relation ? relation->child() : nullptr;
            if (!child)
                continue;
            QVariantMap childEntry{{QStringLiteral("child"), child->variant()}, {QStringLiteral("type"), relation->relationType()}};
            const QDateTime born = child->birthDateAsDate();
            if (born.isValid())
                childEntry.insert(QStringLiteral("childBirthDateAsDate"), born);
            children.append(childEntry);
        }
        entry.insert(QStringLiteral("childRelations"), children);
        result.append(entry);
    }
    return result;
}

// Returns the database families unchanged if any condition fails. The hook itself is tested too,
// because calling an empty std::function throws.
QVariantList PersonContextViewLocalPerson::mergedFamilies(QVariantList local, bool asChild)
{
    PersonContextView* view = personContextView();
    if (!view || !view->familySearchInterface() || familySearchID().isEmpty() || !onlineFamiliesMerger())
        return local;
    return onlineFamiliesMerger()(this, local, asChild);
}

QVariantList PersonContextViewLocalPerson::familiesWithPersonAsChild()
{
    if (!m_person)
        return {};
    return mergedFamilies(familiesArrayFromFamilies(m_person->familiesWithPersonAsChild()), true);
}

QVariantList PersonContextViewLocalPerson::familiesWithPersonAsParent()
{
    if (!m_person)
        return {};
    return mergedFamilies(familiesArrayFromFamilies(m_person->familiesWithPersonAsParent()), false);
}

void PersonContextViewLocalPerson::removeAllFurtherPersonsArePresentLines()
{
    for (const auto& line : std::as_const(m_furtherPersonsArePresentLines))
        line->removeFromSuperlayer();
    m_furtherPersonsArePresentLines.clear();
}

// Adds at most one line of each type, however many relatives are hidden: type 0 for a parent, type
// 1 for a partner or child. Removing the old lines first keeps repeated calls from piling them up.
void PersonContextViewLocalPerson::checkIfFurtherPersonsArePresentAndAddLines()
{
    removeAllFurtherPersonsArePresentLines();
    PersonContextView* view = personContextView();
    if (!m_person || !view)
        return;
    // An unrecorded relative counts as shown; otherwise a family with an unknown father would get
    // a line that leads to nobody.
    auto shownOrMissing = [view](const Person* p) { return !p || view->isPersonPresent(p); };
    for (Family* family : m_person->familiesWithPersonAsChild()) {
        if (!shownOrMissing(family->man()) || !shownOrMissing(family->woman())) {
            addFurtherPersonsLine(0);
            break;
        }
    }
    for (Family* family : m_person->familiesWithPersonAsParent()) {
        bool further = !shownOrMissing(family->partnerForPerson(m_person));
        if (!further) {
            for (Person* child : family->allChildsInFamily()) {
                if (!shownOrMissing(child)) {
                    further = true;
                    break;
                }
            }
        }
        if (further) {
            addFurtherPersonsLine(1);
            break;
        }
    }
}

bool PersonContextViewLocalPerson::isLinkedToFamilySearch() const
{
    const PersonContextView* view = personContextView();
    return view && view->extentTreeWithFamilySearchIfAvailable() != 0 && !familySearchID().isEmpty() && view->familySearchInterface()
           && view->familySearchInterface()->isLoggedIn();
}

// There are three states: a still badge for a linked person, a wiggling one for an unlinked person
// with possible matches, and none otherwise. When the person becomes linked, the layer stays and
// only loses its animation.
void PersonContextViewLocalPerson::updateFamilySearchBadge()
{
    const bool linked = isLinkedToFamilySearch();
    const bool wiggling = !linked && !m_possibleMatchingPersons.isEmpty();
    if (!linked && !wiggling) {
        if (m_pinnedOnFamilySearchImage) {
            m_pinnedOnFamilySearchImage->removeAllAnimations();
            m_pinnedOnFamilySearchImage->removeFromSuperlayer();
            m_pinnedOnFamilySearchImage.reset();
        }
        return;
    }
    const qreal w = bounds().width();
    const qreal h = bounds().height();
    if (!m_pinnedOnFamilySearchImage) {
        m_pinnedOnFamilySearchImage = ImageLayer::layer();
        if (PersonContextView* view = personContextView())
            m_pinnedOnFamilySearchImage->setImage(view->personImageWithName(QStringLiteral("FamilySearchListIcon.png"), QColor()));
        m_pinnedOnFamilySearchImage->setZPosition(256);
        addSublayer(m_pinnedOnFamilySearchImage);
    }
    // Centres the badge at half the width and two thirds of the height: a 90 x 120 card gives the
    // centre (45, 80) and the frame origin (39, 74).
    m_pinnedOnFamilySearchImage->setFrame(QRectF(w / 2 - 6, h / 1.5 - 6, 12, 12));
    const QString key = QStringLiteral("pulsate");
    // The key is looked up first so that a refresh does not restart a wiggle already running.
    if (wiggling && !m_pinnedOnFamilySearchImage->animationForKey(key)) {
        auto wiggle = BasicAnimation::animationWithKeyPath(QStringLiteral("transform.rotation.z"));
        wiggle->setFromValue(-0.5);
        wiggle->setToValue(0.5);
        wiggle->setAutoreverses(true);
        wiggle->setDuration(0.75);
        wiggle->setRepeatCount(Animation::RepeatForever);
        wiggle->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeInEaseOut")));
        m_pinnedOnFamilySearchImage->addAnimation(wiggle, key);
    } else if (!wiggling) {
        m_pinnedOnFamilySearchImage->removeAnimationForKey(key);
    }
}

// Puts the label at the picture's left edge with its origin at mid-height: a 60 x 80 picture at
// (10, 40) places it at (10, 80). Without a label image the layer is dropped, so labelLayer() is
// null again.
void PersonContextViewLocalPerson::updateLabelBadge(const QRectF& pictureFrame)
{
    const QImage label = m_person ? m_person->labelImage() : QImage();
    if (label.isNull()) {
        if (m_labelLayer) {
            m_labelLayer->removeFromSuperlayer();
            m_labelLayer.reset();
        }
        return;
    }
    if (!m_labelLayer) {
        m_labelLayer = ImageLayer::layer();
        m_labelLayer->setZPosition(100);
        addSublayer(m_labelLayer);
    }
    m_labelLayer->setImage(label);
    m_labelLayer->setFrame(QRectF(pictureFrame.x(), pictureFrame.y() + pictureFrame.height() / 2, 16, 16));
}

void PersonContextViewLocalPerson::updateLayerContents()
{
    PersonContextView* view = personContextView();
    if (!view || !personImageLayer()) {
        PersonContextViewBasePerson::updateLayerContents();
        return;
    }
    // For a deleted person the texts are cleared and no thumbnail is read; the grey figure takes
    // its place.
    const bool live = m_person && !m_person->isDeleted();
    setTexts(live ? m_person->fullNameWithMarriedName() : QString(), live ? m_person->birthDate() : QString(),
             live ? m_person->deathDate() : QString(), live ? view->localizedKinshipStringForPerson(m_person) : QString());
    QImage picture;
    if (view->showPersonPictures() && live) {
        // The flag, not the image, records that the lookup was done, so a person without a picture
        // is not searched again at each refresh.
        if (!m_thumbnailLoaded) {
            m_thumbnail = m_person->bestThumbnailImageWithSize(QSizeF(128, 128));
            m_thumbnailLoaded = true;
        }
        picture = m_thumbnail;
    }
    if (picture.isNull())
        picture = view->personImageWithName(QStringLiteral("PersonContextViewGrayFigure.png"), tintColor());
    setPersonImage(picture);
    // Actions are disabled so that badges appear in place instead of animating there. begin() and
    // commit() must stay paired, with no return between them.
    Transaction::begin();
    Transaction::setDisableActions(true);
    updateFamilySearchBadge();
    updateLabelBadge(personImageLayer()->frame());
    Transaction::commit();
    PersonContextViewBasePerson::updateLayerContents();
}
