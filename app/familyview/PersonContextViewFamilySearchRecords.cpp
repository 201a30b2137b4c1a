/*
 * Collects the person ids that cards ask for into one batch read and keeps the answers for the
 * next rebuild. A request joins a waiting list and restarts a short timer; when it fires, the list
 * becomes a job for the coordinator; when the job completes, its records enter the cache and the
 * view regenerates. The list is emptied only on completion, so ids of a cancelled batch go out
 * again with the next one.
 */
#include "familyview/PersonContextViewFamilySearchRecords.h"

#include "familyview/PersonContextView.h"

#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchPersonReadJobs.h"

#include <QTimer>

PersonContextViewFamilySearchRecords::PersonContextViewFamilySearchRecords(FamilySearchCoordinator* coordinator,
                                                                           PersonContextView* view)
    : m_coordinator(coordinator), m_personContextView(view)
{
    if (coordinator) {
        // A new login may answer what the old session could not.
        connect(coordinator, &FamilySearchCoordinator::isLoggedInChanged, this, [this](bool loggedIn) {
            if (loggedIn)
                m_unavailable.clear();
        });
    }
}

PersonContextViewFamilySearchRecords::~PersonContextViewFamilySearchRecords()
{
    cancelBatch();
    invalidateQueryTimer();
}

bool PersonContextViewFamilySearchRecords::isLoggedIn() const
{
    return m_coordinator && m_coordinator->isLoggedIn();
}

FamilySearchCoordinator* PersonContextViewFamilySearchRecords::coordinator() const
{
    return m_coordinator.data();
}

QVariantMap PersonContextViewFamilySearchRecords::personDictionaryForID(const QString& identifier) const
{
    return m_recievedDictionaries.value(identifier);
}

bool PersonContextViewFamilySearchRecords::isPersonIDUnavailable(const QString& identifier) const
{
    return m_unavailable.contains(identifier);
}

// Children are read as "all" in both cases; only families and parents follow the flag.
QVariantMap PersonContextViewFamilySearchRecords::viewModes(bool fullRecords)
{
    const QString some = fullRecords ? QStringLiteral("all") : QStringLiteral("summary");
    return {{QStringLiteral("families"), some}, {QStringLiteral("children"), QStringLiteral("all")}, {QStringLiteral("parents"), some}};
}

void PersonContextViewFamilySearchRecords::queryFamilySearchForInfoForPersonID(const QString& identifier)
{
    if (identifier.isEmpty() || !isLoggedIn())
        return;
    // Ids already answered stop here. A completed batch rebuilds the view and cards then ask anew,
    // so without this test reads and rebuilds would drive each other.
    if (m_recievedDictionaries.contains(identifier) || m_unavailable.contains(identifier))
        return;
    m_personIDsToQuery.append(identifier);
    restartQueryTimer();
}

void PersonContextViewFamilySearchRecords::setQueryFullPersonRecords(bool full)
{
    m_queryFullRecords = full;
    // Records cached under the other setting would satisfy the lookup and block a new read.
    // Nothing is requested here; cards have to ask again.
    flushCache();
}

void PersonContextViewFamilySearchRecords::flushCache()
{
    m_recievedDictionaries.clear();
    m_unavailable.clear();
}

void PersonContextViewFamilySearchRecords::removeCurrentQuery()
{
    invalidateQueryTimer();
    cancelBatch();
}

void PersonContextViewFamilySearchRecords::restartQueryTimer()
{
    // Starting over with each request pushes the read back: requests at 0, 4 and 8 ms lead to one
    // read at about 18 ms.
    invalidateQueryTimer();
    m_queryTimer = new QTimer(this);
    m_queryTimer->setSingleShot(true);
    m_queryTimer->setInterval(10);
    connect(m_queryTimer, &QTimer::timeout, this, &PersonContextViewFamilySearchRecords::queryTimerFired);
    m_queryTimer->start();
}

void PersonContextViewFamilySearchRecords::invalidateQueryTimer()
{
    delete m_queryTimer;
    m_queryTimer = nullptr;
}

void PersonContextViewFamilySearchRecords::cancelBatch()
{
    if (!m_batchReadJob)
        return;
    // The member is emptied before cancel() runs, while the local pointer keeps the job alive.
    // With both callbacks cleared first, a dropped job does not report back here.
    const std::shared_ptr<FamilySearchPersonBatchReadJob> job = std::move(m_batchReadJob);
    job->setDidCompleteSelector({});
    job->setDidFailSelector({});
    job->cancel();
}

void PersonContextViewFamilySearchRecords::queryTimerFired()
{
    cancelBatch();
    // This runs inside the timer's own timeout signal, so the timer is deleted later rather than
    // at once. The null pointer also makes isQueryPending() false.
    if (m_queryTimer) {
        m_queryTimer->deleteLater();
        m_queryTimer = nullptr;
    }
    if (m_personIDsToQuery.isEmpty() || !m_coordinator)
        return;
    auto job = std::make_shared<FamilySearchPersonBatchReadJob>(this);
    job->setViewModes(viewModes(m_queryFullRecords));
    for (const QString& identifier : std::as_const(m_personIDsToQuery))
        job->addRefIDToQuery(identifier);
    // The job can outlive this object, so the callback checks a guarded pointer instead of
    // capturing this.
    QPointer<PersonContextViewFamilySearchRecords> self(this);
    job->setDidCompleteSelector([self](BaseFamilySearchJob* done) {
        if (self)
            self->familySearchJobCompleted(done);
    });
    m_batchReadJob = job;
    ++m_batchesStarted;
    m_coordinator->addJobToQueAndStartWhenReady(job);
}

void PersonContextViewFamilySearchRecords::familySearchJobCompleted(BaseFamilySearchJob* job)
{
    auto* batch = dynamic_cast<FamilySearchPersonBatchReadJob*>(job);
    if (!batch)
        return;
    for (const QVariantMap& record : batch->personDictionaries()) {
        const QString identifier = record.value(QStringLiteral("id")).toString();
        if (!identifier.isEmpty())
            m_recievedDictionaries.insert(identifier, record);
    }
    // What a completed read did not return would be asked for after every rebuild, for ever.
    for (const QString& identifier : batch->refIDs())
        if (!m_recievedDictionaries.contains(identifier))
            m_unavailable.insert(identifier);
    // Must come before regenerate(), since rebuilt cards may add new ids to the list straight
    // away.
    m_personIDsToQuery.clear();
    if (m_batchReadJob.get() == batch)
        m_batchReadJob.reset();
    if (m_personContextView)
        m_personContextView->regenerate();
}
