/*
 * Drives the status and other-matches sub views of a pane that compares a local person with a
 * FamilySearch record. Two controllers read the pane's compared ID, local person and loaded record
 * in update(), and pick a content view by class name. The content views act through the pane's
 * coordinator, its compare list or its setters, and hold no comparison state of their own. The
 * other-matches controller also runs one asynchronous match job, whose callbacks store the result
 * and call update() again, so every display change goes through that one method.
 */
#include "familysearch/FamilySearchPersonComparePane_Status.h"

#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchPersonComparePane_CompareList.h"
#include "familysearch/FamilySearchPersonMatchJob.h"

#include "panes/GeometryText.h"
#include "panes/PathPaneContainerController.h"
#include "panes/SearchableSelectionWidget.h"

#include "foundation/StringTables.h"
#include "model/Person.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cfloat>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

QString familySearchIDOf(const Person* person)
{
    // The gone check comes before value() so that no attribute is read from a person object that
    // is no longer there. Null, gone and unassigned persons all yield an empty string, which
    // callers treat as "no ID".
    return person && !isGoneObject(person) ? person->value(QStringLiteral("familySearchID")).toString() : QString();
}

// Serves both controllers. An invalid QVariant means the key is not a frame size, and the callers
// then ask the base class.
QVariant frameSizeDefault(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(200, 150));
    // The largest float serves as a maximum that no real frame reaches, so the sub view can grow
    // freely in both directions.
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(FLT_MAX), double(FLT_MAX)));
    return {};
}

FamilySearchPersonComparePane* paneOf(const BaseFunctionPaneContainerSubViewController* subView)
{
    // The cast gives null when the sub view sits in another kind of function pane, so each caller
    // has to check the result even if the sub view itself exists.
    return subView ? dynamic_cast<FamilySearchPersonComparePane*>(subView->functionPane()) : nullptr;
}

} // namespace

// Status

FamilySearchPersonComparePane_Status::FamilySearchPersonComparePane_Status(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewSwitchableContentController(containerView)
{
    // Queued so that the first update() runs from the event loop, after construction has finished.
    // With this object as the context, Qt drops the call if the controller is destroyed first.
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

QString FamilySearchPersonComparePane_Status::subViewDisplayName()
{
    return localized("_FamilySearchPersonComparePane_StatusDisplayName");
}

QVariant FamilySearchPersonComparePane_Status::defaultValueForKeyOfClass(const QString& key)
{
    const QVariant size = frameSizeDefault(key);
    return size.isValid() ? size : BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

FamilySearchPersonComparePane* FamilySearchPersonComparePane_Status::comparePane() const
{
    return paneOf(this);
}

// Chooses the content from three inputs: whether the pane is loading, whether it has a local
// person, and how that person's stored ID relates to the compared ID.
void FamilySearchPersonComparePane_Status::update()
{
    FamilySearchPersonComparePane* pane = comparePane();
    // Removing the old view before any early return ensures that buttons belonging to a previous
    // state cannot stay on screen.
    removeCurrentView();
    if (!pane)
        return;
    if (pane->isCurrentlyLoading()) {
        displayLoadingIndicator();
        return;
    }
    const QString compared = pane->familySearchPersonID();
    if (Person* person = pane->localPerson()) {
        // Past this check the compared ID is not empty, so the equality test below cannot succeed
        // by matching two empty strings.
        if (compared.isEmpty())
            return;
        const QString own = familySearchIDOf(person);
        removeLoadingIndicator();
        // With compared ID "A", a stored "A" gives the pinned view, a stored "B" offers to
        // combine, and an empty stored ID offers to assign "A". The equality test must come first,
        // because the second test accepts any stored ID.
        if (own == compared)
            instantiateContentViewWithClassName(QStringLiteral("FamilySearchPersonComparePane_Status_Pinned"), {});
        else if (!own.isEmpty())
            instantiateContentViewWithClassName(QStringLiteral("FamilySearchPersonComparePane_Status_AskToCombine"), {});
        else
            instantiateContentViewWithClassName(QStringLiteral("FamilySearchPersonComparePane_Status_AskToAssignID"), {});
        return;
    }
    // Without a local person the record itself has to be loaded, since the view created here
    // builds the new person from that dictionary.
    if (!compared.isEmpty() && pane->familySearchPersonDictionary()) {
        removeLoadingIndicator();
        instantiateContentViewWithClassName(QStringLiteral("FamilySearchPersonComparePane_Status_AddToLocalDatabase"), {});
    }
}

// Other matches

FamilySearchPersonComparePane_OtherMatches::FamilySearchPersonComparePane_OtherMatches(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewSwitchableContentController(containerView)
{
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

FamilySearchPersonComparePane_OtherMatches::~FamilySearchPersonComparePane_OtherMatches()
{
    // Also called from subViewWillBeRemoved(). Whichever call comes second finds no job and does
    // nothing.
    stopMatchJob();
}

QString FamilySearchPersonComparePane_OtherMatches::subViewDisplayName()
{
    return localized("_FamilySearchPersonComparePane_OtherMatchesDisplayName");
}

QVariant FamilySearchPersonComparePane_OtherMatches::defaultValueForKeyOfClass(const QString& key)
{
    const QVariant size = frameSizeDefault(key);
    return size.isValid() ? size : BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

// Reads of layoutGridPath are answered with the function pane's default, and
// setValueForUndefinedKey() ignores writes to it, so this sub view never holds a value of its own
// for that key.
QVariant FamilySearchPersonComparePane_OtherMatches::valueForUndefinedKey(const QString& key) const
{
    if (key == QLatin1String("layoutGridPath"))
        return defaultValueForKeyFromFunctionPane(key);
    return BaseFunctionPaneContainerSubViewSwitchableContentController::valueForUndefinedKey(key);
}

void FamilySearchPersonComparePane_OtherMatches::setValueForUndefinedKey(const QVariant& value, const QString& key)
{
    if (key == QLatin1String("layoutGridPath"))
        return;
    BaseFunctionPaneContainerSubViewSwitchableContentController::setValueForUndefinedKey(value, key);
}

FamilySearchPersonComparePane* FamilySearchPersonComparePane_OtherMatches::comparePane() const
{
    return paneOf(this);
}

// Passes through up to three stages for a pinned person: the first call starts the job, calls made
// while it runs show the indicator, and the call made by a callback shows the list.
// m_didExecuteMatch and m_matchJob together tell the stages apart.
void FamilySearchPersonComparePane_OtherMatches::update()
{
    removeCurrentView();
    removeLoadingIndicator();
    FamilySearchPersonComparePane* pane = comparePane();
    if (!pane)
        return;
    const QString compared = pane->familySearchPersonID();
    const QString own = familySearchIDOf(pane->localPerson());
    // A search is made only when the local person is already assigned to the compared record. A
    // missing person, a missing ID or two different IDs all lead to the "pin first" message at the
    // end.
    if (!own.isEmpty() && !compared.isEmpty() && own == compared) {
        if (!m_didExecuteMatch) {
            FamilySearchCoordinator* coordinator = pane->coordinator();
            if (!coordinator)
                return;
            // Set only once a coordinator is available, so an update() without one can be repeated
            // later. From here on the flag keeps the update() calls made by the callbacks from
            // starting another search.
            m_didExecuteMatch = true;
            m_matchJob = std::make_shared<FamilySearchPersonMatchJob>(this);
            m_matchJob->setPersonToMatch(compared);
            // The callbacks can run after this controller is gone. QPointer turns null when the
            // object is destroyed, whereas a captured raw pointer would dangle.
            QPointer<FamilySearchPersonComparePane_OtherMatches> self(this);
            m_matchJob->setDidCompleteSelector([self](BaseFamilySearchJob* job) {
                // A job that was stopped no longer equals m_matchJob, which stopMatchJob()
                // empties, so a late completion is ignored.
                if (!self || job != self->m_matchJob.get())
                    return;
                // Results are taken before the job is released, because m_matchJob may hold the
                // last reference to it.
                self->m_foundMatches = self->m_matchJob->foundPersonDictionaries();
                // Has to happen before update(), which would otherwise still see a running job and
                // put the loading indicator back instead of the list.
                self->m_matchJob.reset();
                self->setNumberOfItemsForDisplayName(int(self->m_foundMatches->size()));
                self->update();
            });
            // A failed request shows no sheet: the list stays empty, without a number.
            m_matchJob->setDidFailSelector([self](BaseFamilySearchJob* job, const std::optional<Error>&) {
                if (!self || job != self->m_matchJob.get())
                    return;
                self->setNumberOfItemsForDisplayName(-1);
                self->m_foundMatches.reset();
                self->m_matchJob.reset();
                // The flag stays set after a failure, so this call goes on to the empty table and
                // does not retry the request.
                self->update();
            });
            m_matchJob->setDidFoundResponseInCacheSelector({});
            // By now m_matchJob is assigned and both callbacks are installed. The callbacks depend
            // on that, since they compare the reporting job with the member.
            coordinator->addJobToQueAndStartWhenReady(m_matchJob);
            displayLoadingIndicator();
            return;
        }
        // The search has been started but has not reported yet. The indicator was removed at the
        // top of this method, so it must be shown again.
        if (m_matchJob) {
            displayLoadingIndicator();
            return;
        }
        QVariantList records;
        // After a failure m_foundMatches has no value and an empty list takes its place. The
        // records are repacked as a QVariantList so that they can travel in the single userInfo
        // variant, which the table view's constructor unpacks.
        for (const QVariantMap& record : m_foundMatches.value_or(QList<QVariantMap>{}))
            records << record;
        instantiateContentViewWithClassName(QStringLiteral("FamilySearchPersonComparePane_OtherMatches_Matches"), records);
        return;
    }
    instantiateContentViewWithClassName(QStringLiteral("FamilySearchPersonComparePane_OtherMatches_PinPersonFirst"), {});
}

void FamilySearchPersonComparePane_OtherMatches::subViewWillBeRemoved()
{
    // The job is stopped before the base class begins its own removal work.
    stopMatchJob();
    BaseFunctionPaneContainerSubViewSwitchableContentController::subViewWillBeRemoved();
}

void FamilySearchPersonComparePane_OtherMatches::stopMatchJob()
{
    // Moving the pointer out empties the member first. Any callback triggered by cancel() then
    // fails its comparison with m_matchJob, and a repeated call is harmless.
    if (std::shared_ptr<FamilySearchPersonMatchJob> job = std::move(m_matchJob)) {
        // The job was created with this controller as its argument, so the delegate is cleared
        // before cancelling and the job cannot report back to a controller that is going away.
        job->setDelegate(nullptr);
        job->cancel();
    }
}

// Content views

FamilySearchPersonComparePane* FamilySearchPersonComparePane_StatusView::comparePane() const
{
    return paneOf(hostSubViewController());
}

// Searches nested children too and returns the first button whose visible text matches exactly, or
// null. Titles are localized, so callers must pass the translated text, not the key.
QPushButton* FamilySearchPersonComparePane_StatusView::buttonWithText(const QString& text) const
{
    for (QPushButton* button : findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Stacks the message, one button per pair in list order, and a stretch that keeps them at the top.
// It installs the widget's layout, and a widget can have only one, so call it once and not in a
// view that creates its own.
void FamilySearchPersonComparePane_StatusView::build(const QString& message,
                                                     const QList<QPair<QString, std::function<void(QPushButton*)>>>& buttons)
{
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(message, this);
    // Plain text keeps Qt from guessing the format, so characters that look like markup are
    // displayed as they are.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    for (const auto& [title, action] : buttons) {
        auto* button = new QPushButton(title, this);
        // Button and action are captured by value because the list passed in is usually a
        // temporary that is gone before the first click. The button is handed on so that an action
        // can attach a popup to it.
        QObject::connect(button, &QPushButton::clicked, this, [button, action] { action(button); });
        layout->addWidget(button);
    }
    layout->addStretch();
}

FamilySearchPersonComparePane_Status_Pinned::FamilySearchPersonComparePane_Status_Pinned(
    QWidget* superview, const QVariant& userInfo, BaseFunctionPaneContainerSubViewSwitchableContentController* host)
    : FamilySearchPersonComparePane_StatusView(superview, userInfo, host)
{
    // Must run before the version row is added, because that row goes into the layout created by
    // build().
    build(localized("_FamilySearchPersonComparePane_Status_PinnedMessage"),
          {{localized("_FamilySearchPersonComparePane_Status_SetVersionToCurrentButton"), [this](QPushButton*) { setVersionToCurrent(); }},
           {localized("_FamilySearchPersonComparePane_Status_RemoveAssignmentButton"), [this](QPushButton*) { removeAssignment(); }}});
    auto* versions = new QHBoxLayout;
    m_localVersionTextField = new QLabel(this);
    m_familySearchVersionTextField = new QLabel(this);
    versions->addWidget(new QLabel(localized("_FamilySearchPersonComparePane_Status_LocalVersionLabel"), this));
    versions->addWidget(m_localVersionTextField);
    versions->addWidget(new QLabel(localized("_FamilySearchPersonComparePane_Status_FSVersionLabel"), this));
    versions->addWidget(m_familySearchVersionTextField);
    // Index 0 is the message, so index 1 places the versions between it and the first button. The
    // cast relies on build() having installed a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertLayout(1, versions);
    FamilySearchPersonComparePane* pane = comparePane();
    Person* person = pane ? pane->localPerson() : nullptr;
    // Both version texts are read once, here. A later change shows up only when the controller
    // creates a new view; a missing person or record leaves the label blank.
    m_localVersionTextField->setText(person ? person->value(QStringLiteral("familySearchVersion")).toString() : QString());
    m_familySearchVersionTextField->setText(pane && pane->familySearchPersonDictionary()
                                                ? pane->familySearchPersonDictionary()->value(QStringLiteral("version")).toString()
                                                : QString());
}

void FamilySearchPersonComparePane_Status_Pinned::setVersionToCurrent()
{
    FamilySearchPersonComparePane* pane = comparePane();
    FamilySearchCoordinator* coordinator = pane ? pane->coordinator() : nullptr;
    if (!coordinator || !pane->localPerson() || !pane->familySearchPersonDictionary())
        return;
    // Needs the loaded record as well as the person, since the version comes out of that
    // dictionary. The ID assignment is not touched.
    coordinator->assignVersionFromPersonDictionary(*pane->familySearchPersonDictionary(), pane->localPerson());
    pane->updateAllPanes();
}

void FamilySearchPersonComparePane_Status_Pinned::removeAssignment()
{
    FamilySearchPersonComparePane* pane = comparePane();
    FamilySearchCoordinator* coordinator = pane ? pane->coordinator() : nullptr;
    if (!coordinator || !pane->localPerson())
        return;
    // An empty ID stands for "not assigned": Status update() offers assignment for it, and the
    // other-matches controller asks to pin first.
    coordinator->assignID(QString(), pane->localPerson());
    pane->updateAllPanes();
}

FamilySearchPersonComparePane_Status_AskToCombine::FamilySearchPersonComparePane_Status_AskToCombine(
    QWidget* superview, const QVariant& userInfo, BaseFunctionPaneContainerSubViewSwitchableContentController* host)
    : FamilySearchPersonComparePane_StatusView(superview, userInfo, host)
{
    build(localized("_FamilySearchPersonComparePane_Status_AskToCombineMessage"),
          {{localized("_FamilySearchPersonComparePane_Status_CombineButton"), [this](QPushButton*) { combine(); }}});
}

void FamilySearchPersonComparePane_Status_AskToCombine::combine()
{
    FamilySearchPersonComparePane* pane = comparePane();
    // The work is left to the pane's compare list, which knows the rows to combine. Without a pane
    // or a list the click has no effect.
    if (FamilySearchPersonComparePane_CompareList* list = pane ? pane->compareList() : nullptr)
        list->startCombineJob();
}

FamilySearchPersonComparePane_Status_AskToAssignID::FamilySearchPersonComparePane_Status_AskToAssignID(
    QWidget* superview, const QVariant& userInfo, BaseFunctionPaneContainerSubViewSwitchableContentController* host)
    : FamilySearchPersonComparePane_StatusView(superview, userInfo, host)
{
    build(localized("_FamilySearchPersonComparePane_Status_AskToAssignIDMessage"),
          {{localized("_FamilySearchPersonComparePane_Status_AssignButton"), [this](QPushButton*) { assign(); }}});
}

void FamilySearchPersonComparePane_Status_AskToAssignID::assign()
{
    FamilySearchPersonComparePane* pane = comparePane();
    FamilySearchCoordinator* coordinator = pane ? pane->coordinator() : nullptr;
    if (!coordinator || !pane->localPerson())
        return;
    coordinator->assignID(pane->familySearchPersonID(), pane->localPerson());
    // The ID comes from the pane and can be assigned before the record has loaded, but the version
    // can only be taken from the record, so that step is optional.
    if (pane->familySearchPersonDictionary())
        coordinator->assignVersionFromPersonDictionary(*pane->familySearchPersonDictionary(), pane->localPerson());
    pane->updateAllPanes();
}

FamilySearchPersonComparePane_Status_AddToLocalDatabase::FamilySearchPersonComparePane_Status_AddToLocalDatabase(
    QWidget* superview, const QVariant& userInfo, BaseFunctionPaneContainerSubViewSwitchableContentController* host)
    : FamilySearchPersonComparePane_StatusView(superview, userInfo, host)
{
    build(localized("_FamilySearchPersonComparePane_Status_AddToLocalDatabaseMessage"),
          {{localized("_FamilySearchPersonComparePane_Status_AddToLocalDatabaseButton"), [this](QPushButton*) { addToLocalDatabase(); }},
           {localized("_FamilySearchPersonComparePane_Status_CompareWithLocalPersonButton"),
            [this](QPushButton* sender) { compareWithLocalPerson(sender); }}});
}

void FamilySearchPersonComparePane_Status_AddToLocalDatabase::addToLocalDatabase()
{
    FamilySearchPersonComparePane* pane = comparePane();
    FamilySearchCoordinator* coordinator = pane ? pane->coordinator() : nullptr;
    if (!coordinator || !pane->familySearchPersonDictionary())
        return;
    // A copy, so that creating the person and connecting the families work from the same data even
    // if the pane's dictionary is replaced in between.
    const QVariantMap record = *pane->familySearchPersonDictionary();
    Person* person = coordinator->addPersonFromFamilySearchDictionary(record);
    if (!person)
        return;
    // Follows the null check because relatives can only be connected to a person that was actually
    // created.
    coordinator->buildFamiliesAndConnectPerson(person, record);
    // The new person becomes the pane's local person and the compared ID is then cleared. With a
    // person but no compared ID, Status update() creates no content view.
    pane->setLocalPerson(person);
    pane->setFamilySearchPersonID(QString());
}

void FamilySearchPersonComparePane_Status_AddToLocalDatabase::compareWithLocalPerson(QWidget* sender)
{
    FamilySearchPersonComparePane* pane = comparePane();
    if (!pane || !pane->managedObjectContext())
        return;
    auto widget = std::make_shared<PersonSelectionWidget>(pane->managedObjectContext());
    widget->setCommitTarget(this);
    // update() may replace this view while the selection widget is still open, so the commit
    // action checks that the view still exists before using it.
    QPointer<FamilySearchPersonComparePane_Status_AddToLocalDatabase> self(this);
    widget->setCommitAction([self](BaseFloatingWidget* w) {
        if (self)
            self->selectionWidgetDidCommit(dynamic_cast<PersonSelectionWidget*>(w));
    });
    widget->showAttachedToView(sender, QSizeF(300, 400), 0);
}

void FamilySearchPersonComparePane_Status_AddToLocalDatabase::selectionWidgetDidCommit(PersonSelectionWidget* widget)
{
    FamilySearchPersonComparePane* pane = comparePane();
    // Closing without a usable selection, or committing from a different widget type, ends up as
    // null here and leaves the pane's local person unchanged.
    auto* person = widget ? dynamic_cast<Person*>(widget->selectedPerson()) : nullptr;
    if (pane && person)
        pane->setLocalPerson(person);
}

FamilySearchPersonComparePane_OtherMatches_Matches::FamilySearchPersonComparePane_OtherMatches_Matches(
    QWidget* superview, const QVariant& userInfo, BaseFunctionPaneContainerSubViewSwitchableContentController* host)
    : FamilySearchPersonComparePane_StatusView(superview, userInfo, host)
{
    // Table rows are filled in the order of this list, and compare() uses the clicked row as an
    // index into it. Sorting or filtering the table alone would open the wrong person.
    for (const QVariant& record : userInfo.toList())
        m_foundMatches << record.toMap();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_foundMatchesTableView = new QTableWidget(int(m_foundMatches.size()), 3, this);
    m_foundMatchesTableView->setHorizontalHeaderLabels({localized("_FamilySearchPersonComparePane_OtherMatches_NameColumn"),
                                                        localized("_FamilySearchPersonComparePane_OtherMatches_BirthColumn"),
                                                        localized("_FamilySearchPersonComparePane_OtherMatches_IDColumn")});
    m_foundMatchesTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_foundMatchesTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_foundMatchesTableView->verticalHeader()->hide();
    for (int row = 0; row < m_foundMatches.size(); ++row) {
        const QVariantMap& record = m_foundMatches[row];
        // The order has to match the header labels above: name, birth, ID. Keys missing from a
        // record become empty cells.
        const QString texts[] = {record.value(QStringLiteral("fullName")).toString(), record.value(QStringLiteral("birthDateForDisplay")).toString(),
                                 record.value(QStringLiteral("id")).toString()};
        // setItem() hands ownership of each new item to the table, so nothing here deletes them.
        for (int column = 0; column < 3; ++column)
            m_foundMatchesTableView->setItem(row, column, new QTableWidgetItem(texts[column]));
    }
    m_foundMatchesTableView->resizeColumnsToContents();
    QObject::connect(m_foundMatchesTableView, &QTableWidget::cellActivated, this, [this](int row, int) { compare(row); });
    QObject::connect(m_foundMatchesTableView, &QTableWidget::cellClicked, this, [this](int row, int) { compare(row); });
    layout->addWidget(m_foundMatchesTableView);
}

// Opens a further compare pane for the chosen match and leaves the current pane's own person and
// ID as they are.
void FamilySearchPersonComparePane_OtherMatches_Matches::compare(int clickedRow)
{
    FamilySearchPersonComparePane* pane = comparePane();
    if (clickedRow < 0 || clickedRow >= m_foundMatches.size() || !pane)
        return;
    auto description = FunctionPaneDescription::create(QStringLiteral("FamilySearchPersonComparePane"), pane->managedObjectContext());
    description->localFunctionPaneAttributes().insert(QStringLiteral("familySearchPersonID"), m_foundMatches[clickedRow].value(QStringLiteral("id")));
    // Passing the local person along lets the new pane compare the same person with the other
    // record. For example, a pane showing person P with "A" and a click on match "B" leads to a
    // pane for P with "B".
    if (Person* person = pane->localPerson())
        description->localFunctionPaneAttributes().insert(QStringLiteral("localPerson"), person->variant());
    // Queued so that the pane is appended after the table's signal handler has returned. The
    // controller is the context object, so the call is dropped if it is destroyed first, and the
    // description is captured by value to last until then.
    if (PathPaneContainerController* controller = pane->pathPaneContainerController())
        QMetaObject::invokeMethod(controller, [controller, description] { controller->appendFunctionPaneWithFunctionPaneDescription(description); },
                                  Qt::QueuedConnection);
}

FamilySearchPersonComparePane_OtherMatches_PinPersonFirst::FamilySearchPersonComparePane_OtherMatches_PinPersonFirst(
    QWidget* superview, const QVariant& userInfo, BaseFunctionPaneContainerSubViewSwitchableContentController* host)
    : FamilySearchPersonComparePane_StatusView(superview, userInfo, host)
{
    // The empty button list leaves only the message; pinning itself is done from the status sub
    // view.
    build(localized("_FamilySearchPersonComparePane_OtherMatches_PinPersonFirstMessage"), {});
}
