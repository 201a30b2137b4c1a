/*
 * Gives update tests the two ends of an update plus a way to watch it: signed archives go in, and
 * a recording client collects what the checker reports back. A test builds entries, packs them
 * into tar bytes in memory and signs those bytes with a fresh key whose raw public half can be
 * handed to the code under test. The remaining helpers convert property lists and look at state
 * outside the test, namely the standard user defaults and the private temporary folder.
 */
#pragma once

// Shared set-up of the update tests: a fake update service, a recording client and signed archives.
#include "VTAutoUpdate.h"
#include "VTPreferenceDomains.h"

#include "FakeHttpServer.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "plist/PropertyList.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace UpdateTests {

using TestSupport::FakeHttpServer;
using TestSupport::HttpReply;

class RecordingClient : public VTAutoUpdateClientDelegate
{
public:
    QList<int> results;
    int ended = 0;
    int installFailed = 0;
    // What the client does when asked to prepare: keep a document open, or let the install go on.
    enum class Answer { Continue, KeepDocumentOpen } answer = Answer::Continue;
    // Not owned. It must be set before the checker asks to prepare, because both answers call
    // straight back into it.
    VTAutoUpdate* checker = nullptr;

    bool updateResult(int result) override
    {
        results.append(result);
        return true;
    }
    bool updateDidEnd() override
    {
        ++ended;
        return true;
    }
    // The decision is delivered through the checker before this returns, so continueInstall or
    // cancelInstallByClient runs nested inside the checker's own call.
    bool prepareForUpdateInstallAsync() override
    {
        if (answer == Answer::Continue)
            checker->continueInstall();
        else
            checker->cancelInstallByClient();
        return true;
    }
    bool updateInstallFailed() override
    {
        ++installFailed;
        return true;
    }
};

inline UserDefaults& defaults()
{
    return UserDefaults::standardUserDefaults();
}

// A body that does not parse gives an empty map, so a test cannot tell it from an empty
// dictionary.
inline QVariantMap plistMap(const QByteArray& body)
{
    const auto parsed = PropertyList::propertyListFromData(body);
    return parsed ? parsed->toMap() : QVariantMap();
}

// The result is dereferenced unchecked, so the map may hold only values a property list can
// represent.
inline QByteArray plistBody(const QVariantMap& map)
{
    return *PropertyList::dataFromPropertyList(map, PropertyList::Format::Xml);
}

// An Ed25519 key pair made for the test.
struct TestKey
{
    EVP_PKEY* key = nullptr;
    TestKey()
    {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
    }
    ~TestKey() { EVP_PKEY_free(key); }
    // The destructor frees the key, so a copy would free it a second time.
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    [[nodiscard]] QByteArray publicKey() const
    {
        QByteArray raw(32, 0);
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<uchar*>(raw.data()), &length);
        return raw;
    }
    [[nodiscard]] QByteArray sign(const QByteArray& data) const
    {
        QByteArray signature(64, 0);
        size_t length = 64;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // Ed25519 hashes internally, so no digest is named, and the message has to go through the
        // one-shot EVP_DigestSign instead of update calls.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, reinterpret_cast<uchar*>(signature.data()), &length,
                       reinterpret_cast<const uchar*>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(context);
        return signature;
    }
};

struct ArchiveEntry
{
    QByteArray path;
    QByteArray content;
    int mode = 0644;
    QByteArray linkTarget{}; // a symbolic link when set
};

// A tar archive of the entries, names kept exactly as given.
inline QByteArray makeTar(const QList<ArchiveEntry>& entries)
{
    // The buffer is fixed at 1 MiB and libarchive writes directly into it, so headers, padding and
    // contents together must fit, and it must not be resized before the archive is closed.
    QByteArray out(1 << 20, 0);
    size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_open_memory(a, out.data(), size_t(out.size()), &used);
    for (const ArchiveEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.constData());
        if (!e.linkTarget.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.linkTarget.constData());
            archive_entry_set_perm(entry, 0777);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, e.mode);
            // The size goes into the header, which precedes the data, so it must be set before the
            // header is written.
            archive_entry_set_size(entry, e.content.size());
        }
        archive_write_header(a, entry);
        if (e.linkTarget.isEmpty() && !e.content.isEmpty())
            archive_write_data(a, e.content.constData(), size_t(e.content.size()));
        archive_entry_free(entry);
    }
    // Closing writes the end-of-archive blocks, so the final length is in `used` only after this.
    archive_write_close(a);
    archive_write_free(a);
    out.resize(qsizetype(used));
    return out;
}

// An update of build `build` whose tool writes the arguments it got next to itself.
inline QList<ArchiveEntry> updateEntries(int build)
{
    // For build 42 the first file holds the lines "bin/genorra" and "42". The script writes one
    // argument per line to its own path plus ".args".
    return {{".update/appnamefile", "bin/genorra\n" + QByteArray::number(build) + "\n"},
            {".update/VantoroUpdateInstaller", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n", 0755},
            {"bin/genorra", "#!/bin/sh\nexit 0\n", 0755}};
}

// The update-* folders in the private temporary folder (unpacked archives).
inline QStringList unpackedFolders()
{
    // Returns bare folder names, not full paths.
    return QDir(Paths::privateTemporaryFolder()).entryList({QStringLiteral("update-*")}, QDir::Dirs);
}

} // namespace UpdateTests
