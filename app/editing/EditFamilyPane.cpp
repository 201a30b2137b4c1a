/*
 * Implements the family editor and the watcher that keeps its title current. The pane finds its
 * family through the base class's record, and nearly every host question is answered from that one
 * object, with null or an invalid date when there is none. For the title, the watcher observes the
 * two partner slots and, one level deeper, the full name of whoever fills them, then reports each
 * change as a single signal. Title, icon and validity are also available as static functions that
 * work from a description alone.
 */
#include "editing/EditFamilyPane.h"

#include "editing/EditingSupport.h"

#include "panes/AppImages.h"

#include "model/Family.h"
#include "model/Person.h"

namespace {

// The constructor, the title and the validity check all look the record up under this key, so they
// must go on sharing it.
const QString kFamilyObject = QStringLiteral("familyObject");

} // namespace

// With a null family the constructor stops before observing anything, and the watcher then stays
// silent and reports an empty name.
FamilyNameWatcher::FamilyNameWatcher(Family* family, QObject* parent) : QObject(parent), m_family(family)
{
    if (!m_family)
        return;
    // Rewires the partners before emitting, so a listener that reacts to the signal already finds
    // the new partner observed.
    auto slotChanged = [this](ManagedObject*, const QString&) {
        watchPartners();
        Q_EMIT familyNameChanged();
    };
    m_manToken = m_family->observeValueForKey(QStringLiteral("man"), slotChanged);
    m_womanToken = m_family->observeValueForKey(QStringLiteral("woman"), slotChanged);
    watchPartners();
}

QString FamilyNameWatcher::familyName() const
{
    // A null m_family gets here too, so isLiveRecord has to answer false for it before the pointer
    // is used.
    return EditingSupport::isLiveRecord(m_family) ? m_family->familyName() : QString();
}

void FamilyNameWatcher::watchPartners()
{
    // Drops the old observations first; otherwise a replaced partner would go on reporting and one
    // who stayed would report twice. If A and B are the partners and C replaces A, both tokens go
    // and new ones are made for C and B. The slot tokens are left alone, because this can run
    // inside their own callback.
    m_partnerTokens.clear();
    if (!EditingSupport::isLiveRecord(m_family))
        return;
    // An empty slot is skipped, so the list ends up with zero, one or two tokens.
    for (Person* partner : {m_family->man(), m_family->woman()})
        if (partner)
            m_partnerTokens.push_back(partner->observeValueForKey(
                QStringLiteral("fullName"), [this](ManagedObject*, const QString&) { Q_EMIT familyNameChanged(); }));
}

EditFamilyPane::EditFamilyPane(const FunctionPaneDescriptionPtr& description)
    : BasePersonAwareEditPane(description, kFamilyObject)
{
    // Created in the body because familyObject() needs the base class to be constructed already.
    // The pane is the watcher's parent and deletes it. The watcher keeps the family found at this
    // moment and does not look it up again.
    m_nameWatcher = new FamilyNameWatcher(familyObject(), this);
}

EditFamilyPane::~EditFamilyPane() = default;

Family* EditFamilyPane::familyObject() const
{
    // Gives null for a missing record and also for one of another type, so callers must handle
    // null.
    return dynamic_cast<Family*>(record());
}

QString EditFamilyPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    const QString name = EditingSupport::appString(QStringLiteral("_EditFamilyPaneName"));
    auto* family = EditingSupport::recordOfDescription<Family>(description, kFamilyObject);
    const QString familyName = family ? family->familyName() : QString();
    // The space is added only with a family name: "Family" and "Miller" give "Family Miller",
    // while an empty name leaves "Family" with no trailing blank.
    return familyName.isEmpty() ? name : name + QLatin1Char(' ') + familyName;
}

QImage EditFamilyPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    const QIcon icon = AppImages::iconNamed(QStringLiteral("EditFamilyListIcon.png"));
    // Requests 32 by 32 pixels, though QIcon may return a smaller pixmap. An icon that is not
    // found gives a null image.
    return icon.isNull() ? QImage() : icon.pixmap(QSize(32, 32)).toImage();
}

bool EditFamilyPane::isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description)
{
    return isRecordValid(description, kFamilyObject);
}

QVariant EditFamilyPane::objectToObserveForDisplayNameChange()
{
    // Hands out the watcher and not the family, since the title also depends on names stored in
    // the partners. It is wrapped as QObject*, so a reader must take it out as that type.
    return m_nameWatcher ? QVariant::fromValue<QObject*>(m_nameWatcher.data()) : QVariant();
}

QVariantMap EditFamilyPane::paneDefaults() const
{
    const QStringList open{QStringLiteral("EditFamilyPane_ManPersonView"), QStringLiteral("EditFamilyPane_WomanPersonView"),
                           QStringLiteral("EditFamilyPane_Childs"),        QStringLiteral("EditFamilyPane_FamilyEvents"),
                           QStringLiteral("SharedSubView_Note"),           QStringLiteral("SharedSubView_Media"),
                           QStringLiteral("SharedSubView_PersonContext"),  QStringLiteral("SharedSubView_Source"),
                           QStringLiteral("SharedSubView_Label"),          QStringLiteral("SharedSubView_History")};
    // Holds the ten names opened by default plus SharedSubView_ChangeDate, which can be added but
    // does not start open.
    const QStringList available{QStringLiteral("EditFamilyPane_ManPersonView"), QStringLiteral("EditFamilyPane_WomanPersonView"),
                                QStringLiteral("EditFamilyPane_Childs"),        QStringLiteral("EditFamilyPane_FamilyEvents"),
                                QStringLiteral("SharedSubView_Media"),          QStringLiteral("SharedSubView_PersonContext"),
                                QStringLiteral("SharedSubView_Note"),           QStringLiteral("SharedSubView_Source"),
                                QStringLiteral("SharedSubView_Label"),          QStringLiteral("SharedSubView_ChangeDate"),
                                QStringLiteral("SharedSubView_History")};
    // Each of the ten open sub-views has a placement entry here; a name added to the open list
    // should get one as well.
    QVariantMap defaults = defaultsWithSubViews(open, {{QStringLiteral("EditFamilyPane_ManPersonView"), QStringLiteral("L;0.01;H")},
                                                       {QStringLiteral("EditFamilyPane_WomanPersonView"), QStringLiteral("L/R;0.5;V")},
                                                       {QStringLiteral("EditFamilyPane_Childs"), QStringLiteral("R")},
                                                       {QStringLiteral("EditFamilyPane_FamilyEvents"), QStringLiteral("R")},
                                                       {QStringLiteral("SharedSubView_Note"), QStringLiteral("R")},
                                                       {QStringLiteral("SharedSubView_Media"), QStringLiteral("R")},
                                                       {QStringLiteral("SharedSubView_PersonContext"), QStringLiteral("R")},
                                                       {QStringLiteral("SharedSubView_Source"), QStringLiteral("R")},
                                                       {QStringLiteral("SharedSubView_Label"), QStringLiteral("R")},
                                                       {QStringLiteral("SharedSubView_History"), QStringLiteral("R")}});
    // The second call is made only for this one value. The insert replaces what the first call may
    // have stored under the key, so the choice comes from the eleven names while the other
    // defaults still rest on the ten.
    defaults.insert(QStringLiteral("availableFunctionPaneNames"),
                    defaultsWithSubViews(available, {}).value(QStringLiteral("availableFunctionPaneNames")));
    return defaults;
}

Person* EditFamilyPane::personToUseForBottomBarButtons() const
{
    Family* family = familyObject();
    return family ? family->representativePerson() : nullptr;
}

NoteContainer* EditFamilyPane::objectForNote() const
{
    // The pointer converts implicitly to the base type the host asks for, and a null family stays
    // null. The next four getters and objectForHistory work alike.
    return familyObject();
}

BaseObject* EditFamilyPane::objectForSource() const
{
    return familyObject();
}

MediaContainer* EditFamilyPane::objectForMedia() const
{
    return familyObject();
}

BaseObject* EditFamilyPane::objectForLabel() const
{
    return familyObject();
}

BaseObject* EditFamilyPane::objectForChangeDate() const
{
    return familyObject();
}

BaseObject* EditFamilyPane::objectForHistory() const
{
    return familyObject();
}

QDateTime EditFamilyPane::referenceStartDateForHistoryAgeCalculation() const
{
    Family* family = familyObject();
    // Without a family this is a default QDateTime, which is invalid, so callers should test
    // isValid(). The end date below follows the same rule.
    return family ? family->eariestDateOfManAndWoman() : QDateTime();
}

QDateTime EditFamilyPane::referenceEndDateForHistoryAgeCalculation() const
{
    Family* family = familyObject();
    return family ? family->latestDateOfManAndWoman() : QDateTime();
}

Person* EditFamilyPane::personForPersonContextView() const
{
    Family* family = familyObject();
    // The same choice as for the bottom bar buttons, so both refer to the same person; change the
    // two together.
    return family ? family->representativePerson() : nullptr;
}
