#pragma once

#include "familysearch/FamilySearchConnection.h"
#include "foundation/Error.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BaseFamilySearchJob;
class FamilySearchCoordinator;

// The default receiver of a job's callbacks. A delegate that is a QObject and implements this
// interface hears the three defaults; others set callbacks of their own.
class FamilySearchJobDelegate
{
public:
    virtual ~FamilySearchJobDelegate() = default;
    virtual void familySearchJobCompleted(BaseFamilySearchJob*) {}
    virtual void familySearchJobFailed(BaseFamilySearchJob*, const std::optional<Error>&) {}
    virtual void familySearchJobDidFoundCacheResponse(BaseFamilySearchJob*) {}
};

// One request job of the coordinator's queue. Subclasses override start (call the base first, then
// create their connections and send), cleanup (cancel and drop the connections, then call the base),
// jobTypeIdentifierForContingents and contingentUsage. The queue's lists own the job; the delegate is
// held weakly and never hears anything once it is gone or the job was cancelled.
class BaseFamilySearchJob : public QObject,
                            public FamilySearchConnectionDataDelegate,
                            public std::enable_shared_from_this<BaseFamilySearchJob>
{
    Q_OBJECT
public:
    using Callback = std::function<void(BaseFamilySearchJob*)>;
    using FailCallback = std::function<void(BaseFamilySearchJob*, const std::optional<Error>&)>;

    explicit BaseFamilySearchJob(QObject* delegate = nullptr);
    ~BaseFamilySearchJob() override;

    void setFamilySearchCoordinator(FamilySearchCoordinator* coordinator);
    [[nodiscard]] FamilySearchCoordinator* coordinator() const { return m_coordinator; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    [[nodiscard]] QObject* delegate() const { return m_delegate; }
    void setUserInfo(const QVariant& userInfo) { m_userInfo = userInfo; }
    [[nodiscard]] const QVariant& userInfo() const { return m_userInfo; }
    void setPriority(int priority) { m_priority = priority; }
    [[nodiscard]] int priority() const { return m_priority; }

    // Callbacks; an empty one suppresses that report.
    void setDidFoundResponseInCacheSelector(Callback callback) { m_didFoundResponseInCache = std::move(callback); }
    void setDidCompleteSelector(Callback callback) { m_didComplete = std::move(callback); }
    void setDidFailSelector(FailCallback callback) { m_didFail = std::move(callback); }

    void callDidFoundResponseInCacheSelector();
    void callDidCompleteSelector();
    void callDidFailSelectorWithError(const std::optional<Error>& error);

    // Ends the job: completion callback, cleanup, out of the queue.
    void completed();
    // Ends the job with a failure; a 503 of the service sends it back to the queue instead (silently).
    void failedWithError(const std::optional<Error>& error);
    // A status 503 (the service asks us to slow down) puts the job back into the queue, to start again
    // after a pause; true when it went back. Other errors, or too many pauses: false.
    bool requeueDueToThrottling(const std::optional<Error>& error);
    // Ends the job without any callback.
    void cancel();

    virtual void start();
    virtual void cleanup();
    [[nodiscard]] virtual QString jobTypeIdentifierForContingents() const { return {}; }
    [[nodiscard]] virtual int contingentUsage() const { return 1; }

    // A job whose work is done by sub-jobs in the same queue gives up its running place meanwhile.
    void setWaitingForSubJobs(bool waiting);
    [[nodiscard]] bool isWaitingForSubJobs() const { return m_waitingForSubJobs; }

    // Whether the job has ended (completed, failed or cancelled) and not been started again.
    [[nodiscard]] bool isFinished() const { return m_finished; }

    // 503 answers in a row; reset by any other outcome.
    [[nodiscard]] int throttleCount() const { return m_throttleCount; }

    // A new connection for this job, owned by it (cleanup drops it).
    FamilySearchConnection* newConnection();
    void dropConnections();

    // FamilySearchConnectionDataDelegate: failures end the job.
    void connectionDidFail(FamilySearchConnection* connection, const Error& error) override;

private:
    friend class FamilySearchCoordinator;
    QPointer<FamilySearchCoordinator> m_coordinator;
    QPointer<QObject> m_delegate;
    Callback m_didFoundResponseInCache;
    Callback m_didComplete;
    FailCallback m_didFail;
    QVariant m_userInfo;
    int m_priority = 100;
    bool m_waitingForSubJobs = false;
    int m_throttleCount = 0;
    bool m_finished = false;
    std::vector<std::unique_ptr<FamilySearchConnection>> m_connections;
};
