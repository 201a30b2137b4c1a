/*
 * Shows the overview for a logged-in user as a container of three sub-views: statistics, functions
 * and the user's own contributor record. The pane supplies only the container and the default
 * arrangement; the sub-views do the rest. Those for statistics and the contributor reach the
 * coordinator through the pane that holds them, so their first refresh waits until they are
 * attached. Later refreshes are driven by notifications, and each handler reads the current state
 * afresh instead of relying on what the notification carries. Buttons lead onward by appending a
 * new pane description to the path.
 */
#include "familysearch/FamilySearchPane.h"

#include "familysearch/FamilySearchBackgroundTasks.h"
#include "familysearch/FamilySearchCoordinator.h"

#include "panes/FunctionPaneContainerView.h"
#include "panes/GeometryText.h"
#include "panes/PathPaneContainerController.h"

#include "foundation/StringTables.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/Predicate.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cfloat>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// Answers the two size keys as text and gives an invalid variant for any other key. Callers take
// that as the sign to ask their base class, so a new key must not return an invalid value on
// purpose.
QVariant frameSize(const QString& key, const QSizeF& minimum, const QSizeF& maximum)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(minimum);
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(maximum);
    return {};
}

// Stands for "no upper limit" in a maximum frame size.
constexpr double kUnbounded = double(FLT_MAX);

// Gives null when the sub-view has no pane yet or sits in a pane of another kind, since
// dynamic_cast yields null for both. Callers treat that like having no coordinator.
FamilySearchCoordinator* coordinatorOfSubView(const BaseFunctionPaneContainerSubViewController* subView)
{
    auto* pane = dynamic_cast<BaseFamilySearchPane*>(subView->functionPane());
    return pane ? pane->coordinator() : nullptr;
}

// An empty result means "not linked", whether the person is null, has no value or holds an empty
// string.
QString onlineIDOf(const Person* person)
{
    return person ? person->value(QStringLiteral("familySearchID")).toString() : QString();
}

} // namespace

// Pane

FamilySearchPane::FamilySearchPane(const FunctionPaneDescriptionPtr& description)
    : BaseFamilySearchPane(description)
{
}

FamilySearchPane::~FamilySearchPane() = default;

QString FamilySearchPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized("_FamilySearchPaneName");
}

QVariant FamilySearchPane::classDefaultValueForKey(const QString& key) const
{
    // Both keys share one list, so every available sub-view is also open by default.
    if (key == QLatin1String("availableFunctionPaneNames") || key == QLatin1String("openFunctionPaneNames"))
        return QStringList{QStringLiteral("FamilySearchPane_Statistics"), QStringLiteral("FamilySearchPane_Functions"),
                           QStringLiteral("FamilySearchPane_ContributorInfo")};
    // Each layout key is a sub-view name from the list above with "_layoutGridPath" added.
    // Renaming a sub-view means changing its key here as well.
    if (key == QLatin1String("FamilySearchPane_Statistics_layoutGridPath"))
        return QStringLiteral("L;0.5;H");
    if (key == QLatin1String("FamilySearchPane_Functions_layoutGridPath"))
        return QStringLiteral("R/L;0.5;V");
    if (key == QLatin1String("FamilySearchPane_ContributorInfo_layoutGridPath"))
        return QStringLiteral("R/R");
    // Keys without a special default here are left to the base class.
    return BaseFamilySearchPane::classDefaultValueForKey(key);
}

QWidget* FamilySearchPane::buildContentViewInCode()
{
    // The rectangle is only a starting size.
    auto* view = new FunctionPaneContainerView(QRectF(0, 0, 800, 600));
    view->setFunctionPaneController(this);
    m_containerView = view;
    return view;
}

// Contributor information

FamilySearchPane_ContributorInfo::FamilySearchPane_ContributorInfo(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
    // No coordinator is named as sender, because the sub-view cannot reach one while it is being
    // constructed. The handlers look it up at each call, so a notification that changes nothing
    // for this pane costs only a redundant refresh.
    auto& center = NotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(QStringLiteral("OwnPersonIDDidChange"), nullptr,
                                             [this](const Notification&) { ownPersonIDDidChange(); }));
    m_observers.push_back(center.addObserver(QStringLiteral("OwnContribtorDictionaryDidChange"), nullptr,
                                             [this](const Notification&) { ownContribtorDictionaryDidChange(); }));
}

FamilySearchPane_ContributorInfo::~FamilySearchPane_ContributorInfo() = default;

QString FamilySearchPane_ContributorInfo::subViewDisplayName()
{
    return localized("_FamilySearchPane_ContributorInfoSubViewName");
}

QVariant FamilySearchPane_ContributorInfo::defaultValueForKeyOfClass(const QString& key)
{
    // Equal minimum and maximum heights fix this sub-view at 280, while its width may grow from
    // 160 without limit.
    const QVariant size = frameSize(key, QSizeF(160, 280), QSizeF(kUnbounded, 280));
    return size.isValid() ? size : BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

FamilySearchCoordinator* FamilySearchPane_ContributorInfo::coordinator() const
{
    return coordinatorOfSubView(this);
}

QWidget* FamilySearchPane_ContributorInfo::buildContentViewInCode()
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    m_nameLabel = new QLabel(content);
    m_nameLabel->setObjectName(QStringLiteral("contributorName"));
    // The name comes from a contributor record, so it is shown literally: with automatic format
    // detection, a name containing tags could be drawn as rich text.
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = m_nameLabel->font();
    bold.setBold(true);
    m_nameLabel->setFont(bold);
    form->addRow(localized("_FamilySearchPane_ContributorInfo_NameLabel"), m_nameLabel);
    m_contributorIDLabel = new QLabel(content);
    m_contributorIDLabel->setObjectName(QStringLiteral("contributorID"));
    m_contributorIDLabel->setTextFormat(Qt::PlainText);
    // Lets the user mark the ID and copy it.
    m_contributorIDLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(localized("_FamilySearchPane_ContributorInfo_IDLabel"), m_contributorIDLabel);
    layout->addLayout(form);
    layout->addStretch(1);
    m_jumpToOwnPersonButton = new QPushButton(localized("_FamilySearchPane_ContributorInfo_JumpToOwnPersonButton"), content);
    m_jumpToOwnPersonButton->setObjectName(QStringLiteral("jumpToOwnPersonButton"));
    m_jumpToOwnPersonButton->setToolTip(localized("_FamilySearchPane_ContributorInfo_JumpToOwnPersonToolTip"));
    connect(m_jumpToOwnPersonButton, &QPushButton::clicked, this, &FamilySearchPane_ContributorInfo::jumpToOwnPerson);
    layout->addWidget(m_jumpToOwnPersonButton, 0, Qt::AlignLeft);
    setFirstKeyView(m_jumpToOwnPersonButton);
    // The first look once the sub-view knows its pane.
    QPointer<FamilySearchPane_ContributorInfo> self(this);
    // Called directly, the handlers could find no coordinator yet, and would leave both labels
    // empty and the button disabled until the next notification. The guarded pointer covers a
    // sub-view deleted before the queued call runs.
    QMetaObject::invokeMethod(this, [self] {
        if (!self)
            return;
        self->ownContribtorDictionaryDidChange();
        self->ownPersonIDDidChange();
    }, Qt::QueuedConnection);
    return content;
}

// Without a record both labels are emptied, so details of an earlier login do not linger. The
// labels are tested because a notification can arrive before the view is built.
void FamilySearchPane_ContributorInfo::ownContribtorDictionaryDidChange()
{
    FamilySearchCoordinator* fsCoordinator = coordinator();
    const std::optional<QVariantMap> record = fsCoordinator ? fsCoordinator->ownContributorDictionary() : std::nullopt;
    if (m_nameLabel)
        m_nameLabel->setText(record ? record->value(QStringLiteral("contactName")).toString() : QString());
    if (m_contributorIDLabel)
        m_contributorIDLabel->setText(record ? record->value(QStringLiteral("ID")).toString() : QString());
}

// The button is enabled only when there is an ID to jump to. jumpToOwnPerson repeats the test, as
// the state may have changed since the last notification.
void FamilySearchPane_ContributorInfo::ownPersonIDDidChange()
{
    FamilySearchCoordinator* fsCoordinator = coordinator();
    if (m_jumpToOwnPersonButton)
        m_jumpToOwnPersonButton->setEnabled(fsCoordinator && !fsCoordinator->ownPersonID().isEmpty());
}

// Opens the user's own record in one of two ways: the editor when the person exists locally,
// otherwise the comparison pane for the online ID.
void FamilySearchPane_ContributorInfo::jumpToOwnPerson()
{
    FamilySearchCoordinator* fsCoordinator = coordinator();
    PathPaneContainerController* controller = pathPaneContainerController();
    if (!fsCoordinator || !controller)
        return;
    const QString ownID = fsCoordinator->ownPersonID();
    if (ownID.isEmpty())
        return;
    // A local person whose edit description cannot be read falls through to the comparison pane,
    // so the click still leads somewhere.
    if (Person* person = fsCoordinator->personForFamilySearchID(ownID)) {
        if (FunctionPaneDescriptionPtr edit = FunctionPaneDescription::fromVariant(person->objectEditFunctionPaneDescription())) {
            controller->appendFunctionPaneWithFunctionPaneDescription(edit);
            return;
        }
    }
    FunctionPaneDescriptionPtr compare = FunctionPaneDescription::create(QStringLiteral("FamilySearchPersonComparePane"),
                                                                         managedObjectContext());
    // The ID has to be in the description before it is appended, because the description is all
    // that the new pane is given.
    compare->localFunctionPaneAttributes().insert(QStringLiteral("familySearchPersonID"), ownID);
    controller->appendFunctionPaneWithFunctionPaneDescription(compare);
}

// Functions

FamilySearchPane_Functions::FamilySearchPane_Functions(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

QString FamilySearchPane_Functions::subViewDisplayName()
{
    return localized("_FamilySearchPane_FunctionsSubViewName");
}

QVariant FamilySearchPane_Functions::defaultValueForKeyOfClass(const QString& key)
{
    // The width may vary only between 425 and 426 and the height is fixed at 280, so this sub-view
    // practically keeps its size.
    const QVariant size = frameSize(key, QSizeF(425, 280), QSizeF(426, 280));
    return size.isValid() ? size : BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QWidget* FamilySearchPane_Functions::buildContentViewInCode()
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(6);
    // Builds one button with its explanation below. The pane name serves twice, as the button's
    // object name and as the class looked up to decide whether the button is enabled; the action
    // is the member function called on a click.
    const auto addFunction = [&](const char* title, const char* explanation, const QString& paneName,
                                 void (FamilySearchPane_Functions::*action)()) {
        auto* button = new QPushButton(localized(title), content);
        button->setObjectName(paneName);
        // A pane that is not part of this build is not offered.
        button->setEnabled(FunctionPaneClass::classNamed(paneName) != nullptr);
        connect(button, &QPushButton::clicked, this, action);
        layout->addWidget(button, 0, Qt::AlignLeft);
        auto* text = new QLabel(localized(explanation), content);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        layout->addWidget(text);
        layout->addSpacing(12);
        return button;
    };
    // The name given here only decides whether the button is enabled. The slot names the pane it
    // opens itself, so the two must be changed together.
    m_personSearchButton = addFunction("_FamilySearchPane_Functions_PersonSearchButton",
                                       "_FamilySearchPane_Functions_PersonSearchExplanation",
                                       QStringLiteral("FamilySearchPersonSearchPane"),
                                       &FamilySearchPane_Functions::openPersonSearch);
    m_backgroundTaskResultsButton = addFunction("_FamilySearchPane_Functions_BackgroundTaskResultsButton",
                                                "_FamilySearchPane_Functions_BackgroundTaskResultsExplanation",
                                                QStringLiteral("FamilySearchBackgroundTaskResultsPane"),
                                                &FamilySearchPane_Functions::openBackgroundTaskResultsPane);
    layout->addStretch(1);
    // These mark where keyboard focus enters and leaves the sub-view, so they must follow the
    // order of the buttons in the layout.
    setFirstKeyView(m_personSearchButton);
    setLastKeyView(m_backgroundTaskResultsButton);
    return content;
}

void FamilySearchPane_Functions::openPersonSearch()
{
    openPane(QStringLiteral("FamilySearchPersonSearchPane"));
}

void FamilySearchPane_Functions::openBackgroundTaskResultsPane()
{
    openPane(QStringLiteral("FamilySearchBackgroundTaskResultsPane"));
}

// Appends a fresh description bound to this sub-view's object context, and does nothing while
// there is no path controller.
void FamilySearchPane_Functions::openPane(const QString& paneName)
{
    if (PathPaneContainerController* controller = pathPaneContainerController())
        controller->appendFunctionPaneWithFunctionPaneDescription(FunctionPaneDescription::create(paneName, managedObjectContext()));
}

// Statistics

FamilySearchPane_Statistics::FamilySearchPane_Statistics(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
    // A background task may report results before the view exists; regenerateStatistics returns
    // early then, and the values are computed when the sub-view is added.
    m_resultsObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("FamilySearchBackgroundTaskDidUpdateResults"), nullptr,
        [this](const Notification&) { regenerateStatistics(); });
}

FamilySearchPane_Statistics::~FamilySearchPane_Statistics() = default;

QString FamilySearchPane_Statistics::subViewDisplayName()
{
    return localized("_FamilySearchPane_StatisticsSubViewName");
}

QVariant FamilySearchPane_Statistics::defaultValueForKeyOfClass(const QString& key)
{
    const QVariant size = frameSize(key, QSizeF(250, 250), QSizeF(kUnbounded, kUnbounded));
    return size.isValid() ? size : BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QWidget* FamilySearchPane_Statistics::buildContentViewInCode()
{
    auto* view = new FamilySearchPane_StatisticsLayerView;
    view->setObjectName(QStringLiteral("statisticsLayerView"));
    m_layerView = view;
    return view;
}

// The base class goes first. From here on the pane can be reached, so the first calculation can
// include the coordinator's findings.
void FamilySearchPane_Statistics::subViewDidAddToContainerView()
{
    BaseFunctionPaneContainerSubViewController::subViewDidAddToContainerView();
    regenerateStatistics();
}

void FamilySearchPane_Statistics::regenerateStatistics()
{
    if (!m_layerView)
        return;
    // All values are recomputed each time, so there are no running totals to keep in step. A null
    // coordinator is allowed and leaves the matched and updated counts at 0.
    m_layerView->setStatisticValues(statisticValues(managedObjectContext(), coordinatorOfSubView(this)));
}

// Splits the persons into four groups that do not overlap. The totals come from store counts, the
// matched and updated numbers from the latest background task of each kind.
FamilySearchStatisticValues FamilySearchPane_Statistics::statisticValues(ManagedObjectContext* context,
                                                                         FamilySearchCoordinator* coordinator)
{
    qint64 all = 0, linked = 0;
    if (context) {
        // Counted by the store; a failed count counts as none.
        all = std::max<qint64>(0, context->countForFetchRequest(FetchRequest(QStringLiteral("Person"))));
        FetchRequest linkedRequest(QStringLiteral("Person"));
        // Both tests are needed because an unlinked person may hold either no value or an empty
        // string. This is the same meaning of "linked" that onlineIDOf gives below.
        linkedRequest.setPredicate(Predicate::predicateWithFormat(QStringLiteral("familySearchID != NULL AND familySearchID != ''")));
        linked = std::max<qint64>(0, context->countForFetchRequest(linkedRequest));
    }
    qint64 matched = 0, updated = 0;
    if (coordinator && context) {
        // Findings that no longer hold (a matched person linked since, an updated one unlinked or
        // deleted) count where the person stands now.
        const auto matchTasks = coordinator->backgroundTasksForClass<FamilySearchMatchPersonsBackgroundTask>();
        // last() must not be called on an empty list. Only the newest task is read, since adding
        // up several runs would count a person found repeatedly more than once.
        if (!matchTasks.isEmpty()) {
            // Persons of another object context are skipped because they are not part of the total
            // counted above.
            for (const Person* person : matchTasks.last()->allMatchedPersons())
                if (person->managedObjectContext() == context && onlineIDOf(person).isEmpty())
                    ++matched;
        }
        const auto updateTasks = coordinator->backgroundTasksForClass<FamilySearchCheckForPersonUpdatesBackgroundTask>();
        if (!updateTasks.isEmpty()) {
            // The ID test is the reverse of the one for matches: an update counts only while its
            // person is still linked, so nobody can be in both groups.
            for (const Person* person : updateTasks.last()->allUpdatedPersons())
                if (person->managedObjectContext() == context && !onlineIDOf(person).isEmpty())
                    ++updated;
        }
    }
    // The store's counts and the persons in memory can disagree for a while, so each finding is
    // limited to the group it is taken from. With 10 persons, 8 of them linked, and 3 matches,
    // only 2 matches are counted and the unassigned group becomes 0.
    matched = std::min(matched, all - linked);
    updated = std::min(updated, linked);
    // The four values add up to the total, because matched and updated are subtracted from the
    // groups they belong to. With 100 persons, 40 linked, 10 matched and 5 updated, they are 35,
    // 50, 10 and 5.
    return {
        {localized("_FamilySearchStatisticsView_Assigned"), qint32(linked - updated), QColor::fromRgbF(0, 1, 0)},
        {localized("_FamilySearchStatisticsView_Unassigned"), qint32(all - linked - matched), QColor::fromRgbF(1, 0, 0)},
        {localized("_FamilySearchStatisticsView_Matched"), qint32(matched), QColor::fromRgbF(1, 0, 1)},
        {localized("_FamilySearchStatisticsView_Updated"), qint32(updated), QColor::fromRgbF(1, 1, 0)},
    };
}
