// Sync connection reader: any byte stream, split any way, gives items or a closed connection, never a
// crash, a hang or a file outside the folder it was given.
#include "sync/CommunicationInputDelegate.h"
#include "sync/SyncFraming.h"
#include "sync/CommunicationMessageDelegate.h"

#include "FuzzInput.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

struct Sink : CommunicationMessageDelegate
{
    void handleIncomingMessage(const QVariantMap& message) override
    {
        if (!message.value(QStringLiteral("type")).canConvert<QString>())
            std::abort();
    }
    void handleIncomingFile(const QString&) override {}
    void closeConnection() override { closed = true; }
    void stopSyncModeWithError(const QString&) override {}
    void stopSyncModeWithoutError() override {}
    bool closed = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || fuzzInputTooLarge(size, 1 << 20))
        return 0;
    static QTemporaryDir folder;
    // The first byte picks the size of the reads, so that splits inside headers are covered, and
    // whether the peer is paired (the longer message limit) or not.
    const qint64 chunk = qint64(data[0] % 64) + 1;
    Sink sink;
    CommunicationInputDelegate reader;
    reader.setMessageDelegate(&sink);
    if (data[0] & 0x40)
        reader.setMaximumMessageLength(SyncFraming::MaximumUntrustedMessageLength);
    reader.setFilePathForReceivedFiles(QDir(folder.path()).filePath(QStringLiteral("received_file.temp")));
    reader.setFreeSpaceProvider([](const QString&) { return quint64(1) << 20; });
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qint64 total = qint64(size) - 1;
    for (qint64 at = 0; at < total && !sink.closed; at += chunk)
        reader.readBytes(bytes + at, qMin(chunk, total - at));
    return 0;
}
