/*
 * Runs the life of one queued request: start clears the finished flag, subclasses send through
 * connections made here, and the job ends in completion, failure or cancellation. Each ending
 * drops the connections and takes the job off the coordinator's queue, while a 503 answer may send
 * it back to wait instead. m_finished makes a second ending do nothing to the delegate. Ending
 * needs the job to be held by a shared_ptr, because the job keeps itself alive meanwhile.
 */
#include "familysearch/BaseFamilySearchJob.h"

#include "familysearch/FamilySearchCoordinator.h"

namespace {

// Casts across from QObject to the interface, so an object that does not implement it gives null
// and the default callbacks stay silent.
FamilySearchJobDelegate* jobDelegate(QObject* delegate)
{
    return dynamic_cast<FamilySearchJobDelegate*>(delegate);
}

} // namespace

BaseFamilySearchJob::BaseFamilySearchJob(QObject* delegate) : m_delegate(delegate)
{
    // The defaults look the delegate up when they run, so a later setDelegate takes effect without
    // setting them again.
    m_didFoundResponseInCache = [](BaseFamilySearchJob* job) {
        if (auto* d = jobDelegate(job->delegate()))
            d->familySearchJobDidFoundCacheResponse(job);
    };
    m_didComplete = [](BaseFamilySearchJob* job) {
        if (auto* d = jobDelegate(job->delegate()))
            d->familySearchJobCompleted(job);
    };
    m_didFail = [](BaseFamilySearchJob* job, const std::optional<Error>& error) {
        if (auto* d = jobDelegate(job->delegate()))
            d->familySearchJobFailed(job, error);
    };
}

BaseFamilySearchJob::~BaseFamilySearchJob()
{
    // Calls dropConnections directly, since a virtual cleanup would no longer reach a subclass
    // from here.
    dropConnections();
}

void BaseFamilySearchJob::setFamilySearchCoordinator(FamilySearchCoordinator* coordinator)
{
    m_coordinator = coordinator;
}

void BaseFamilySearchJob::callDidFoundResponseInCacheSelector()
{
    // Only this report checks m_finished itself; failedWithError sets the flag before it reports,
    // so the same check there would swallow every failure.
    if (m_delegate && m_didFoundResponseInCache && !m_finished)
        m_didFoundResponseInCache(this);
}

void BaseFamilySearchJob::callDidCompleteSelector()
{
    if (m_delegate && m_didComplete)
        m_didComplete(this);
}

void BaseFamilySearchJob::callDidFailSelectorWithError(const std::optional<Error>& error)
{
    if (m_delegate && m_didFail)
        m_didFail(this, error);
}

void BaseFamilySearchJob::completed()
{
    if (m_finished)
        return;
    const auto keepAlive = shared_from_this(); // the lists may drop their reference below
    m_throttleCount = 0;
    callDidCompleteSelector();
    m_finished = true;
    cleanup();
    if (m_coordinator)
        m_coordinator->removeJob(this);
}

void BaseFamilySearchJob::failedWithError(const std::optional<Error>& error)
{
    if (m_finished)
        return;
    const auto keepAlive = shared_from_this();
    // Comes before the requeue, so a job that starts again later carries no old connections.
    cleanup();
    if (requeueDueToThrottling(error))
        return;
    m_throttleCount = 0;
    m_finished = true;
    callDidFailSelectorWithError(error);
    if (m_coordinator)
        m_coordinator->removeJob(this);
}

bool BaseFamilySearchJob::requeueDueToThrottling(const std::optional<Error>& error)
{
    const bool throttled = error && error->domain() == FamilySearchConnection::ErrorDomain && error->code() == 503;
    if (!throttled || !m_coordinator)
        return false;
    ++m_throttleCount;
    return m_coordinator->resheduleJobDueToThrottling(this);
}

void BaseFamilySearchJob::cancel()
{
    if (m_finished) {
        // A finished job whose later page was asked to wait is back in the queue: it leaves it.
        if (m_coordinator)
            m_coordinator->removeJob(this);
        return;
    }
    const auto keepAlive = shared_from_this();
    m_finished = true;
    cleanup();
    if (m_coordinator)
        m_coordinator->removeJob(this);
}

void BaseFamilySearchJob::start()
{
    m_finished = false;
}

void BaseFamilySearchJob::cleanup()
{
    dropConnections();
}

void BaseFamilySearchJob::setWaitingForSubJobs(bool waiting)
{
    if (m_waitingForSubJobs == waiting)
        return;
    m_waitingForSubJobs = waiting;
    if (m_coordinator)
        m_coordinator->checkQueAndStartJobs();
}

FamilySearchConnection* BaseFamilySearchJob::newConnection()
{
    FamilySearchCoordinator* coordinator = m_coordinator;
    m_connections.push_back(std::make_unique<FamilySearchConnection>(
        coordinator, coordinator, this, coordinator ? coordinator->queryCache() : nullptr));
    return m_connections.back().get();
}

void BaseFamilySearchJob::dropConnections()
{
    // Every connection is cancelled before the first one is released.
    for (auto& connection : m_connections)
        connection->cancelIfActive();
    // A connection may be in the middle of reporting to us; it is deleted once that call returned.
    for (auto& connection : m_connections)
        connection.release()->deleteLater();
    m_connections.clear();
}

void BaseFamilySearchJob::connectionDidFail(FamilySearchConnection*, const Error& error)
{
    failedWithError(error);
}
