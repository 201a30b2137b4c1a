#include "sync/SyncBonjourService.h"
#include "sync/SyncDeviceIdentity.h"
#include "sync/SyncServiceDiscovery.h"

#include "foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "HeldKeyring.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using Answer = SyncSecretStore::Answer;
using State = SyncServiceProtocol::IdentityState;

class SyncIdentityOnDemand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(certificate());
        SyncBonjourService::setKeyringAnswerSecondsForTesting(0.05);
    }
    void TearDown() override
    {
        SyncBonjourService::setKeyringAnswerSecondsForTesting(20);
        QFile::remove(certificate());
    }
    static QString certificate() { return QDir(Paths::applicationSupportFolder()).filePath(QStringLiteral("syncCertificate.pem")); }

    // The service as the program builds it at launch.
    std::unique_ptr<SyncBonjourService> serviceAsAtLaunch()
    {
        auto service = std::make_unique<SyncBonjourService>(std::make_unique<SyncLoopbackDiscovery>(m_dir.filePath(QStringLiteral("discovery"))),
                                                            m_keyring, QHostAddress::LocalHost);
        service->setMakesIdentityOnlyWhenAsked(true);
        return service;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<HeldKeyring> m_keyring = std::make_shared<HeldKeyring>();
};

} // namespace

// A first start asks the keyring nothing; the identity is made once the user turns to synchronisation,
// a keyring that keeps silent is reported after the time limit, and its late answer still counts.
TEST_F(SyncIdentityOnDemand, AFirstStartAsksTheKeyringNothingAndALateAnswerStillCounts)
{
    auto service = serviceAsAtLaunch();
    EXPECT_TRUE(service->startClient());
    EXPECT_TRUE(m_keyring->asked.isEmpty());
    EXPECT_TRUE(m_keyring->kept.isEmpty());
    EXPECT_FALSE(service->isClientRunning());
    EXPECT_EQ(service->identityState(), State::NotAsked);
    // Pairing is what needs it: the key goes to the keyring, which has not answered yet.
    EXPECT_FALSE(service->allowPairing(60));
    ASSERT_EQ(m_keyring->kept, QStringList{QStringLiteral("sync-device-key")});
    EXPECT_EQ(service->identityState(), State::Asking);
    service->prepareIdentity(); // asking again while it asks changes nothing
    EXPECT_EQ(m_keyring->kept.size(), 1);

    ASSERT_TRUE(QTest::qWaitFor([&] { return service->identityState() == State::NotAnswered; }, TestSupport::HangGuardMs));
    EXPECT_FALSE(service->isClientRunning());
    EXPECT_FALSE(QFile::exists(certificate())) << "a certificate without its key";

    m_keyring->pendingKeep(Answer{Answer::Done, {}, {}});
    EXPECT_EQ(service->identityState(), State::Ready);
    EXPECT_TRUE(service->isClientRunning()) << "published once the identity came";
    EXPECT_TRUE(QFile::exists(certificate()));
    EXPECT_FALSE(service->fingerprint().isEmpty());
    EXPECT_TRUE(service->allowPairing(60));
}

// An identity made before is read at launch, without waiting: publishing follows the keyring's answer.
TEST_F(SyncIdentityOnDemand, AnEarlierIdentityIsReadAtLaunchAndPublishedWhenTheKeyringAnswers)
{
    MemorySecretStore earlier;
    const std::optional<SyncDeviceIdentity> made = SyncDeviceIdentity::loadOrCreate(earlier);
    ASSERT_TRUE(made.has_value());

    auto service = serviceAsAtLaunch();
    EXPECT_TRUE(service->startClient());
    ASSERT_EQ(m_keyring->asked, QStringList{QStringLiteral("sync-device-key")});
    EXPECT_TRUE(m_keyring->kept.isEmpty());
    EXPECT_FALSE(service->isClientRunning());
    EXPECT_EQ(service->identityState(), State::Asking);

    m_keyring->pendingAsk(Answer{Answer::Done, made->privateKey.toPem(), {}});
    EXPECT_EQ(service->identityState(), State::Ready);
    EXPECT_TRUE(service->isClientRunning());
    EXPECT_EQ(service->fingerprint(), made->fingerprint());
    EXPECT_TRUE(m_keyring->kept.isEmpty()) << "the identity was made anew";
}

// A keyring that refuses (its user cancelled, or none runs) gives synchronisation its reason; the
// next request asks again. At launch a refused read is only reported.
TEST_F(SyncIdentityOnDemand, ARefusingKeyringGivesItsReasonAndIsAskedAgainOnTheNextRequest)
{
    auto service = serviceAsAtLaunch();
    service->prepareIdentity();
    ASSERT_TRUE(m_keyring->pendingKeep);
    m_keyring->pendingKeep(Answer{Answer::Failed, {}, QStringLiteral("refused by its user")});
    EXPECT_EQ(service->identityState(), State::Failed);
    EXPECT_TRUE(service->identityError().contains(QStringLiteral("refused by its user"))) << service->identityError().toStdString();
    EXPECT_FALSE(QFile::exists(certificate()));
    EXPECT_FALSE(service->allowPairing(60));
    EXPECT_EQ(m_keyring->kept.size(), 2) << "pairing asked the keyring again";
    m_keyring->pendingKeep(Answer{Answer::Done, {}, {}});
    EXPECT_EQ(service->identityState(), State::Ready);
    EXPECT_TRUE(service->allowPairing(60));
    service->stopAllowingPairing();
}
