/*
 * Compares a local person with an online record and holds the state its sub-views show. The person
 * and the online id live in the attributes of the pane's description, while the record is fetched
 * by a read job that answers through the familySearchJob callbacks. Changes take a common path:
 * the state is updated, signals are emitted, and updateAllPanes refreshes the sub-views. At most
 * one read job is current; a new query cancels the earlier one, and the callbacks ignore any job
 * that is not the current one.
 */
#include "familysearch/FamilySearchPersonComparePane.h"

#include "familysearch/ComparePaneCells.h"
#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchPersonComparePane_CompareList.h"
#include "familysearch/FamilySearchPersonReadJobs.h"

#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/FloatingWidgetWindowContentView.h"
#include "panes/FunctionPaneContainerView.h"

#include "foundation/StringTables.h"
#include "model/Person.h"

#include <QCursor>
#include <QTimer>

namespace {

const QString kLocalPerson = QStringLiteral("localPerson");
const QString kFamilySearchPersonID = QStringLiteral("familySearchPersonID");

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// A missing attribute, an object of another type and a person that is gone all come back as null,
// so callers need a single check.
Person* personOfAttributes(const QVariantMap& attributes)
{
    auto* person = dynamic_cast<Person*>(ManagedObject::fromVariant(attributes.value(kLocalPerson)));
    return isGoneObject(person) ? nullptr : person;
}

// Serves both the default list of sub-views, in this order, and updateAllPanes, so a sub-view
// missing here is neither offered by default nor refreshed.
const QStringList& subViewNames()
{
    static const QStringList names{QStringLiteral("FamilySearchPersonComparePane_CompareList"),
                                   QStringLiteral("FamilySearchPersonComparePane_Status"),
                                   QStringLiteral("FamilySearchPersonComparePane_OtherMatches")};
    return names;
}

} // namespace

FamilySearchPersonComparePane::FamilySearchPersonComparePane(const FunctionPaneDescriptionPtr& description)
    : BaseFamilySearchPane(description)
{
}

FamilySearchPersonComparePane::~FamilySearchPersonComparePane()
{
    // Detaches the job as well as cancelling it, so it cannot report to a destroyed pane.
    cancelReadJob();
}

QString FamilySearchPersonComparePane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    QString name = localized("_FamilySearchPersonComparePaneName");
    if (!description)
        return name;
    const QVariantMap& attributes = description->localFunctionPaneAttributes();
    Person* person = personOfAttributes(attributes);
    if (person)
        name += QStringLiteral(" ") + person->fullName();
    // The id set on the pane wins over the one linked to the person, as in familySearchPersonID().
    // A person Ann Lee with linked id K1 shows as "Ann Lee (K1)" after the pane's name, but as
    // "Ann Lee (K2)" when the pane was given K2.
    const QString attributeID = attributes.value(kFamilySearchPersonID).toString();
    if (!attributeID.isEmpty())
        name += QStringLiteral(" (%1)").arg(attributeID);
    else if (person && !person->value(QStringLiteral("familySearchID")).toString().isEmpty())
        name += QStringLiteral(" (%1)").arg(person->value(QStringLiteral("familySearchID")).toString());
    return name;
}

QVariant FamilySearchPersonComparePane::classDefaultValueForKey(const QString& key) const
{
    // Only the sub-views that exist are offered; those of later work join once they register.
    if (key == QLatin1String("openFunctionPaneNames") || key == QLatin1String("availableFunctionPaneNames")) {
        QStringList registered;
        for (const QString& name : subViewNames())
            if (SubViewClass::classNamed(name))
                registered.append(name);
        return registered;
    }
    if (key == QLatin1String("FamilySearchPersonComparePane_CompareList_layoutGridPath"))
        return QStringLiteral("L;0.75;H");
    if (key == QLatin1String("FamilySearchPersonComparePane_Status_layoutGridPath")
        || key == QLatin1String("FamilySearchPersonComparePane_OtherMatches_layoutGridPath"))
        return QStringLiteral("R");
    return BaseFamilySearchPane::classDefaultValueForKey(key);
}

QWidget* FamilySearchPersonComparePane::buildContentViewInCode()
{
    auto* view = new FunctionPaneContainerView(QRectF(0, 0, 800, 600));
    view->setFunctionPaneController(this);
    // There is no container before this runs, which is why updateAllPanes and compareList test for
    // null.
    m_containerView = view;
    return view;
}

void FamilySearchPersonComparePane::nibDidLoad()
{
    BaseFamilySearchPane::nibDidLoad();
    // The pane is on screen before its request is queued.
    QPointer<FamilySearchPersonComparePane> self(this);
    // Passing this as the context drops the timer if the pane is destroyed within the 10
    // milliseconds; self guards the same case.
    QTimer::singleShot(10, this, [self] {
        if (self)
            self->queryFamilySearchPersonDictionary();
    });
}

Person* FamilySearchPersonComparePane::localPerson() const
{
    const FunctionPaneDescriptionPtr& d = functionPaneDescription();
    return d ? personOfAttributes(d->localFunctionPaneAttributes()) : nullptr;
}

// The pane's own attribute comes first, then the id linked to the local person. The result is
// empty when neither exists, and then nothing is read.
QString FamilySearchPersonComparePane::familySearchPersonID() const
{
    const FunctionPaneDescriptionPtr& d = functionPaneDescription();
    const QString id = d ? d->localFunctionPaneAttributes().value(kFamilySearchPersonID).toString() : QString();
    if (!id.isEmpty())
        return id;
    Person* person = localPerson();
    return person ? person->value(QStringLiteral("familySearchID")).toString() : QString();
}

bool FamilySearchPersonComparePane::isCurrentlyLoading() const
{
    // With no id to compare nothing is read, so nothing is awaited either.
    if (familySearchPersonID().isEmpty())
        return false;
    if (m_readJob || !m_familySearchPersonDictionary)
        return true;
    // Even with the record at hand the pane counts as loading while the compare list has jobs
    // pending. A list that is not there yet adds nothing.
    FamilySearchPersonComparePane_CompareList* list = compareList();
    return list && list->hasPendingJobs();
}

bool FamilySearchPersonComparePane::pinnedPersonIDIsSameAsFamilySearchPersonID() const
{
    Person* person = localPerson();
    const QString own = person ? person->value(QStringLiteral("familySearchID")).toString() : QString();
    const QString compared = familySearchPersonID();
    // Two missing ids must not pass as a match, hence the tests for empty. When the pane has no id
    // of its own, the compared id falls back to the linked one and the result is true for any
    // linked person.
    return !own.isEmpty() && !compared.isEmpty() && own == compared;
}

void FamilySearchPersonComparePane::setLocalPerson(Person* person)
{
    const FunctionPaneDescriptionPtr& d = functionPaneDescription();
    if (!d)
        return;
    // Null removes the entry instead of storing an empty one.
    if (person)
        d->localFunctionPaneAttributes().insert(kLocalPerson, person->variant());
    else
        d->localFunctionPaneAttributes().remove(kLocalPerson);
    Q_EMIT localPersonChanged();
    updateAllPanes();
}

void FamilySearchPersonComparePane::setFamilySearchPersonID(const QString& id)
{
    const FunctionPaneDescriptionPtr& d = functionPaneDescription();
    if (!d)
        return;
    // Clearing the id does not have to leave the pane without one: familySearchPersonID() then
    // falls back to the id linked to the local person.
    if (id.isEmpty())
        d->localFunctionPaneAttributes().remove(kFamilySearchPersonID);
    else
        d->localFunctionPaneAttributes().insert(kFamilySearchPersonID, id);
    // The record belongs to the previous id, so it goes before the signals; otherwise listeners
    // would see the new id with the old record.
    m_familySearchPersonDictionary.reset();
    Q_EMIT familySearchPersonIDChanged();
    Q_EMIT familySearchPersonDictionaryChanged();
    queryFamilySearchPersonDictionary();
    updateAllPanes();
}

void FamilySearchPersonComparePane::queryFamilySearchPersonDictionary()
{
    queryFamilySearchPersonDictionaryIgnoringChache(false);
}

void FamilySearchPersonComparePane::queryFamilySearchPersonDictionaryIgnoringChache(bool ignoreCache)
{
    // The earlier job goes first, so a late answer from it cannot overwrite the new one. The
    // record on show stays until an answer arrives; flushFamilySearchPersonDictionary is what
    // clears it.
    cancelReadJob();
    // Kept in a member because the cached answer arrives later, in
    // familySearchJobDidFoundCacheResponse, which has to know whether to use it.
    m_ignoreCache = ignoreCache;
    const QString id = familySearchPersonID();
    FamilySearchCoordinator* fsCoordinator = coordinator();
    // Without an id a read would fetch the user's own online person, which this pane must never
    // offer to edit as if it were the compared one.
    if (!id.isEmpty() && fsCoordinator) {
        m_readJob = std::make_shared<FamilySearchPersonReadJob>(this);
        m_readJob->setFamilySearchID(id);
        m_readJob->setViewModesToAll();
        // The job is fully set up and already stored in m_readJob before it is queued, so a
        // callback that comes at once finds it to be the current job.
        fsCoordinator->addJobToQueAndStartWhenReady(m_readJob);
    }
    Q_EMIT familySearchPersonDictionaryChanged();
    // Sent even if no job was queued, since cancelling the earlier one may have changed the
    // loading state.
    Q_EMIT isCurrentlyLoadingChanged();
    updateAllPanes();
}

void FamilySearchPersonComparePane::flushFamilySearchPersonDictionary()
{
    // Drops just the pane's copy. A running read goes on and can fill it again, and no new read is
    // started.
    m_familySearchPersonDictionary.reset();
    Q_EMIT familySearchPersonDictionaryChanged();
    Q_EMIT isCurrentlyLoadingChanged();
    updateAllPanes();
}

void FamilySearchPersonComparePane::updateAllPanes()
{
    if (!m_containerView)
        return;
    // A sub-view that is not open or is of another type yields null from the cast and is skipped.
    for (const QString& name : subViewNames())
        if (auto* subView = dynamic_cast<FamilySearchPersonComparePaneSubView*>(m_containerView->functionPaneSubViewControllerWithName(name)))
            subView->update();
}

FamilySearchPersonComparePane_CompareList* FamilySearchPersonComparePane::compareList() const
{
    if (!m_containerView)
        return nullptr;
    return dynamic_cast<FamilySearchPersonComparePane_CompareList*>(
        m_containerView->functionPaneSubViewControllerWithName(QStringLiteral("FamilySearchPersonComparePane_CompareList")));
}

void FamilySearchPersonComparePane::familySearchJobCompleted(BaseFamilySearchJob* job)
{
    if (job != m_readJob.get())
        return;
    // A job that ends without a record leaves the earlier one, such as a cached copy, in place.
    if (m_readJob->personDictionary())
        m_familySearchPersonDictionary = m_readJob->personDictionary();
    // Counts the answers taken in, so a cached answer followed by the final one raises it by two.
    ++m_recordGeneration;
    // Cleared before the signals, so listeners asking isCurrentlyLoading() no longer find a job.
    // This may destroy the job, so the job pointer must not be used from here on.
    m_readJob.reset();
    Q_EMIT familySearchPersonDictionaryChanged();
    Q_EMIT isCurrentlyLoadingChanged();
    updateAllPanes();
}

void FamilySearchPersonComparePane::familySearchJobDidFoundCacheResponse(BaseFamilySearchJob* job)
{
    // A cached record is an interim answer: m_readJob stays set, the pane still counts as loading,
    // and the completed read replaces the record. A query that ignores the cache passes it over.
    if (job != m_readJob.get() || m_ignoreCache || !m_readJob->cachedPersonDictionary())
        return;
    m_familySearchPersonDictionary = m_readJob->cachedPersonDictionary();
    ++m_recordGeneration;
    Q_EMIT familySearchPersonDictionaryChanged();
    updateAllPanes();
}

// A failure leaves any record already shown untouched and does not raise m_recordGeneration.
void FamilySearchPersonComparePane::familySearchJobFailed(BaseFamilySearchJob* job, const std::optional<Error>& error)
{
    if (job != m_readJob.get())
        return;
    // The job stays alive until the sheet has it.
    std::shared_ptr<FamilySearchPersonReadJob> failed = std::move(m_readJob);
    QWidget* window = m_containerView ? m_containerView->window() : nullptr;
    FamilySearchCoordinator::presentErrorSheetForError(error, failed.get(), window);
    Q_EMIT isCurrentlyLoadingChanged();
    updateAllPanes();
}

void FamilySearchPersonComparePane::cancelReadJob()
{
    if (!m_readJob)
        return;
    // Moving the job out empties m_readJob first, so a callback during cancel() no longer matches
    // the current job. The local pointer keeps the job alive until cancel() returns, and the
    // delegate is removed beforehand so the cancellation is not reported to the pane.
    std::shared_ptr<FamilySearchPersonReadJob> job = std::move(m_readJob);
    job->setDelegate(nullptr);
    job->cancel();
}

// Options widget

FloatingWidgetWindowContentView* FamilySearchPersonComparePaneOptionsWidget::createWindowContentView()
{
    return new LookingGlassFloatingWidgetWindowContentView(this);
}

void FamilySearchPersonComparePaneOptionsWidget::customizeWindowContentViewAfterCreation(FloatingWidgetWindowContentView* view)
{
    AlertBoxWidget::customizeWindowContentViewAfterCreation(view);
    // The size exists on the looking glass type alone, so a content view of another kind is left
    // as it is.
    if (auto* glass = dynamic_cast<LookingGlassFloatingWidgetWindowContentView*>(view))
        glass->setLookingGlassSize(50);
}

void FamilySearchPersonComparePaneOptionsWidget::showAtCursorPosition()
{
    const QPointF mouse = fromGlobal(QCursor::pos());
    // The offsets are half the looking glass size of 50 set above, so they should change together
    // with it. A pointer at (200, 100) in widget coordinates gives (175, 125).
    showAtPoint(QPointF(mouse.x() - 25, mouse.y() + 25));
}
