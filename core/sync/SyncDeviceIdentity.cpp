/*
 * Gives this computer a lasting identity for sync and remembers the computers it is paired with.
 * The identity is a P-256 key, kept in a secret store, and a self-signed certificate, kept as a
 * PEM file; it can be loaded or made either while the caller waits or through callbacks.
 * Fingerprints and nonces are hashed into the commitment and the six-digit code used in pairing.
 * SyncPairings maps certificate fingerprints to devices, writes each change to a JSON file and
 * takes the change back in memory if the write fails.
 */
#include "sync/SyncDeviceIdentity.h"

#include "foundation/AtomicFileWriter.h"
#include "foundation/Paths.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <qt6keychain/keychain.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

namespace {

// The key is filed under these two names. With either one changed the stored key is no longer
// found, a new identity gets made, and peers that pinned the old certificate refuse the new one.
const QString kService = QStringLiteral("Genorra");
const QString kKeyName = QStringLiteral("sync-device-key");

QString certificatePath()
{
    return QDir(Paths::applicationSupportFolder()).filePath(QStringLiteral("syncCertificate.pem"));
}

// The two halves belong together: the certificate holds the public part of this key, so they must
// be stored and replaced as a pair.
struct Generated
{
    QByteArray certificatePem;
    QByteArray keyPem;
};

// The pointer leads into the BIO's own buffer, so the bytes are copied here, before the caller
// frees the BIO.
QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

// The result stays empty until signing and both PEM writes have succeeded. Failures after the key
// is made fall through to the common end, where the certificate and key are freed.
std::optional<Generated> generate()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key)
        return std::nullopt;
    X509* certificate = X509_new();
    std::optional<Generated> result;
    unsigned char serial[16];
    if (certificate && RAND_bytes(serial, sizeof serial) == 1) {
        // Clearing the top bit keeps the serial within 16 bytes as a signed DER integer: a first
        // byte of 0xC5 becomes 0x45.
        serial[0] &= 0x7F;
        BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
        BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
        BN_free(number);
        // The version field counts from zero, so 2 means X.509 version 3.
        X509_set_version(certificate, 2);
        // Starting 86400 seconds in the past makes the certificate already valid for a peer whose
        // clock is up to a day behind.
        X509_gmtime_adj(X509_getm_notBefore(certificate), -24L * 3600L);
        // Comes to 630720000 seconds, which still fits a 32-bit long. Leap days are not counted,
        // so the end falls a few days short of 20 calendar years.
        X509_gmtime_adj(X509_getm_notAfter(certificate), 20L * 365L * 24L * 3600L);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Genorra sync"), -1, -1, 0);
        // Issuer equals subject, as a self-signed certificate requires. All fields must be set
        // before X509_sign, because the signature covers them.
        X509_set_issuer_name(certificate, name);
        // X509_sign returns the signature's length, not 1, hence the test for more than zero.
        if (X509_sign(certificate, key, EVP_sha256()) > 0) {
            BIO* certBio = BIO_new(BIO_s_mem());
            BIO* keyBio = BIO_new(BIO_s_mem());
            // No cipher is given, so the key's PEM text is unencrypted. It belongs in the secret
            // store and must not be written beside the certificate.
            if (PEM_write_bio_X509(certBio, certificate) == 1
                && PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1)
                result = Generated{bioBytes(certBio), bioBytes(keyBio)};
            BIO_free(certBio);
            BIO_free(keyBio);
        }
    }
    // X509_free accepts null, which is what arrives here if X509_new failed. The certificate holds
    // its own reference to the key, so both are freed.
    X509_free(certificate);
    EVP_PKEY_free(key);
    return result;
}

Error identityError(const QString& text)
{
    return Error(QStringLiteral("SyncDeviceIdentity"), 1, text);
}

// The store's reason is added in brackets, for example "(no keyring service is running)". An empty
// answer gives the plain sentence.
Error keyringError(const SyncSecretStore::Answer& answer)
{
    QString text = QStringLiteral("The keyring is not available, so this computer cannot be paired.");
    if (!answer.problem.isEmpty())
        text += QStringLiteral(" (%1)").arg(answer.problem);
    return identityError(text);
}

// A missing file and an unreadable one both give empty bytes, which loadOrCreateLater takes as
// having no certificate.
QByteArray storedCertificate()
{
    QFile file(certificatePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives nothing if either half cannot be parsed, for instance when the certificate file is missing
// and its bytes are empty.
std::optional<SyncDeviceIdentity> identityFrom(const QByteArray& certificatePem, const QByteArray& keyPem)
{
    SyncDeviceIdentity identity;
    identity.certificate = QSslCertificate(certificatePem, QSsl::Pem);
    // The algorithm must agree with the key type made in generate; another type there would make
    // this key null.
    identity.privateKey = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (identity.certificate.isNull() || identity.privateKey.isNull())
        return std::nullopt;
    return identity;
}

std::optional<Error> saveCertificate(const QByteArray& certificatePem)
{
    if (const std::optional<Error> written = AtomicFileWriter::writeFile(certificatePath(), certificatePem))
        return identityError(QStringLiteral("The certificate of this computer could not be saved. %1").arg(written->localizedDescription()));
    return std::nullopt;
}

// Keeps "no such entry" apart from real failures. loadOrCreateLater may make a new key after
// NotFound but stops at Failed, so a refused or absent keyring does not cause a stored key to be
// replaced.
SyncSecretStore::Answer keychainAnswer(const QKeychain::Job& job, const QByteArray& secret)
{
    using Answer = SyncSecretStore::Answer;
    switch (job.error()) {
    case QKeychain::NoError:
        return {Answer::Done, secret, {}};
    case QKeychain::EntryNotFound:
        return {Answer::NotFound, {}, {}};
    case QKeychain::AccessDeniedByUser:
        return {Answer::Failed, {}, QStringLiteral("refused by its user")};
    case QKeychain::NoBackendAvailable:
        return {Answer::Failed, {}, QStringLiteral("no keyring service is running")};
    default:
        return {Answer::Failed, {}, job.errorString()};
    }
}

} // namespace

// Fallback for stores that can answer at once: the handler runs before this call returns, so
// callers must not count on a later turn of the event loop.
void SyncSecretStore::askForSecret(const QString& key, QObject* context, AnswerHandler answer)
{
    Q_UNUSED(context)
    const std::optional<QByteArray> secret = readSecret(key);
    answer(secret ? Answer{Answer::Done, *secret, {}} : Answer{Answer::NotFound, {}, {}});
}

// As with askForSecret, the handler runs inside the call. A failure carries no reason, since
// writeSecret returns just a bool.
void SyncSecretStore::keepSecret(const QString& key, const QByteArray& secret, QObject* context, AnswerHandler answer)
{
    Q_UNUSED(context)
    answer(writeSecret(key, secret) ? Answer{Answer::Done, {}, {}} : Answer{Answer::Failed, {}, {}});
}

namespace {

// A static inside a function is made at first use, so it does not depend on the start-up order of
// other globals. Empty means that no replacement is set.
std::shared_ptr<SyncSecretStore>& storeForTesting()
{
    static std::shared_ptr<SyncSecretStore> store;
    return store;
}

} // namespace

// The replacement is looked up on every call, so it can be set or lifted at any time. The normal
// store is chosen once, at the first call that needs it; changing the environment variable
// afterwards has no effect.
std::shared_ptr<SyncSecretStore> SyncSecretStore::standardStore()
{
    if (storeForTesting())
        return storeForTesting();
    static const std::shared_ptr<SyncSecretStore> store = []() -> std::shared_ptr<SyncSecretStore> {
        if (qgetenv("GENORRA_SECRET_STORE") == "memory")
            return std::make_shared<MemorySecretStore>();
        return std::make_shared<KeychainSecretStore>();
    }();
    return store;
}

// Passing null brings the normal store back.
void SyncSecretStore::setStandardStoreForTesting(std::shared_ptr<SyncSecretStore> store)
{
    storeForTesting() = std::move(store);
}

void KeychainSecretStore::askForSecret(const QString& key, QObject* context, AnswerHandler answer)
{
    // The job deletes itself once finished. One the keyring never answers stays: the caller has
    // given up on it by then, and it costs little.
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(key);
    // The connection is bound to context: if that object is destroyed before the keyring answers,
    // the handler is not run.
    QObject::connect(job, &QKeychain::Job::finished, context, [job, answer = std::move(answer)] {
        answer(keychainAnswer(*job, job->binaryData()));
    });
    job->start();
}

void KeychainSecretStore::keepSecret(const QString& key, const QByteArray& secret, QObject* context, AnswerHandler answer)
{
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(key);
    job->setBinaryData(secret);
    QObject::connect(job, &QKeychain::Job::finished, context, [job, answer = std::move(answer)] {
        // The written secret is not handed back; a Done answer from here has an empty secret.
        answer(keychainAnswer(*job, {}));
    });
    job->start();
}

// Turns the asynchronous job into a waiting call with a local event loop. Other events are still
// handled meanwhile, so the caller can be entered again before this returns. Every error, a
// missing entry included, becomes nullopt.
std::optional<QByteArray> KeychainSecretStore::readSecret(const QString& key)
{
    QKeychain::ReadPasswordJob job(kService);
    // The job lives on the stack, so it must not delete itself when finished.
    job.setAutoDelete(false);
    job.setKey(key);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    if (job.error() != QKeychain::NoError)
        return std::nullopt;
    return job.binaryData();
}

bool KeychainSecretStore::writeSecret(const QString& key, const QByteArray& secret)
{
    QKeychain::WritePasswordJob job(kService);
    job.setAutoDelete(false);
    job.setKey(key);
    job.setBinaryData(secret);
    QEventLoop loop;
    // Connected before start, so that the finished signal cannot be missed and leave the loop
    // running.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error() == QKeychain::NoError;
}

std::optional<QByteArray> MemorySecretStore::readSecret(const QString& key)
{
    const auto it = m_secrets.constFind(key);
    if (it == m_secrets.constEnd())
        return std::nullopt;
    return *it;
}

// An existing secret under the same key is replaced. Secrets last as long as this object.
bool MemorySecretStore::writeSecret(const QString& key, const QByteArray& secret)
{
    m_secrets.insert(key, secret);
    return true;
}

// Uses the stored pair if both halves can be parsed, and otherwise makes a new pair that replaces
// it. The error pointer may be null and is written just when nullopt is returned.
std::optional<SyncDeviceIdentity> SyncDeviceIdentity::loadOrCreate(SyncSecretStore& secrets, Error* error)
{
    const std::optional<QByteArray> keyPem = secrets.readSecret(kKeyName);
    if (keyPem) {
        if (std::optional<SyncDeviceIdentity> identity = identityFrom(storedCertificate(), *keyPem))
            return identity;
    }
    const std::optional<Generated> generated = generate();
    if (!generated) {
        if (error)
            *error = identityError(QStringLiteral("The certificate of this computer could not be made."));
        return std::nullopt;
    }
    // The key goes to the keyring first: a certificate without its key is useless.
    if (!secrets.writeSecret(kKeyName, generated->keyPem)) {
        // The bool from writeSecret carries no reason, so the message is built from an empty
        // answer.
        if (error)
            *error = keyringError({});
        return std::nullopt;
    }
    if (std::optional<Error> failed = saveCertificate(generated->certificatePem)) {
        if (error)
            *error = *failed;
        return std::nullopt;
    }
    return identityFrom(generated->certificatePem, generated->keyPem);
}

// Tests for the file alone, without asking the keyring or parsing anything, so true does not
// promise a usable identity.
bool SyncDeviceIdentity::certificateExists()
{
    return QFileInfo::exists(certificatePath());
}

// The handler gets an identity on success or an error on failure. Both are empty when there is no
// usable identity and create is false. It may run before this function returns, for example when
// the certificate is missing and none is to be made.
void SyncDeviceIdentity::loadOrCreateLater(const std::shared_ptr<SyncSecretStore>& secrets, bool create, QObject* context,
                                           IdentityHandler done)
{
    const QByteArray certificatePem = storedCertificate();
    if (certificatePem.isEmpty() && !create) {
        done(std::nullopt, std::nullopt);
        return;
    }
    // Captures by value because it may run after this function has returned; the shared pointer
    // keeps the store alive until then. The generated pair is copied into the inner handler for
    // the same reason.
    const auto makeNew = [secrets, context, done] {
        std::optional<Generated> generated = generate();
        if (!generated) {
            done(std::nullopt, identityError(QStringLiteral("The certificate of this computer could not be made.")));
            return;
        }
        // The key goes to the keyring first: a certificate without its key is useless.
        secrets->keepSecret(kKeyName, generated->keyPem, context, [made = *generated, done](const SyncSecretStore::Answer& answer) {
            if (answer.status != SyncSecretStore::Answer::Done) {
                done(std::nullopt, keyringError(answer));
                return;
            }
            if (std::optional<Error> failed = saveCertificate(made.certificatePem)) {
                done(std::nullopt, failed);
                return;
            }
            done(identityFrom(made.certificatePem, made.keyPem), std::nullopt);
        });
    };
    // Without a certificate an old key is of no use, so the keyring is not asked for it and the
    // new key takes its place.
    if (certificatePem.isEmpty()) {
        makeNew();
        return;
    }
    secrets->askForSecret(kKeyName, context, [certificatePem, create, makeNew, done](const SyncSecretStore::Answer& answer) {
        if (answer.status == SyncSecretStore::Answer::Failed) {
            done(std::nullopt, keyringError(answer));
            return;
        }
        // A key that was found but does not form an identity falls through and is treated like a
        // missing one.
        if (answer.status == SyncSecretStore::Answer::Done) {
            if (std::optional<SyncDeviceIdentity> identity = identityFrom(certificatePem, answer.secret)) {
                done(std::move(identity), std::nullopt);
                return;
            }
        }
        // A certificate whose key is gone is made anew.
        if (create)
            makeNew();
        else
            done(std::nullopt, std::nullopt);
    });
}

// The fingerprint is the 32 raw bytes of SHA-256 over the DER form. A null certificate gives an
// empty array, which pairingCode rejects by its size.
QByteArray SyncDeviceIdentity::fingerprintOf(const QSslCertificate& certificate)
{
    return certificate.isNull() ? QByteArray() : certificate.digest(QCryptographicHash::Sha256);
}

// Checks the signature with the certificate's own public key. That shows the signer held the
// matching private key; it says nothing about who that is, and the validity dates are not looked
// at.
bool SyncDeviceIdentity::hasValidSelfSignature(const QSslCertificate& certificate)
{
    const QByteArray der = certificate.toDer();
    if (der.isEmpty())
        return false;
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 moves the pointer it is given, hence the separate variable. The key fetched below
    // is borrowed from the certificate and must not be freed.
    X509* x509 = d2i_X509(nullptr, &data, der.size());
    if (!x509)
        return false;
    EVP_PKEY* key = X509_get0_pubkey(x509);
    // X509_verify can also return a negative value on errors, so just 1 counts as valid.
    const bool valid = key && X509_verify(x509, key) == 1;
    X509_free(x509);
    return valid;
}

// Empty if the random generator fails. Callers must check for that; pairingCode refuses such a
// nonce by its size.
QByteArray SyncDeviceIdentity::newPairingNonce()
{
    QByteArray nonce(PairingNonceSize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), PairingNonceSize) != 1)
        return {};
    return nonce;
}

// The same fingerprint and nonce always give the same hash, so a commitment received first can be
// checked once the nonce is known. The leading label keeps these hashes apart from those of
// pairingCode.
QByteArray SyncDeviceIdentity::pairingCommitment(const QByteArray& fingerprint, const QByteArray& nonce)
{
    return QCryptographicHash::hash("genorra-pairing-commit" + fingerprint + nonce, QCryptographicHash::Sha256);
}

// Both computers must pass the starting side first and the answering side second, or their codes
// will differ. An empty result means a field had the wrong size and there is no code to show.
QString SyncDeviceIdentity::pairingCode(const QByteArray& startingFingerprint, const QByteArray& answeringFingerprint,
                                        const QByteArray& startingNonce, const QByteArray& answeringNonce)
{
    // Fixed-size fields, so that no two different inputs run together into the same bytes.
    if (startingFingerprint.size() != 32 || answeringFingerprint.size() != 32 || startingNonce.size() != PairingNonceSize
        || answeringNonce.size() != PairingNonceSize)
        return {};
    const QByteArray hash = QCryptographicHash::hash(
        "genorra-pairing-code" + startingFingerprint + answeringFingerprint + startingNonce + answeringNonce,
        QCryptographicHash::Sha256);
    // Reads the first 8 hash bytes as a big-endian number and keeps its last six decimal digits.
    // Bytes 00 00 00 00 00 0F 42 47 are 1000007, which gives "000007". The cast to quint8 stops
    // bytes above 0x7F from being sign-extended.
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(hash.at(i));
    return QStringLiteral("%1").arg(value % 1000000u, 6, 10, QLatin1Char('0'));
}

SyncPairings::SyncPairings(QString path)
    : m_path(path.isEmpty() ? QDir(Paths::applicationSupportFolder()).filePath(QStringLiteral("syncPairings.json"))
                            : std::move(path))
{
    load();
}

void SyncPairings::load()
{
    m_peers.clear();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Text that is not a JSON array yields an empty array, and so no pairings.
    const QJsonArray peers = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue& value : peers) {
        const QJsonObject peer = value.toObject();
        const QByteArray fingerprint = QByteArray::fromHex(peer.value(QStringLiteral("fingerprint")).toString().toLatin1());
        // Entries whose fingerprint is not 32 bytes (64 hex digits) are skipped, and disappear
        // from the file with the next save.
        if (fingerprint.size() == 32)
            m_peers.insert(fingerprint, Peer{peer.value(QStringLiteral("deviceID")).toString(),
                                             peer.value(QStringLiteral("deviceName")).toString()});
    }
}

std::optional<SyncPairings::Peer> SyncPairings::peerForFingerprint(const QByteArray& fingerprint) const
{
    const auto it = m_peers.constFind(fingerprint);
    if (it == m_peers.constEnd())
        return std::nullopt;
    return *it;
}

// An empty ID matches nobody, even a peer that was stored without an ID.
std::optional<SyncPairings::Peer> SyncPairings::peerForDevice(const QString& deviceID) const
{
    for (const Peer& peer : m_peers) {
        if (!deviceID.isEmpty() && peer.deviceID == deviceID)
            return peer;
    }
    return std::nullopt;
}

bool SyncPairings::isDevicePaired(const QString& deviceID) const
{
    return peerForDevice(deviceID).has_value();
}

// True if the device is known under a different fingerprint. An unknown device, or one presenting
// its pinned certificate, gives false.
bool SyncPairings::isPinnedWithOtherCertificate(const QString& deviceID, const QByteArray& fingerprint) const
{
    for (auto it = m_peers.constBegin(); it != m_peers.constEnd(); ++it) {
        if (!deviceID.isEmpty() && it.value().deviceID == deviceID && it.key() != fingerprint)
            return true;
    }
    return false;
}

// Pinning the same certificate again updates its device ID and name. For a device to be accepted
// with a new certificate, its old pin must first be taken out with removeDevice.
SyncPairings::PinResult SyncPairings::pin(const QByteArray& fingerprint, const QString& deviceID, const QString& deviceName)
{
    // A new certificate under a known device ID is what an impostor would bring: the pin stays.
    if (isPinnedWithOtherCertificate(deviceID, fingerprint))
        return PinResult::OtherCertificate;
    const std::optional<Peer> before = peerForFingerprint(fingerprint);
    m_peers.insert(fingerprint, Peer{deviceID, deviceName});
    if (save())
        return PinResult::Pinned;
    // The file still has the old state, so memory is put back to match: the earlier entry returns,
    // or the new one goes.
    if (before)
        m_peers.insert(fingerprint, *before);
    else
        m_peers.remove(fingerprint);
    return PinResult::NotSaved;
}

// True means that a pin was removed and the file written. False covers both an unknown device and
// a failed write; after a failed write the old pins are restored, so the device remains paired.
bool SyncPairings::removeDevice(const QString& deviceID)
{
    const QHash<QByteArray, Peer> before = m_peers;
    m_peers.removeIf([&deviceID](const QHash<QByteArray, Peer>::iterator& it) { return it.value().deviceID == deviceID; });
    if (m_peers.size() == before.size())
        return false;
    if (save())
        return true;
    m_peers = before;
    return false;
}

bool SyncPairings::save() const
{
    QJsonArray peers;
    // QHash has no fixed order, so entries may change places between saves; load does not depend
    // on their order.
    for (auto it = m_peers.constBegin(); it != m_peers.constEnd(); ++it)
        peers.append(QJsonObject{{QStringLiteral("fingerprint"), QString::fromLatin1(it.key().toHex())},
                                 {QStringLiteral("deviceID"), it.value().deviceID},
                                 {QStringLiteral("deviceName"), it.value().deviceName}});
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // writeFile returns an error or nothing, so the negation turns "no error" into true.
    return !AtomicFileWriter::writeFile(m_path, QJsonDocument(peers).toJson());
}
