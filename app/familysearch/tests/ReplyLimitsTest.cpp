#include "FamilySearchTestSupport.h"
#include "TestSupport.h"

#include "familysearch/FamilySearchQueryCache.h"

#include <QElapsedTimer>
#include <QStringEncoder>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

// Replies no service sends, from a server that means harm: chunked without end, declaring
// entities in other encodings, or too large to read before a cancel.
class ReplyLimitsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_service.start());
        m_coordinator = std::make_unique<FamilySearchCoordinator>(nullptr, seamsFor(m_service.baseURL()));
    }

    std::shared_ptr<RawRequestJob> start(const QString& function, const QByteArray& body = {}, RecordingDelegate* delegate = nullptr)
    {
        auto job = std::make_shared<RawRequestJob>(delegate ? delegate : &m_delegate);
        job->function = function;
        job->wantsCache = false;
        if (!body.isNull())
            job->body = body;
        m_coordinator->addJobToQueAndStartWhenReady(job);
        return job;
    }

    FakeFamilySearchService m_service;
    std::unique_ptr<FamilySearchCoordinator> m_coordinator;
    RecordingDelegate m_delegate;
};

// A gigabyte in chunks, to a read and to a write: both stop at the cap, and the server is read
// little further than that.
TEST_F(ReplyLimitsTest, AnEndlessChunkedReplyStopsAtTheCap)
{
    TestSupport::HttpReply endless;
    endless.headers.append({QByteArray("Content-Type"), QByteArray("application/xml")});
    endless.body = "<familytree statusCode=\"200\"><persons>";
    endless.streamBytes = qint64(1) << 30;
    endless.streamPattern = "<person id=\"KWQS-BBQ\"><name>Anna</name></person>";
    m_service.server().route("*", QStringLiteral("/familytree/v2/person/BIG"), endless);
    for (const QByteArray& body : {QByteArray(), QByteArray("<familytree/>")}) {
        const qint64 before = m_service.server().streamedBytes();
        m_delegate.calls.clear();
        start(QStringLiteral("familytree/v2/person/BIG"), body);
        ASSERT_TRUE(m_delegate.waitFor(1, TestSupport::HangGuardMs)) << body.constData();
        ASSERT_EQ(m_delegate.calls, QStringList{QStringLiteral("failed")});
        ASSERT_TRUE(m_delegate.lastError);
        EXPECT_EQ(m_delegate.lastError->code(), FamilySearchConnection::ReplyTooLargeError);
        const qint64 sent = m_service.server().streamedBytes() - before;
        EXPECT_GT(sent, FamilySearchConnection::MaximumReplySize);
        EXPECT_LT(sent, 3 * FamilySearchConnection::MaximumReplySize) << body.constData();
    }
}

// A reply whose bytes come one at a time, each before the wait for the next one ends, is given up
// once it took the time-out plus its size at the slowest rate; one that trickles in sooner is read.
TEST_F(ReplyLimitsTest, ATricklingReplyEndsWithinItsDeadline)
{
    FamilySearchCoordinatorSeams seams = seamsFor(m_service.baseURL());
    seams.requestTimeoutMs = 500;
    m_coordinator = std::make_unique<FamilySearchCoordinator>(nullptr, seams);
    TestSupport::HttpReply slow;
    slow.status = 200;
    slow.headers.append({QByteArray("Content-Type"), QByteArray("application/xml")});
    slow.body = "<familytree statusCode=\"200\"><persons>" + QByteArray(4000, ' ') + "</persons></familytree>";
    slow.trickleMs = 100; // 400 s for the whole reply, a byte well within each 0.5 s wait
    m_service.server().route("GET", QStringLiteral("/familytree/v2/person/SLOW"), slow);
    TestSupport::HttpReply quick = slow;
    quick.body = "<familytree statusCode=\"200\"/>";
    quick.trickleMs = 5;
    m_service.server().route("GET", QStringLiteral("/familytree/v2/person/QUICK"), quick);

    start(QStringLiteral("familytree/v2/person/SLOW"));
    // Its deadline is about 0.6 s; reading it whole would take 400 s.
    ASSERT_TRUE(m_delegate.waitFor(1, TestSupport::HangGuardMs));
    ASSERT_EQ(m_delegate.calls, QStringList{QStringLiteral("failed")});
    EXPECT_EQ(m_delegate.lastError->domain(), FamilySearchConnection::TransportErrorDomain);
    EXPECT_EQ(m_delegate.lastError->code(), QNetworkReply::TimeoutError);

    // One that trickles in within its deadline is read; the deadline is set far beyond what a busy
    // machine takes for it.
    m_delegate.calls.clear();
    seams.requestTimeoutMs = 60000;
    m_coordinator = std::make_unique<FamilySearchCoordinator>(nullptr, seams);
    start(QStringLiteral("familytree/v2/person/QUICK"));
    ASSERT_TRUE(m_delegate.waitFor(1, TestSupport::HangGuardMs));
    EXPECT_EQ(m_delegate.calls, QStringList{QStringLiteral("completed")});
}

// Entities declared in UTF-16 used to pass a filter of UTF-8 bytes and grow without limit.
TEST_F(ReplyLimitsTest, AnEntityReplyInUtf16IsAFailure)
{
    QString hostile = QStringLiteral("<!DOCTYPE familytree [<!ENTITY a \"") + QString(64 * 1024, QLatin1Char('x'))
                      + QStringLiteral("\">]><familytree statusCode=\"200\" statusMessage=\"");
    for (int i = 0; i < 1000; ++i)
        hostile += QStringLiteral("&a;");
    hostile += QStringLiteral("\"/>");
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    m_service.server().route("GET", QStringLiteral("/familytree/v2/person/ENT"),
                             TestSupport::HttpReply::text(200, encoder.encode(hostile), "application/xml"));
    start(QStringLiteral("familytree/v2/person/ENT"));
    ASSERT_TRUE(m_delegate.waitFor(1));
    ASSERT_EQ(m_delegate.calls, QStringList{QStringLiteral("failed")});
    EXPECT_EQ(m_delegate.lastError->code(), FamilySearchConnection::ReplyNotXMLError);
}

// With one worker thread, a cancelled parse must give the thread back at once: the next reply is
// read long before the first parse could have ended on its own.
TEST_F(ReplyLimitsTest, CancellingAParseFreesItsWorker)
{
    QByteArray large = "<familytree statusCode=\"200\"><persons>";
    while (large.size() < 15 * 1024 * 1024)
        large += "<person id=\"KWQS-BBQ\"><name><part>Anna</part><part>Berg</part></name></person>";
    large += "</persons></familytree>";
    QElapsedTimer whole;
    whole.start();
    ASSERT_TRUE(XmlDocument::fromData(large));
    const qint64 parseMs = whole.elapsed();

    m_service.server().route("GET", QStringLiteral("/familytree/v2/person/LARGE"),
                             TestSupport::HttpReply::text(200, large, "application/xml"));
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    auto job = start(QStringLiteral("familytree/v2/person/LARGE"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pool->activeThreadCount() > 0; }, TestSupport::HangGuardMs)) << "the parse never started";
    QElapsedTimer sinceCancel;
    sinceCancel.start();
    job->cancel();
    RecordingDelegate next;
    start(QStringLiteral("familytree/v2/person/KWQS-BBQ"), {}, &next);
    EXPECT_TRUE(next.waitFor(1, TestSupport::HangGuardMs));
    const qint64 nextMs = sinceCancel.elapsed();
    pool->setMaxThreadCount(threads);
    EXPECT_TRUE(m_delegate.calls.isEmpty());
    EXPECT_EQ(next.calls, QStringList{QStringLiteral("completed")});
    EXPECT_LT(nextMs, parseMs) << "the cancelled parse held the only worker to its end";
}

std::shared_ptr<const XmlDocument> persons(int count)
{
    QByteArray data = "<familytree statusCode=\"200\"><persons>";
    for (int i = 0; i < count; ++i)
        data += "<person id=\"P" + QByteArray::number(i) + "\"><name>Anna</name></person>";
    return XmlDocument::fromData(data + "</persons></familytree>");
}

// The cache holds parsed documents, so it counts their size, not the size of the replies.
TEST(QueryCacheTest, TheBoundCountsParsedDocuments)
{
    const auto doc = persons(2000);
    ASSERT_TRUE(doc);
    FamilySearchQueryCache cache(3 * doc->memoryUsage());
    for (int i = 0; i < 10; ++i)
        cache.setDocument(doc, QStringLiteral("u%1").arg(i));
    EXPECT_LE(cache.totalBytes(), cache.maximumBytes());
    EXPECT_GE(cache.totalBytes(), 2 * doc->memoryUsage());
    EXPECT_FALSE(cache.contains(QStringLiteral("u0")));
    EXPECT_TRUE(cache.contains(QStringLiteral("u9")));
    EXPECT_EQ(cache.cachedDocumentForURLString(QStringLiteral("u9")), doc);

    // A document larger than the whole bound is not kept, and leaves no older answer behind.
    const auto huge = persons(8000);
    ASSERT_GT(huge->memoryUsage(), cache.maximumBytes());
    cache.setDocument(huge, QStringLiteral("u9"));
    EXPECT_FALSE(cache.contains(QStringLiteral("u9")));
    cache.setDocument({}, QStringLiteral("u8"));
    EXPECT_FALSE(cache.contains(QStringLiteral("u8")));
}

} // namespace
