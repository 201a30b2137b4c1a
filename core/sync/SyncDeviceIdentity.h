#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <memory>
#include <optional>

// Where the private key of this installation lives: the desktop keyring. Without one there is no
// identity, and without an identity no pairing and no synchronisation.
class SyncSecretStore
{
public:
    virtual ~SyncSecretStore() = default;
    [[nodiscard]] virtual std::optional<QByteArray> readSecret(const QString& key) = 0;
    virtual bool writeSecret(const QString& key, const QByteArray& secret) = 0;
};

// The desktop keyring through QtKeychain (each call waits for the keyring's answer).
class KeychainSecretStore : public SyncSecretStore
{
public:
    std::optional<QByteArray> readSecret(const QString& key) override;
    bool writeSecret(const QString& key, const QByteArray& secret) override;
};

// A keyring kept in memory (tests, and the peer program of the tests).
class MemorySecretStore : public SyncSecretStore
{
public:
    std::optional<QByteArray> readSecret(const QString& key) override;
    bool writeSecret(const QString& key, const QByteArray& secret) override;

private:
    QHash<QString, QByteArray> m_secrets;
};

// This installation's self-signed certificate and its key. The certificate is public and kept in the
// application data folder; the key is kept in the keyring only.
class SyncDeviceIdentity
{
public:
    // Loads the identity, or makes a new one when there is none yet. Fails without a keyring.
    [[nodiscard]] static std::optional<SyncDeviceIdentity> loadOrCreate(SyncSecretStore& secrets, Error* error = nullptr);

    QSslCertificate certificate;
    QSslKey privateKey;

    [[nodiscard]] QByteArray fingerprint() const { return fingerprintOf(certificate); }
    [[nodiscard]] static QByteArray fingerprintOf(const QSslCertificate& certificate);
    // A certificate whose signature does not verify with its own key was altered after it was made.
    [[nodiscard]] static bool hasValidSelfSignature(const QSslCertificate& certificate);

    // Pairing compares six digits on both screens. Fingerprints alone would let someone in between
    // search offline for two certificates of its own that give equal codes, so each side adds a fresh
    // random value per attempt, and the starting side commits to its value (bound to its certificate)
    // before it sees the answering side's one. Someone in between then has one guess per attempt.
    static constexpr int PairingNonceSize = 32;
    [[nodiscard]] static QByteArray newPairingNonce();
    [[nodiscard]] static QByteArray pairingCommitment(const QByteArray& fingerprint, const QByteArray& nonce);
    [[nodiscard]] static QString pairingCode(const QByteArray& startingFingerprint, const QByteArray& answeringFingerprint,
                                             const QByteArray& startingNonce, const QByteArray& answeringNonce);
};

// The computers this one is paired with: each certificate fingerprint pinned with its device ID and
// name, in the application data folder.
class SyncPairings
{
public:
    explicit SyncPairings(QString path = {});

    struct Peer
    {
        QString deviceID;
        QString deviceName;
    };
    enum class PinResult { Pinned, OtherCertificate, NotSaved };

    [[nodiscard]] std::optional<Peer> peerForFingerprint(const QByteArray& fingerprint) const;
    [[nodiscard]] std::optional<Peer> peerForDevice(const QString& deviceID) const;
    // A device ID already pinned with another certificate is refused: only the user removes a pin.
    [[nodiscard]] PinResult pin(const QByteArray& fingerprint, const QString& deviceID, const QString& deviceName);
    // True when the device ID is pinned with a certificate other than this one.
    [[nodiscard]] bool isPinnedWithOtherCertificate(const QString& deviceID, const QByteArray& fingerprint) const;
    bool removeDevice(const QString& deviceID);
    [[nodiscard]] bool isDevicePaired(const QString& deviceID) const;

private:
    void load();
    [[nodiscard]] bool save() const;
    QString m_path;
    QHash<QByteArray, Peer> m_peers;
};
