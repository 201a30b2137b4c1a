#include "FamilySearchTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A job that only records its start; the test ends it.
class StubJob : public BaseFamilySearchJob
{
public:
    QString name;
    QStringList* starts = nullptr;
    std::optional<Error> failInStart;
    bool failWithNothing = false;
    QString type = QStringLiteral("read");
    int usage = 1;

    StubJob(QObject* delegate, QString jobName, QStringList* log) : BaseFamilySearchJob(delegate), name(std::move(jobName)), starts(log) {}
    void start() override
    {
        BaseFamilySearchJob::start();
        if (starts)
            starts->append(name);
        if (failInStart || failWithNothing)
            failedWithError(failInStart);
    }
    QString jobTypeIdentifierForContingents() const override { return type; }
    int contingentUsage() const override { return usage; }
};

class QueueTest : public ::testing::Test
{
protected:
    QueueTest()
    {
        m_now = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
        FamilySearchCoordinatorSeams seams = seamsFor(QStringLiteral("https://api.example.org"));
        seams.clock = [this] { return m_now; };
        seams.singleShot = [this](int ms, QObject*, std::function<void()> action) {
            m_delays.append(ms);
            m_timers.append(std::move(action));
        };
        m_coordinator = std::make_unique<FamilySearchCoordinator>(nullptr, seams);
    }
    std::shared_ptr<StubJob> job(const QString& name, int priority = 100)
    {
        auto j = std::make_shared<StubJob>(&m_delegate, name, &m_starts);
        j->setPriority(priority);
        return j;
    }
    void fireTimers()
    {
        const auto timers = m_timers;
        m_timers.clear();
        for (const auto& t : timers)
            t();
    }

    QDateTime m_now;
    QList<int> m_delays;
    QList<std::function<void()>> m_timers;
    QStringList m_starts;
    RecordingDelegate m_delegate;
    std::unique_ptr<FamilySearchCoordinator> m_coordinator;
};

TEST_F(QueueTest, ThreeRunInOrderAndTheFourthWaits)
{
    auto a = job(QStringLiteral("a")), b = job(QStringLiteral("b")), c = job(QStringLiteral("c")), d = job(QStringLiteral("d"));
    for (const auto& j : {a, b, c, d})
        m_coordinator->addJobToQueAndStartWhenReady(j);
    EXPECT_EQ(m_starts, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(m_coordinator->waitingJobs(), QList<BaseFamilySearchJob*>({d.get()}));
    b->completed();
    EXPECT_EQ(m_starts.last(), QStringLiteral("d"));
    EXPECT_EQ(m_delegate.calls, QStringList({QStringLiteral("completed")}));
}

TEST_F(QueueTest, PriorityOvertakesLowerButNotEqual)
{
    for (const QString& n : {QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3")})
        m_coordinator->addJobToQueAndStartWhenReady(job(n));
    auto low1 = job(QStringLiteral("low1"), 0), low2 = job(QStringLiteral("low2"), 0);
    auto high1 = job(QStringLiteral("high1")), high2 = job(QStringLiteral("high2"));
    m_coordinator->addJobToQueAndStartWhenReady(low1);
    m_coordinator->addJobToQueAndStartWhenReady(high1);
    m_coordinator->addJobToQueAndStartWhenReady(low2);
    m_coordinator->addJobToQueAndStartWhenReady(high2);
    EXPECT_EQ(m_coordinator->waitingJobs(),
              QList<BaseFamilySearchJob*>({high1.get(), high2.get(), low1.get(), low2.get()}));
}

TEST_F(QueueTest, FailureInsideStartReportsAndIsNotCharged)
{
    auto first = job(QStringLiteral("first"));
    first->failInStart = Error(QStringLiteral("X"), 7, QStringLiteral("no ids"));
    auto second = job(QStringLiteral("second"));
    m_coordinator->addJobToQueAndStartWhenReady(first);
    EXPECT_EQ(m_delegate.calls, QStringList({QStringLiteral("failed")}));
    EXPECT_EQ(m_coordinator->availableContingentsForJobType(QStringLiteral("read")), 20);
    m_coordinator->addJobToQueAndStartWhenReady(second);
    EXPECT_EQ(m_coordinator->runningJobs(), QList<BaseFamilySearchJob*>({second.get()}));
    EXPECT_EQ(m_coordinator->availableContingentsForJobType(QStringLiteral("read")), 19);
}

TEST_F(QueueTest, ThrottledJobsBackOffAndFailAfterFive)
{
    const Error throttled(FamilySearchConnection::ErrorDomain, 503, QStringLiteral("Throttled"));
    auto j = job(QStringLiteral("j"));
    m_coordinator->addJobToQueAndStartWhenReady(j);
    for (int attempt = 1; attempt <= 4; ++attempt) {
        j->failedWithError(throttled);
        EXPECT_TRUE(m_delegate.calls.isEmpty()) << attempt; // silent
        EXPECT_TRUE(m_coordinator->runningJobs().isEmpty());
        EXPECT_EQ(m_coordinator->throttledJobs().size(), 1);
        fireTimers();
        EXPECT_EQ(m_coordinator->runningJobs(), QList<BaseFamilySearchJob*>({j.get()}));
    }
    EXPECT_EQ(m_delays, QList<int>({1000, 2000, 4000, 8000}));
    EXPECT_EQ(m_starts.size(), 5);
    EXPECT_EQ(m_coordinator->availableContingentsForJobType(QStringLiteral("read")), 15); // every start charged
    j->failedWithError(throttled);
    ASSERT_EQ(m_delegate.calls, QStringList({QStringLiteral("failed")}));
    EXPECT_EQ(m_delegate.lastError->code(), 503);
    EXPECT_TRUE(m_coordinator->runningJobs().isEmpty());
    EXPECT_TRUE(m_coordinator->throttledJobs().isEmpty());
}

TEST_F(QueueTest, CancelledJobsReportNothing)
{
    for (const QString& n : {QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3")})
        m_coordinator->addJobToQueAndStartWhenReady(job(n));
    auto waiting = job(QStringLiteral("waiting"));
    m_coordinator->addJobToQueAndStartWhenReady(waiting);
    waiting->cancel();
    EXPECT_TRUE(m_coordinator->waitingJobs().isEmpty());
    EXPECT_TRUE(m_delegate.calls.isEmpty());
    // A throttled job cancelled while it waits never comes back.
    auto running = std::static_pointer_cast<StubJob>(m_coordinator->runningJobs().first()->shared_from_this());
    running->failedWithError(Error(FamilySearchConnection::ErrorDomain, 503));
    running->cancel();
    fireTimers();
    EXPECT_EQ(m_coordinator->runningJobs().size(), 2);
    EXPECT_TRUE(m_delegate.calls.isEmpty());
}

TEST_F(QueueTest, JobsWaitingForSubJobsBlockNothing)
{
    QList<std::shared_ptr<StubJob>> parents;
    for (int i = 0; i < 3; ++i) {
        parents.append(job(QStringLiteral("parent%1").arg(i)));
        m_coordinator->addJobToQueAndStartWhenReady(parents.last());
    }
    auto sub = job(QStringLiteral("sub"));
    m_coordinator->addJobToQueAndStartWhenReady(sub);
    EXPECT_EQ(m_coordinator->waitingJobs().size(), 1);
    for (const auto& p : parents)
        p->setWaitingForSubJobs(true);
    EXPECT_TRUE(m_coordinator->waitingJobs().isEmpty());
    EXPECT_EQ(m_starts.last(), QStringLiteral("sub"));
}

TEST_F(QueueTest, BudgetsPerMinute)
{
    EXPECT_EQ(m_coordinator->availableContingentsForJobType(QStringLiteral("read")), 20);
    EXPECT_EQ(m_coordinator->availableContingentsForJobType(QStringLiteral("match")), 6);
    EXPECT_EQ(m_coordinator->availableContingentsForJobType(QStringLiteral("update")), 100);

    auto first = job(QStringLiteral("first"));
    m_coordinator->handleContingentsForJob(first.get()); // at 10:00:00
    m_now = m_now.addSecs(10);
    for (int i = 0; i < 19; ++i)
        m_coordinator->handleContingentsForJob(first.get());
    EXPECT_EQ(m_coordinator->availableContingentsForJobType(QStringLiteral("read")), 0);
    m_now = m_now.addSecs(50); // the first record is exactly 60 s old: it still counts
    EXPECT_EQ(m_coordinator->availableContingentsForJobType(QStringLiteral("read")), 0);
    m_now = m_now.addMSecs(1);
    EXPECT_EQ(m_coordinator->availableContingentsForJobType(QStringLiteral("read")), 1);
    m_now = m_now.addSecs(60);
    EXPECT_EQ(m_coordinator->availableContingentsForJobType(QStringLiteral("read")), 20);

    auto untyped = job(QStringLiteral("untyped"));
    untyped->type.clear();
    m_coordinator->handleContingentsForJob(untyped.get());
    auto batch = job(QStringLiteral("batch"));
    batch->type = QStringLiteral("match");
    batch->usage = 4;
    m_coordinator->handleContingentsForJob(batch.get());
    EXPECT_EQ(m_coordinator->availableContingentsForJobType(QStringLiteral("match")), 2);
}

TEST_F(QueueTest, SuppressedAndRenamedCallbacks)
{
    auto quiet = job(QStringLiteral("quiet"));
    quiet->setDidCompleteSelector(nullptr);
    m_coordinator->addJobToQueAndStartWhenReady(quiet);
    quiet->completed();
    EXPECT_TRUE(m_delegate.calls.isEmpty());

    QStringList own;
    auto renamed = job(QStringLiteral("renamed"));
    renamed->setDidFailSelector([&own](BaseFamilySearchJob*, const std::optional<Error>& e) {
        own.append(e ? QStringLiteral("error") : QStringLiteral("refused"));
    });
    renamed->failWithNothing = true;
    m_coordinator->addJobToQueAndStartWhenReady(renamed);
    EXPECT_EQ(own, QStringList({QStringLiteral("refused")}));
    EXPECT_TRUE(m_delegate.calls.isEmpty());
}

} // namespace
