#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QVariant>

#include <QTest>

#include <functional>
#include <ostream>

// Waits, turning the event loop, until `condition` holds; fails the test when it does not within
// `timeoutMs` (QTRY_VERIFY only returns from the test, which then passes).
#define ASSERT_WAIT_FOR(condition, timeoutMs) \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, (timeoutMs))) << "timed out waiting for " #condition
#define EXPECT_WAIT_FOR(condition, timeoutMs) \
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, (timeoutMs))) << "timed out waiting for " #condition

// Readable failure messages for Qt types.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << "QByteArray(" << b.toHex().toStdString() << ')'; }
inline void PrintTo(const QDateTime& d, std::ostream* os) { *os << d.toString(Qt::ISODateWithMs).toStdString(); }
void PrintTo(const QVariant& v, std::ostream* os);

namespace TestSupport {

// Folder of the project's source tree and of the team's shared test data (may not exist).
QString sourceDir();
QString testDataDir();

// The most memory `work` added to the process while it ran, in MiB: the peak resident size is set
// back to the current one first (Linux), so earlier tests count for nothing.
double peakMemoryAddedMiB(const std::function<void()>& work);

// The one wall-clock bound tests use: far beyond what any machine needs, however loaded, for what is
// bounded with it, so that it only tells work without end from slow work. How fast something is,
// is measured in bench/.
constexpr int HangGuardMs = 3 * 60 * 1000;

// Bytes the process read from files, pipes and devices while `work` ran (Linux; -1 elsewhere).
qint64 bytesReadBy(const std::function<void()>& work);

// A clock the test moves by hand.
class MockClock
{
public:
    explicit MockClock(QDateTime start = QDateTime(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC)) : m_now(start) {}
    QDateTime now() const { return m_now; }
    void advanceMs(qint64 ms) { m_now = m_now.addMSecs(ms); }

private:
    QDateTime m_now;
};

// A write-only device that fails once more than `limit` bytes have been written.
class FailDevice : public QIODevice
{
public:
    explicit FailDevice(qint64 limit) : m_limit(limit) {}
    QByteArray written() const { return m_data; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (m_data.size() + len > m_limit)
            return -1;
        m_data.append(data, len);
        return len;
    }

private:
    qint64 m_limit;
    QByteArray m_data;
};

} // namespace TestSupport
