/*
 * Checks small runtime helpers: a thread object that runs one operation, a pool counter that
 * drains in steps, a byte-count formatter, facts about the machine and the look-up of resources in
 * bundles. The thread tests learn the outcome through locals the worker writes to, so those locals
 * must outlive it. The device tests run against the real machine, where only loose checks are
 * possible, and against a temporary directory used as the system root, where exact values can be
 * expected. The thread creator and the system root are set through static setters, so their tests
 * set them again at the end.
 */
#include "VTAutoreleasePoolManager.h"
#include "VTBundlesHelper.h"
#include "VTDevice.h"
#include "VTFileSizeTransformer.h"
#include "VTThread.h"

#include "foundation/Paths.h"

#include <AsAnotherUser.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <TestSupport.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>

namespace {

// Target object for the member-function form of the thread start. The plain field is written
// before the atomic counter, and the test reads both only after join().
struct Counter
{
    std::atomic<int> calls{0};
    int lastArgument = 0;
    void add(int* value)
    {
        lastArgument = *value;
        ++calls;
    }
};

TEST(ThreadTest, RunsItsOperationAndJoins)
{
    Counter counter;
    int argument = 42;
    // The worker gets the address of a local, so the local has to stay in scope until join()
    // returns.
    auto thread = VTThread::startNewThreadSelector(&Counter::add, &counter, &argument);
    thread->join();
    EXPECT_EQ(counter.calls.load(), 1);
    EXPECT_EQ(counter.lastArgument, 42);
    EXPECT_FALSE(thread->isRunning());
    thread->join(); // a second join is harmless

    // No target: runs nothing and ends not running.
    auto idle = VTThread::startNewThreadSelector(&Counter::add, static_cast<Counter*>(nullptr), &argument);
    idle->join();
    EXPECT_FALSE(idle->isRunning());
    EXPECT_EQ(counter.calls.load(), 1);
}

TEST(ThreadTest, KeepsItselfAliveWhileRunning)
{
    // The worker blocks on this promise, so it is certain to be still running when the test drops
    // its own reference.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::weak_ptr<VTThread> weak;
    {
        auto thread = VTThread::startNewThreadSelector([released, &finished] {
            released.wait();
            finished.set_value();
        });
        weak = thread;
        EXPECT_TRUE(thread->isRunning());
    }
    EXPECT_FALSE(weak.expired()) << "the worker holds the object";
    release.set_value();
    done.wait();
    // The operation fulfils its promise before the worker gives up its reference, so expiry can
    // come slightly later than done.wait(). The loop polls for up to 200 * 5 ms, about one second,
    // and stops as soon as the object is gone.
    for (int i = 0; i < 200 && !weak.expired(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(weak.expired()) << "the worker let go when it finished";
}

TEST(ThreadTest, SurvivesAFailedStart)
{
    // pthread_create reports failure through its return value, so returning EAGAIN imitates a
    // system that is out of threads. The operation must then not run, and join() must return
    // although there is no thread to wait for.
    VTThread::setThreadCreatorForTesting([](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; });
    bool ran = false;
    std::weak_ptr<VTThread> weak;
    {
        auto thread = VTThread::initWithSelector([&ran] { ran = true; });
        weak = thread;
        EXPECT_FALSE(thread->start());
        EXPECT_FALSE(thread->isRunning());
        thread->join();
        thread->join();
    }
    // The replacement creator is set through a static function and would outlast this test, so it
    // is taken out before the results are checked.
    VTThread::setThreadCreatorForTesting(nullptr);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(weak.expired()) << "no reference left behind";
}

TEST(AutoreleasePoolManagerTest, DrainsEveryThresholdUnits)
{
    std::vector<int> drainedAt;
    // Declared before the manager because the callback still reads it while the manager is being
    // destroyed.
    int unit = 0;
    {
        VTAutoreleasePoolManager manager(3, [&] { drainedAt.push_back(unit); });
        // With a threshold of 3, ten units drain at 3, 6 and 9. The tenth is left over, which
        // gives a drain count of 3 and a current threshold of 1.
        for (unit = 1; unit <= 10; ++unit)
            manager.increaseCurrentThreshold();
        EXPECT_EQ(manager.drainCount(), 3);
        EXPECT_EQ(manager.currentThreshold(), 1);
        // Marks the drain made by the destructor, so it can be told apart from those made inside
        // the loop.
        unit = -1;
    }
    EXPECT_EQ(drainedAt, (std::vector<int>{3, 6, 9, -1})) << "and the last pool on destruction";
}

TEST(FileSizeTransformerTest, Texts)
{
    struct Row
    {
        quint64 bytes;
        const char* text;
    };
    // Units step by 1000, not 1024. The unit is chosen before rounding: 999999 bytes are 999.999
    // kB, which rounds to "1000.0 kB" and does not move up to MB. Plain bytes carry no decimal.
    const Row rows[] = {{0, "0 B"},           {999, "999 B"},           {1000, "1.0 kB"},
                        {999999, "1000.0 kB"}, {1500000, "1.5 MB"},      {2500000000ULL, "2.5 GB"},
                        {1000000000000ULL, "1.0 TB"}, {123456789012345ULL, "123.5 TB"}};
    for (const Row& row : rows)
        EXPECT_EQ(VTFileSizeTransformer::bytesToInformationString(row.bytes), QString::fromLatin1(row.text)) << row.bytes;

    const VTFileSizeTransformer transformer;
    EXPECT_EQ(transformer.transformedValue(QVariant(2048)), QStringLiteral("2.0 kB"));
    EXPECT_EQ(transformer.transformedValue(QVariant(quint64(1500000))), QStringLiteral("1.5 MB"));
    // A string of digits is not parsed as a number. It gives the same "0 kB" as an invalid
    // variant, which differs from the "0 B" of a real zero.
    EXPECT_EQ(transformer.transformedValue(QVariant(QStringLiteral("2048"))), QStringLiteral("0 kB"));
    EXPECT_EQ(transformer.transformedValue(QVariant()), QStringLiteral("0 kB"));
    EXPECT_FALSE(VTFileSizeTransformer::allowsReverseTransformation());
}

TEST(DeviceTest, FactsOfThisMachine)
{
    const QString id = VTDevice::getDeviceID();
    EXPECT_FALSE(QUuid::fromString(id).isNull()) << id.toStdString();
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(VTDevice::getDeviceID(), id);
    EXPECT_GT(VTDevice::getSizeOfRAMInMB(), 0);
    // -1 is the answer when no clock speed can be found, so it has to be accepted on machines that
    // don't report one.
    const double mhz = VTDevice::getCPUSpeedInMhz();
    EXPECT_TRUE(mhz > 0 || mhz == -1) << mhz;
    EXPECT_FALSE(VTDevice::getDeviceTypeIdentifier().isEmpty());
    EXPECT_FALSE(VTDevice::getDeviceName().isEmpty());

    Error error;
    EXPECT_GT(VTDevice::getFreeSpaceForVolumeWithPath(QDir::tempPath(), &error), 0u);
    EXPECT_TRUE(error.isNull());
    // Zero is also what a full volume would give, so the error object is what tells a failure from
    // a true result.
    EXPECT_EQ(VTDevice::getFreeSpaceForVolumeWithPath(QStringLiteral("/no/such/volume/anywhere"), &error), 0u);
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("/no/such/volume/anywhere")));
}

// Points the device queries at an empty temporary directory, so a test sees only the system files
// it writes itself. TearDown() also runs when the assertion in SetUp() fails, so the root set here
// does not reach later tests.
class FakeSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        VTDevice::setSystemRootForTesting(m_root.path());
    }
    void TearDown() override { VTDevice::setSystemRootForTesting(QString()); }
    // Takes an absolute path and places it below the fake root, creating the folders on the way.
    // The file is closed when the local QFile goes out of scope, so the content is on disk before
    // the next query reads it.
    void write(const QString& path, const QByteArray& content)
    {
        const QString full = m_root.path() + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QTemporaryDir m_root;
};

TEST_F(FakeSystemTest, ReadsTheSystemFiles)
{
    // 8388608 kB / 1024 gives the 8192 MB expected below.
    write(QStringLiteral("/proc/meminfo"), "MemTotal:        8388608 kB\nMemFree:  1 kB\n");
    // The fraction is cut off, not rounded: 2600.912 becomes 2600, where rounding would give 2601.
    write(QStringLiteral("/proc/cpuinfo"), "processor\t: 0\ncpu MHz\t\t: 2600.912\n");
    write(QStringLiteral("/sys/class/dmi/id/product_name"), "ThinkPad X1 Carbon\n");
    write(QStringLiteral("/etc/machine-info"), "PRETTY_HOSTNAME=\"Anna's Laptop\"\n");
    write(QStringLiteral("/etc/machine-id"), "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    EXPECT_EQ(VTDevice::getSizeOfRAMInMB(), 8192);
    EXPECT_EQ(VTDevice::getCPUSpeedInMhz(), 2600);
    EXPECT_EQ(VTDevice::getDeviceTypeIdentifier(), QStringLiteral("ThinkPad X1 Carbon"));
    EXPECT_EQ(VTDevice::getDeviceName(), QStringLiteral("Anna's Laptop"));
    const QString id = VTDevice::getDeviceID();
    EXPECT_EQ(id, VTDevice::getDeviceID()) << "stable";
    // Dashes are removed first, because a UUID's grouping could otherwise hide a copied run of
    // digits. The search text is in capitals because the identifier is.
    EXPECT_FALSE(QString(id).remove(QLatin1Char('-')).contains(QStringLiteral("3D1219C7"))) << "the machine ID is not handed out";

    // The nominal clock of cpufreq wins over /proc/cpuinfo.
    write(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/base_frequency"), "3400000\n");
    EXPECT_EQ(VTDevice::getCPUSpeedInMhz(), 3400);
}

TEST_F(FakeSystemTest, FallbacksInABareContainer)
{
    write(QStringLiteral("/etc/hostname"), "box\n");
    // With no meminfo or cpuinfo below the root, both numbers are reported as -1 rather than 0.
    EXPECT_EQ(VTDevice::getSizeOfRAMInMB(), -1);
    EXPECT_EQ(VTDevice::getCPUSpeedInMhz(), -1);
    EXPECT_FALSE(VTDevice::getDeviceTypeIdentifier().isEmpty());
    EXPECT_EQ(VTDevice::getDeviceName(), QStringLiteral("box"));
    // Without a machine ID a generated identifier is kept in the application support folder.
    const QString id = VTDevice::getDeviceID();
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    EXPECT_EQ(VTDevice::getDeviceID(), id);
    EXPECT_TRUE(QFile::exists(QDir(Paths::applicationSupportFolder()).filePath(QStringLiteral("DeviceID"))));
}

// A link planted where the identifier is kept is replaced by the file; what it led to keeps its bytes.
TEST_F(FakeSystemTest, TheStoredIdentifierReplacesALinkNotItsTarget)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString victim = elsewhere.filePath(QStringLiteral("thesis.odt"));
    ASSERT_TRUE(AsAnotherUser::writeFile(victim, "years of work"));
    const QString stored = QDir(Paths::applicationSupportFolder()).filePath(QStringLiteral("DeviceID"));
    // QFile::link() does not replace an existing file, and an earlier test may have stored an
    // identifier here. The result is ignored because there may be nothing to remove.
    QFile::remove(stored);
    ASSERT_TRUE(QFile::link(victim, stored));
    // The fake root has no machine ID, so this call has to generate an identifier and store it at
    // the path now taken by the link.
    const QString id = VTDevice::getDeviceID();
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    EXPECT_FALSE(QFileInfo(stored).isSymLink());
    EXPECT_EQ(VTDevice::getDeviceID(), id);
    EXPECT_EQ(AsAnotherUser::contentsOf(victim), QByteArray("years of work"));
}

TEST(BundlesHelperTest, FindsResourcesInTheSearchedBundles)
{
    // Taken before the add below, so comparing the two lists shows that adding a name already
    // present changes neither content nor order.
    const QStringList bundles = VTBundlesHelper::defaultBundlesToSearch();
    EXPECT_TRUE(bundles.contains(QStringLiteral("VantoroCore")));
    VTBundlesHelper::addDefaultBundleToSearch(QStringLiteral("VantoroCore"));
    EXPECT_EQ(VTBundlesHelper::defaultBundlesToSearch(), bundles) << "no duplicates";

    // The caller names no bundle. The two look-ups succeed in different bundles, so the search
    // goes past a bundle that lacks the file.
    EXPECT_EQ(VTBundlesHelper::pathForResourceFileName(QStringLiteral("Images/Swatch.png")),
              QStringLiteral(":/DrawingTest/Images/Swatch.png"));
    EXPECT_EQ(VTBundlesHelper::pathForResourceFileName(QStringLiteral("strings/en/Errors.strings")),
              QStringLiteral(":/VantoroCore/strings/en/Errors.strings"));
    EXPECT_TRUE(VTBundlesHelper::pathForResourceFileName(QStringLiteral("Images/Missing.png")).isEmpty());
    EXPECT_TRUE(VTBundlesHelper::pathForResourceFileName(QStringLiteral("Swatch.png")).isEmpty()) << "sub-folder counts";
    EXPECT_TRUE(VTBundlesHelper::pathForResourceFileName(QString()).isEmpty());
}

} // namespace
