#include "sync/SyncAvahiDiscovery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUuid>

#include "TestSupport.h"

#include <gtest/gtest.h>

// Runs only where a discovery daemon answers: one object publishes, another finds and resolves it,
// and neither lists its own service.
TEST(SyncAvahiDiscoveryTest, PublishedServiceIsFoundAndResolvedByOthersOnly)
{
    if (!SyncAvahiDiscovery::isDaemonAvailable())
        GTEST_SKIP() << "no service discovery daemon";
    const QString type = QStringLiteral("_genorratest._tcp.");
    const QString name = QStringLiteral("Genorra test ") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    SyncAvahiDiscovery publisher;
    publisher.setServiceType(type);
    SyncAvahiDiscovery browser;
    browser.setServiceType(type);
    QList<SyncNetServicePtr> seenByPublisher;
    QList<SyncNetServicePtr> found;
    QList<SyncNetServicePtr> resolved;
    QObject::connect(&publisher, &SyncServiceDiscovery::serviceFound, [&](const SyncNetServicePtr& s) { seenByPublisher << s; });
    QObject::connect(&browser, &SyncServiceDiscovery::serviceFound, [&](const SyncNetServicePtr& s) {
        if (s->name == name) {
            found << s;
            browser.resolve(s);
        }
    });
    QObject::connect(&browser, &SyncServiceDiscovery::serviceResolved, [&](const SyncNetServicePtr& s) { resolved << s; });
    ASSERT_TRUE(publisher.publish(name, 45123));
    ASSERT_TRUE(publisher.browse());
    ASSERT_TRUE(browser.browse());
    QElapsedTimer timer;
    timer.start();
    while (resolved.isEmpty() && timer.elapsed() < TestSupport::HangGuardMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(found.isEmpty());
    ASSERT_FALSE(resolved.isEmpty());
    EXPECT_EQ(resolved.first()->port, 45123);
    EXPECT_FALSE(resolved.first()->host.isEmpty());
    for (const SyncNetServicePtr& s : seenByPublisher)
        EXPECT_NE(s->name, name);
}
