#include "sync/SyncDeviceIdentity.h"

#include "foundation/Error.h"
#include "foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include "TestSupport.h"

#include <gtest/gtest.h>

// Runs only against a throwaway keyring (CI starts one and names it in GENORRA_TEST_KEYRING): on a
// desktop it would replace this computer's sync key in the user's own keyring.
TEST(SyncKeyringTest, IdentityKeyIsKeptInTheKeyringAndReadBackOnTheNextStart)
{
    if (qEnvironmentVariableIsEmpty("GENORRA_TEST_KEYRING"))
        GTEST_SKIP() << "no throwaway keyring (GENORRA_TEST_KEYRING is unset)";
    KeychainSecretStore keyring;

    const QString key = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray secret("\0\x01\xff binary secret\n", 18);
    EXPECT_FALSE(keyring.readSecret(key).has_value());
    ASSERT_TRUE(keyring.writeSecret(key, secret));
    EXPECT_EQ(keyring.readSecret(key), secret);

    // No certificate on disk: a new identity whose key goes to the keyring.
    QFile::remove(QDir(Paths::applicationSupportFolder()).filePath(QStringLiteral("syncCertificate.pem")));
    Error error(QString(), 0);
    const std::optional<SyncDeviceIdentity> made = SyncDeviceIdentity::loadOrCreate(keyring, &error);
    ASSERT_TRUE(made.has_value()) << error.localizedDescription().toStdString();
    ASSERT_FALSE(made->privateKey.isNull());

    // The next start finds the certificate on disk and its key in the keyring, not in this process.
    KeychainSecretStore again;
    const std::optional<SyncDeviceIdentity> loaded = SyncDeviceIdentity::loadOrCreate(again, &error);
    ASSERT_TRUE(loaded.has_value()) << error.localizedDescription().toStdString();
    EXPECT_EQ(loaded->fingerprint(), made->fingerprint());
    EXPECT_EQ(loaded->privateKey.toPem(), made->privateKey.toPem());
}
