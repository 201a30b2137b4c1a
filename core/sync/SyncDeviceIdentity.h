#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

// Where the private key of this installation lives: the desktop keyring. Without one there is no
// identity, and without an identity no pairing and no synchronisation.
class SyncSecretStore
{
public:
    virtual ~SyncSecretStore() = default;
    [[nodiscard]] virtual std::optional<QByteArray> readSecret(const QString& key) = 0;
    virtual bool writeSecret(const QString& key, const QByteArray& secret) = 0;

    // What the store answered: the secret (for a write: kept), nothing under that key, or no answer
    // worth having (no store, locked, refused by its user; `problem` says which).
    struct Answer
    {
        enum Status { Done, NotFound, Failed };
        Status status = Failed;
        QByteArray secret;
        QString problem;
    };
    using AnswerHandler = std::function<void(const Answer&)>;
    // Without waiting: the answer comes on this thread, at once where the store can give it at once,
    // otherwise from the event loop (a keyring may first ask its user). None comes once `context` is
    // gone. These forms leave the event loop alone, so nothing else runs in between unasked.
    virtual void askForSecret(const QString& key, QObject* context, AnswerHandler answer);
    virtual void keepSecret(const QString& key, const QByteArray& secret, QObject* context, AnswerHandler answer);

    // This program's store: the desktop keyring, or one in this process's memory when the environment
    // variable GENORRA_SECRET_STORE is "memory" (test programs set it, so that no test reads or
    // changes a keyring of the desktop).
    [[nodiscard]] static std::shared_ptr<SyncSecretStore> standardStore();
    // Tests put a store of their own in its place (none: the standard one again).
    static void setStandardStoreForTesting(std::shared_ptr<SyncSecretStore> store);
};

// The desktop keyring through QtKeychain (the plain calls wait for the keyring's answer).
class KeychainSecretStore : public SyncSecretStore
{
public:
    std::optional<QByteArray> readSecret(const QString& key) override;
    bool writeSecret(const QString& key, const QByteArray& secret) override;
    void askForSecret(const QString& key, QObject* context, AnswerHandler answer) override;
    void keepSecret(const QString& key, const QByteArray& secret, QObject* context, AnswerHandler answer) override;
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
    // The same without waiting for the keyring: `done` gets the identity, or why there is none, on this
    // thread (at once where the store answers at once). With `create` false an identity that was
    // never made is not made either: without a certificate the keyring is not even asked, and `done`
    // gets neither an identity nor an error.
    using IdentityHandler = std::function<void(std::optional<SyncDeviceIdentity> identity, std::optional<Error> error)>;
    static void loadOrCreateLater(const std::shared_ptr<SyncSecretStore>& secrets, bool create, QObject* context,
                                  IdentityHandler done);
    // Whether an identity was made on this computer before (its certificate is there).
    [[nodiscard]] static bool certificateExists();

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
