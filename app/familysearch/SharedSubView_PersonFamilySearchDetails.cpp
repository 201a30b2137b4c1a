/*
 * Shows how a pane's local person stands in the online FamilySearch tree, as one of three content
 * views. The path starts in updateWithPerson, which gives up running jobs, clears the view and
 * queues a read job for a person with an online ID or a match job for one without. The job
 * callbacks compare the reporting job with the two held pointers, so a job given up earlier
 * changes nothing, and pass the result on to the view that fits. Rejecting matches, ending an
 * upload or losing the online person leads back into updateWithPerson, while comparing opens a
 * separate pane.
 */
#include "familysearch/SharedSubView_PersonFamilySearchDetails.h"

#include "familysearch/BaseFamilySearchPane.h"
#include "familysearch/ComparePaneCells.h"
#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchPersonMatchJob.h"
#include "familysearch/FamilySearchPersonReadJobs.h"
#include "familysearch/FamilySearchUpdateJobs.h"

#include "editing/EditingHosts.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/GeometryText.h"
#include "panes/PathPaneContainerController.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <cfloat>

namespace {

const QString kClassName = QStringLiteral("SharedSubView_PersonFamilySearchDetails");
// The value under this key decides the path in updateWithPerson: text leads to a read, an empty
// value to a match.
const QString kFamilySearchID = QStringLiteral("familySearchID");

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// A form label as a column title.
QString columnTitle(const char* key)
{
    QString title = localized(key);
    // One colon at the very end is cut: "Birth:" becomes "Birth", while a text without one passes
    // unchanged.
    if (title.endsWith(QLatin1Char(':')))
        title.chop(1);
    return title;
}

// Null is tested first, so callers can pass a pointer they have not checked.
bool isLivePerson(const Person* person)
{
    return person && !isGoneObject(person);
}

// An empty result means unlinked, null or gone alike, so a caller that must tell these apart
// checks the person first, as updateWithPerson does.
QString onlineIDOf(const Person* person)
{
    return isLivePerson(person) ? person->value(kFamilySearchID).toString() : QString();
}

QLabel* newLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Record text from the service is shown as it is, never as markup.
    label->setTextFormat(Qt::PlainText);
    // Wrapping is the default for messages; the record fields of the pinned view switch it off
    // again.
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString lifeText(const QVariantMap& record, const char* dateKey, const char* placeKey)
{
    const QString date = record.value(QString::fromLatin1(dateKey)).toString();
    const QString place = record.value(QString::fromLatin1(placeKey)).toString();
    // With one part missing the sum is just the other part, so no stray comma appears: "1850" and
    // "" give "1850", "1850" and "Oslo" give "1850, Oslo", and two empty parts give "".
    if (date.isEmpty() || place.isEmpty())
        return date + place;
    return date + QStringLiteral(", ") + place;
}

// Both subjects are optional: an empty ID or a person no longer live leaves its attribute out of
// the description. The pinned view passes no ID, the matched view passes the chosen candidate's.
void appendComparePane(PathPaneContainerController* controller, ManagedObjectContext* context, Person* localPerson,
                       const QString& familySearchID)
{
    const QString name = QStringLiteral("FamilySearchPersonComparePane");
    if (!controller || !FunctionPaneClass::classNamed(name))
        return;
    auto description = FunctionPaneDescription::create(name, context);
    if (!familySearchID.isEmpty())
        description->localFunctionPaneAttributes().insert(QStringLiteral("familySearchPersonID"), familySearchID);
    // The attributes are filled at the click, not when the queued call runs, so the pane opens for
    // the person handed in here even if the host moves on in between.
    if (isLivePerson(localPerson))
        description->localFunctionPaneAttributes().insert(QStringLiteral("localPerson"), localPerson->variant());
    // Not from inside the click: appending may replace the pane that shows this button.
    QPointer<PathPaneContainerController> target(controller);
    // The call runs once control is back in the event loop. The controller is also the context
    // object, so Qt drops the call if the controller is destroyed before that.
    QMetaObject::invokeMethod(
        controller,
        [target, description] {
            if (target)
                target->appendFunctionPaneWithFunctionPaneDescription(description);
        },
        Qt::QueuedConnection);
}

} // namespace

// Sub-view

void SharedSubView_PersonFamilySearchDetails::registerSubViewClass()
{
    // What can be asked without an instance is registered as static functions; create alone builds
    // a controller, and it may return null.
    SubViewClass c;
    c.name = kClassName;
    c.create = [](FunctionPaneContainerView* view) -> std::unique_ptr<BaseFunctionPaneContainerSubViewController> {
        // Logged out: the pane is built without it, until it is opened again.
        FamilySearchCoordinator* coordinator = view ? coordinatorForPane(view->functionPaneController()) : nullptr;
        // A null view ends here too, since it leaves the coordinator null.
        if (!coordinator || !coordinator->isLoggedIn())
            return nullptr;
        // Set up in two steps: the class name is in place before initWithFunctionPaneContainerView
        // runs, so that step can rely on it.
        auto controller = std::make_unique<SharedSubView_PersonFamilySearchDetails>(view);
        controller->setClassName(kClassName);
        controller->initWithFunctionPaneContainerView();
        return controller;
    };
    c.subViewDisplayName = &SharedSubView_PersonFamilySearchDetails::subViewDisplayName;
    c.canClose = &SharedSubView_PersonFamilySearchDetails::canClose;
    c.canBeMoved = &SharedSubView_PersonFamilySearchDetails::canBeMoved;
    c.assignShortcutToBringToFront = &SharedSubView_PersonFamilySearchDetails::assignShortcutToBringToFront;
    c.defaultValueForKey = &SharedSubView_PersonFamilySearchDetails::defaultValueForKeyOfClass;
    SubViewClass::registerClass(std::move(c));
}

FamilySearchCoordinator* SharedSubView_PersonFamilySearchDetails::coordinatorForPane(const BaseFunctionPaneController* pane)
{
    if (!pane)
        return nullptr;
    // A controller whose document yields no coordinator does not end the search; it goes on by
    // database below.
    if (PathPaneContainerController* controller = pane->pathPaneContainerController())
        if (FamilySearchCoordinator* coordinator = BaseFamilySearchPane::coordinatorOfDocument(controller->document()))
            return coordinator;
    ManagedObjectContext* context = pane->managedObjectContext();
    MyDocumentController* documents = MyDocumentController::sharedDocumentController();
    if (!context || !documents)
        return nullptr;
    // Documents are matched by the identity of their context. The first match decides, even when
    // its coordinator is null.
    for (const auto& document : documents->documents())
        if (document->managedObjectContext() == context)
            return document->familySearchCoordinator();
    return nullptr;
}

SharedSubView_PersonFamilySearchDetails::SharedSubView_PersonFamilySearchDetails(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewSwitchableContentController(containerView)
{
}

SharedSubView_PersonFamilySearchDetails::~SharedSubView_PersonFamilySearchDetails()
{
    // Repeats the work of subViewWillBeRemoved for a sub-view destroyed without that call. A
    // second run does no harm: the connection is already cut and the job pointers are null. The
    // jobs hold this object as their delegate, so they must be given up before it goes.
    QObject::disconnect(m_hostObservation);
    stopJobs();
}

QString SharedSubView_PersonFamilySearchDetails::subViewDisplayName()
{
    return localized("_SharedSubView_PersonFamilySearchDetails");
}

QVariant SharedSubView_PersonFamilySearchDetails::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(200, 190));
    // FLT_MAX in both directions amounts to no upper limit; the minimum above is 200 wide and 190
    // high.
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(FLT_MAX), double(FLT_MAX)));
    return BaseFunctionPaneContainerSubViewSwitchableContentController::defaultValueForKeyOfClass(key);
}

// Looked up afresh at each call and not stored, so the answer follows the pane's current document.
// It can be null, and callers check for that.
FamilySearchCoordinator* SharedSubView_PersonFamilySearchDetails::coordinator() const
{
    return coordinatorForPane(functionPane());
}

// m_person holds a subject and not a pointer; it is resolved at each call. The result can turn
// null between two calls, so test it each time.
Person* SharedSubView_PersonFamilySearchDetails::person() const
{
    return FamilySearchSubjects::localPerson(m_person);
}

Person* SharedSubView_PersonFamilySearchDetails::hostPerson() const
{
    // The pane need not implement the host interface. If it does not, the person is null and
    // updateWithPerson leaves the view empty.
    auto* host = dynamic_cast<FamilySearchDetailsSubViewHost*>(functionPane());
    Person* p = host ? host->personForFamilySearchDetails() : nullptr;
    return isLivePerson(p) ? p : nullptr;
}

void SharedSubView_PersonFamilySearchDetails::subViewDidAddToContainerView()
{
    BaseFunctionPaneContainerSubViewSwitchableContentController::subViewDidAddToContainerView();
    // The flag is set once and not cleared, so connecting and the first load happen a single time
    // however often this method is called.
    if (!m_observing) {
        m_observing = true;
        // Hosts whose person changes say so with this signal; the others' person stays.
        BaseFunctionPaneController* pane = functionPane();
        // The host's class is not known here, so the signal is looked up by its text signature and
        // connected by name. Asking first avoids a failed connect with a runtime warning on hosts
        // that lack it. A renamed signal would go unnoticed by the compiler.
        if (pane && pane->metaObject()->indexOfSignal("personForFamilySearchDetailsChanged()") >= 0)
            m_hostObservation = connect(pane, SIGNAL(personForFamilySearchDetailsChanged()), this, SLOT(hostPersonChanged()));
        // The first load; the signal reports later changes only.
        updateWithPerson(hostPerson());
    }
}

void SharedSubView_PersonFamilySearchDetails::subViewWillBeRemoved()
{
    // The signal and the jobs are cut off before the base class does its part, so no late report
    // arrives during the removal.
    QObject::disconnect(m_hostObservation);
    stopJobs();
    BaseFunctionPaneContainerSubViewSwitchableContentController::subViewWillBeRemoved();
}

void SharedSubView_PersonFamilySearchDetails::hostPersonChanged()
{
    updateWithPerson(hostPerson());
}

// updateWithPerson calls this before it starts a job, which keeps the rule that at most one of the
// two jobs is held at a time.
void SharedSubView_PersonFamilySearchDetails::stopJobs()
{
    givePinnedReadJobUp();
    giveMatchJobUp();
}

void SharedSubView_PersonFamilySearchDetails::givePinnedReadJobUp()
{
    // Cancelled, not just dropped: nothing of it may reach this sub-view or a later person.
    if (std::shared_ptr<FamilySearchPersonReadJob> job = std::move(m_pinnedPersonReadJob)) {
        // The move has already emptied the member, so a report sent during the cancelling would
        // match nothing in the callbacks. The delegate is cleared before cancel for the same
        // reason, and the local pointer keeps the job alive until the block ends.
        job->setDelegate(nullptr);
        job->cancel();
    }
}

void SharedSubView_PersonFamilySearchDetails::giveMatchJobUp()
{
    // The order is that of givePinnedReadJobUp: empty the member, clear the delegate, then cancel.
    if (std::shared_ptr<FamilySearchPersonMatchJob> job = std::move(m_matchPersonJob)) {
        job->setDelegate(nullptr);
        job->cancel();
    }
}

void SharedSubView_PersonFamilySearchDetails::updateWithPerson(Person* newPerson)
{
    // A null or gone person is stored as an empty subject, so person() does not go on giving the
    // previous one.
    m_person = isLivePerson(newPerson) ? FamilySearchSubjects::forPerson(newPerson) : FamilySearchSubject{};
    // Comes before the login check, so jobs for the previous person end even when no new one can
    // be started.
    stopJobs();
    FamilySearchCoordinator* fsCoordinator = coordinator();
    if (!fsCoordinator || !fsCoordinator->isLoggedIn())
        return;
    removeCurrentView();
    // Read back from the stored subject and not taken from the argument, so the job is started for
    // the same person that the views later get from person().
    Person* shown = person();
    if (!shown) {
        // A job that was just given up no longer reports, so the indicator it left running has to
        // be taken down here.
        removeLoadingIndicator();
        return;
    }
    displayLoadingIndicator();
    const QString onlineID = onlineIDOf(shown);
    if (!onlineID.isEmpty()) {
        // The member is set before the job is queued, because the callbacks recognise a job by
        // comparing it with the member. A reply that came during queuing would otherwise be
        // ignored.
        m_pinnedPersonReadJob = std::make_shared<FamilySearchPersonReadJob>(this);
        m_pinnedPersonReadJob->setFamilySearchID(onlineID);
        fsCoordinator->addJobToQueAndStartWhenReady(m_pinnedPersonReadJob);
    } else {
        m_matchPersonJob = std::make_shared<FamilySearchPersonMatchJob>(this);
        // The job gets a subject, not the raw pointer.
        m_matchPersonJob->setPersonToMatch(FamilySearchSubjects::forPerson(shown));
        fsCoordinator->addJobToQueAndStartWhenReady(m_matchPersonJob);
    }
}

void SharedSubView_PersonFamilySearchDetails::familySearchJobDidFoundCacheResponse(BaseFamilySearchJob* job)
{
    if (m_pinnedPersonReadJob && job == m_pinnedPersonReadJob.get()) {
        // A cached reply without the person waits for the service's own answer: only that may unlink.
        if (!m_pinnedPersonReadJob->cachedPersonDictionary())
            return;
        removeLoadingIndicator();
        // Shows the cached record and then gives the job up, so no completion follows for it.
        updateWithPinnedReadJob(m_pinnedPersonReadJob.get());
    } else if (m_matchPersonJob && job == m_matchPersonJob.get()) {
        removeLoadingIndicator();
        // Unlike the read job, the match job stays held here, so its completed answer later
        // replaces the view built from the cache.
        updateWithMatchPersonJob(m_matchPersonJob.get());
    }
}

void SharedSubView_PersonFamilySearchDetails::familySearchJobCompleted(BaseFamilySearchJob* job)
{
    if (m_pinnedPersonReadJob && job == m_pinnedPersonReadJob.get()) {
        removeLoadingIndicator();
        // With the member empty, updateWithPinnedReadJob does not take this job for a running one
        // and so does not cancel it. It may also start a new job through updateWithPerson, which
        // then finds the member free.
        const auto keep = std::move(m_pinnedPersonReadJob); // ending now: given up, not cancelled
        updateWithPinnedReadJob(keep.get());
    } else if (m_matchPersonJob && job == m_matchPersonJob.get()) {
        removeLoadingIndicator();
        // The copy keeps the job alive while its result is read after the member is reset.
        const auto keep = m_matchPersonJob;
        m_matchPersonJob.reset();
        updateWithMatchPersonJob(keep.get());
    }
}

void SharedSubView_PersonFamilySearchDetails::familySearchJobFailed(BaseFamilySearchJob* job, const std::optional<Error>&)
{
    // No message: a failed read leaves the view empty and keeps the link; a failed match offers the upload.
    if (m_pinnedPersonReadJob && job == m_pinnedPersonReadJob.get()) {
        removeLoadingIndicator();
        // Just dropped, without cancel, because the job has already ended by failing.
        m_pinnedPersonReadJob.reset();
        removeCurrentView();
    } else if (m_matchPersonJob && job == m_matchPersonJob.get()) {
        removeLoadingIndicator();
        m_matchPersonJob.reset();
        instantiateContentViewWithClassName(QStringLiteral("PersonFamilySearchDetailsViewNoMatchFound"), {});
    }
}

void SharedSubView_PersonFamilySearchDetails::updateWithPinnedReadJob(FamilySearchPersonReadJob* job)
{
    if (!job)
        return;
    // The fresh record wins; the cached one is used if the job has no fresh one.
    std::optional<QVariantMap> record = job->personDictionary();
    if (!record)
        record = job->cachedPersonDictionary();
    if (record) {
        // A pinned view already on show is refilled in place; any other view, or none, is replaced
        // by a new one.
        if (auto* pinned = qobject_cast<PersonFamilySearchDetailsViewPinned*>(currentContentView()))
            pinned->setRecord(*record);
        else
            instantiateContentViewWithClassName(QStringLiteral("PersonFamilySearchDetailsViewPinned"), *record);
    }
    // After a cached answer the fresh one is not awaited: the shown record stays.
    if (job == m_pinnedPersonReadJob.get())
        givePinnedReadJobUp();
    // From here on the job has ended without any record. The cache callback does not get this far,
    // since it calls in only with a cached record.
    if (record)
        return;
    // The service answered, well-formed, without the person: the online person is gone.
    Person* shown = person();
    FamilySearchCoordinator* fsCoordinator = coordinator();
    if (!shown || !fsCoordinator)
        return;
    // The reset has to take the online ID off the person before updateWithPerson runs. That method
    // picks its job by the ID: without one it starts a match, but with the old one still there it
    // would start the same read again.
    fsCoordinator->resetFamilySearchInformationForPerson(shown);
    if (ManagedObjectContext* context = shown->managedObjectContext())
        context->processPendingChanges();
    updateWithPerson(shown);
}

void SharedSubView_PersonFamilySearchDetails::updateWithMatchPersonJob(FamilySearchPersonMatchJob* job)
{
    if (!job)
        return;
    QList<QVariantMap> found = job->foundPersonDictionaries();
    // The cached candidates are used when the job's own list is empty; the two lists are not
    // merged.
    if (found.isEmpty())
        found = job->cachedFoundPersonDictionaries();
    if (found.isEmpty()) {
        instantiateContentViewWithClassName(QStringLiteral("PersonFamilySearchDetailsViewNoMatchFound"), {});
        return;
    }
    // The user info is a single QVariant, so the maps travel as a QVariantList. Their order is
    // kept, because compare() uses a table row as an index into it.
    QVariantList candidates;
    for (const QVariantMap& candidate : found)
        candidates.append(candidate);
    instantiateContentViewWithClassName(QStringLiteral("PersonFamilySearchDetailsViewMatched"), candidates);
}

// Content views

SharedSubView_PersonFamilySearchDetails* PersonFamilySearchDetailsContentView::detailsSubView() const
{
    // Gives null when the host is of another class, so each caller tests the result before using
    // it.
    return qobject_cast<SharedSubView_PersonFamilySearchDetails*>(hostSubViewController());
}

PersonFamilySearchDetailsViewPinned::PersonFamilySearchDetailsViewPinned(QWidget* superview, const QVariant& userInfo,
                                                                         BaseFunctionPaneContainerSubViewSwitchableContentController* host)
    : PersonFamilySearchDetailsContentView(superview, userInfo, host)
{
    setObjectName(QStringLiteral("PersonFamilySearchDetailsViewPinned"));
    // Scrolls rather than squeezes the record in a small sub-view.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the width of the scroll area, which lets the wrapped labels break
    // to fit.
    scroll->setWidgetResizable(true);
    scroll->setBackgroundRole(QPalette::Base);
    auto* inner = new QWidget(scroll);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    auto* layout = new QVBoxLayout(inner);
    // The labels start as children of this view; Qt moves them to the inner widget when its layout
    // takes them in, so they scroll along.
    auto* headline = newLabel(localized("_PersonFamilySearchDetailsViewPinned_Message"), this);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    layout->addWidget(headline);
    m_localPerson = newLabel(QString(), this);
    layout->addWidget(m_localPerson);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // The first string of a pair serves as the object name and as the key in m_fields. refresh()
    // uses all five keys without a null test, so removing or renaming a row here needs the same
    // change there.
    const std::pair<const char*, const char*> rows[] = {{"fullName", "_PersonFamilySearchDetails_Name"},
                                                        {"id", "_PersonFamilySearchDetails_ID"},
                                                        {"birth", "_PersonFamilySearchDetails_Birth"},
                                                        {"death", "_PersonFamilySearchDetails_Death"},
                                                        {"version", "_PersonFamilySearchDetails_Version"}};
    for (const auto& [key, title] : rows) {
        QLabel* field = newLabel(QString(), this);
        field->setWordWrap(false);
        field->setObjectName(QString::fromLatin1(key));
        form->addRow(localized(title), field);
        m_fields.insert(QString::fromLatin1(key), field);
    }
    layout->addLayout(form);
    m_button = new QPushButton(localized("_PersonFamilySearchDetailsViewPinned_CompareButton"), this);
    connect(m_button, &QPushButton::clicked, this, [this] { openComparePane(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_button);
    layout->addLayout(buttons);
    layout->addStretch();
    // Comes last, as it writes to the labels created above.
    refresh();
}

void PersonFamilySearchDetailsViewPinned::setRecord(const QVariant& record)
{
    // The user info is the view's only store of the record, and refresh() reads from it, so it has
    // to be replaced first.
    updateUserInfo(record);
    refresh();
}

QString PersonFamilySearchDetailsViewPinned::fieldText(const QString& key) const
{
    // An unknown key gives a null label and thus an empty string, the same as a field without
    // text.
    const QLabel* field = m_fields.value(key);
    return field ? field->text() : QString();
}

void PersonFamilySearchDetailsViewPinned::refresh()
{
    const QVariantMap r = record();
    // A key the record lacks gives empty text, which also clears what an earlier record left in a
    // reused view.
    m_fields.value(QStringLiteral("fullName"))->setText(r.value(QStringLiteral("fullName")).toString());
    m_fields.value(QStringLiteral("id"))->setText(r.value(QStringLiteral("id")).toString());
    m_fields.value(QStringLiteral("birth"))->setText(lifeText(r, "birthDateForDisplay", "birthPlaceForDisplay"));
    m_fields.value(QStringLiteral("death"))->setText(lifeText(r, "deathDateForDisplay", "deathPlaceForDisplay"));
    m_fields.value(QStringLiteral("version"))->setText(r.value(QStringLiteral("version")).toString());
    SharedSubView_PersonFamilySearchDetails* host = detailsSubView();
    Person* local = host ? host->person() : nullptr;
    // The line stays blank when the local person can no longer be resolved.
    m_localPerson->setText(local ? Format::stringWithFormat(localized("_PersonFamilySearchDetailsViewPinned_LocalPerson"), local->fullName()) : QString());
}

void PersonFamilySearchDetailsViewPinned::openComparePane()
{
    SharedSubView_PersonFamilySearchDetails* host = detailsSubView();
    if (!host || !host->person())
        return;
    // The empty ID leaves that attribute out, so the compare pane gets the linked local person
    // alone.
    appendComparePane(host->pathPaneContainerController(), host->managedObjectContext(), host->person(), QString());
}

PersonFamilySearchDetailsViewMatched::PersonFamilySearchDetailsViewMatched(QWidget* superview, const QVariant& userInfo,
                                                                           BaseFunctionPaneContainerSubViewSwitchableContentController* host)
    : PersonFamilySearchDetailsContentView(superview, userInfo, host)
{
    setObjectName(QStringLiteral("PersonFamilySearchDetailsViewMatched"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(newLabel(localized("_PersonFamilySearchDetailsViewMatched_Message"), this));
    // The four columns must keep the order in which refresh() builds a row: name, birth, death,
    // ID.
    m_model = new QStandardItemModel(0, 4, this);
    m_model->setHorizontalHeaderLabels({columnTitle("_PersonFamilySearchDetails_Name"), columnTitle("_PersonFamilySearchDetails_Birth"),
                                        columnTitle("_PersonFamilySearchDetails_Death"), columnTitle("_PersonFamilySearchDetails_ID")});
    m_table = new AquaSelectionInfoTableView(this);
    m_table->setObjectName(QStringLiteral("matchesTableView"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    // A double click does the same as the compare button.
    m_table->setDoubleAction([this] { compare(); });
    layout->addWidget(m_table, 1);
    auto* buttons = new QHBoxLayout;
    m_rejectAll = new QPushButton(localized("_PersonFamilySearchDetailsViewMatched_RejectAllButton"), this);
    m_button = new QPushButton(localized("_PersonFamilySearchDetailsViewMatched_CompareButton"), this);
    m_button->setDefault(true);
    connect(m_rejectAll, &QPushButton::clicked, this, [this] { markAllResultsAsBad(); });
    connect(m_button, &QPushButton::clicked, this, [this] { compare(); });
    buttons->addWidget(m_rejectAll);
    buttons->addStretch();
    buttons->addWidget(m_button);
    layout->addLayout(buttons);
    // Must follow setModel, which gives the table a new selection model; a connection made earlier
    // would watch the wrong one.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { m_button->setEnabled(m_table->selectionModel()->hasSelection()); });
    refresh();
}

void PersonFamilySearchDetailsViewMatched::setCandidates(const QVariant& candidates)
{
    // The stored list and the table rows must change together, since compare() finds the candidate
    // by its row number.
    updateUserInfo(candidates);
    refresh();
}

QList<QVariantMap> PersonFamilySearchDetailsViewMatched::candidates() const
{
    QList<QVariantMap> list;
    for (const QVariant& candidate : userInfo().toList())
        list.append(candidate.toMap());
    return list;
}

void PersonFamilySearchDetailsViewMatched::refresh()
{
    // Removes just the rows; clearing the whole model would take the column headers with it.
    m_model->removeRows(0, m_model->rowCount());
    for (const QVariantMap& candidate : candidates()) {
        // Each candidate gets a row, even one without an ID, so row n stays entry n of
        // candidates(). The model takes ownership of the items.
        QList<QStandardItem*> row{new QStandardItem(candidate.value(QStringLiteral("fullName")).toString()),
                                  new QStandardItem(lifeText(candidate, "birthDateForDisplay", "birthPlaceForDisplay")),
                                  new QStandardItem(lifeText(candidate, "deathDateForDisplay", "deathPlaceForDisplay")),
                                  new QStandardItem(candidate.value(QStringLiteral("id")).toString())};
        m_model->appendRow(row);
    }
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Covers the first fill too: no selection change has been signalled by then, so this is what
    // disables the button at the start.
    m_button->setEnabled(m_table->selectionModel()->hasSelection());
}

void PersonFamilySearchDetailsViewMatched::compare()
{
    SharedSubView_PersonFamilySearchDetails* host = detailsSubView();
    const QModelIndexList selected = m_table->selectionModel()->selectedRows();
    const QList<QVariantMap> list = candidates();
    // Single selection means the first row is the only one. The bound check keeps a row beyond the
    // list from being used as an index.
    if (!host || selected.isEmpty() || selected.first().row() >= list.size())
        return;
    const QString id = list.at(selected.first().row()).value(QStringLiteral("id")).toString();
    // Uses the host's current person. Should that be null, the pane still opens with the
    // candidate's ID.
    appendComparePane(host->pathPaneContainerController(), host->managedObjectContext(), host->hostPerson(), id);
}

void PersonFamilySearchDetailsViewMatched::markAllResultsAsBad()
{
    SharedSubView_PersonFamilySearchDetails* host = detailsSubView();
    Person* local = host ? host->hostPerson() : nullptr;
    if (!local)
        return;
    // A candidate without an ID is passed over, as there is nothing to record for it.
    for (const QVariantMap& candidate : candidates()) {
        const QString id = candidate.value(QStringLiteral("id")).toString();
        if (!id.isEmpty())
            local->addFamilySearchIDToKnownBadPersonMatches(id);
    }
    // The rejections are processed before the new match is queued, so the match starts from the
    // person's updated state.
    if (ManagedObjectContext* context = local->managedObjectContext())
        context->processPendingChanges();
    // This view goes away here.
    host->updateWithPerson(local);
}

PersonFamilySearchDetailsViewNoMatchFound::PersonFamilySearchDetailsViewNoMatchFound(QWidget* superview, const QVariant& userInfo,
                                                                                     BaseFunctionPaneContainerSubViewSwitchableContentController* host)
    : PersonFamilySearchDetailsContentView(superview, userInfo, host)
{
    setObjectName(QStringLiteral("PersonFamilySearchDetailsViewNoMatchFound"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(newLabel(localized("_PersonFamilySearchDetailsViewNoMatchFound_Message"), this));
    m_button = new QPushButton(localized("_PersonFamilySearchDetailsViewNoMatchFound_UploadButton"), this);
    connect(m_button, &QPushButton::clicked, this, [this] { uploadAsNewPerson(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_button);
    layout->addLayout(buttons);
    layout->addStretch();
}

void PersonFamilySearchDetailsViewNoMatchFound::uploadAsNewPerson()
{
    SharedSubView_PersonFamilySearchDetails* host = detailsSubView();
    FamilySearchCoordinator* coordinator = host ? host->coordinator() : nullptr;
    Person* local = host ? host->hostPerson() : nullptr;
    // The button also serves as the mark of a running upload: while it is disabled, a second call
    // returns here and no second person is created.
    if (!coordinator || !local || !m_button->isEnabled())
        return;
    // The view is the job's only receiver, held weakly: once it is replaced or gone, nothing reports.
    auto job = std::make_shared<FamilySearchCreatePersonJob>(this);
    job->setPersonToCreate(local);
    QPointer<PersonFamilySearchDetailsViewNoMatchFound> self(this);
    // Success and failure share one handler. It need not tell them apart, because updateWithPerson
    // goes by whether the person now has an online ID.
    auto ended = [self](BaseFamilySearchJob*) {
        if (self)
            self->uploadEnded();
    };
    job->setDidCompleteSelector(ended);
    job->setDidFailSelector([ended](BaseFamilySearchJob* j, const std::optional<Error>&) { ended(j); });
    // Set to nothing so that a cached reply is not taken for the end of the upload.
    job->setDidFoundResponseInCacheSelector({});
    // Disabled before the job is queued, so the check above already holds when the job starts.
    m_button->setEnabled(false);
    coordinator->addJobToQueAndStartWhenReady(job);
    host->displayLoadingIndicator();
}

void PersonFamilySearchDetailsViewNoMatchFound::uploadEnded()
{
    SharedSubView_PersonFamilySearchDetails* host = detailsSubView();
    // A view already replaced (another person, a new match) changes nothing any more.
    if (!host || host->currentContentView() != this)
        return;
    // Taken down before the reload, which returns early without a login and would then leave the
    // indicator running. If a new job starts, updateWithPerson puts it up again.
    host->removeLoadingIndicator();
    // Linked now: the record is read; otherwise the match runs again.
    host->updateWithPerson(host->hostPerson());
}
