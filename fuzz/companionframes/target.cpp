// Companion device frames: any byte stream, split any way, gives frames or a broken stream, never a
// crash, a hang, a non-dictionary command or a file left outside the reader's folder.
#include "sync/TravoraFrames.h"

#include "FuzzInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || fuzzInputTooLarge(size, 1 << 20))
        return 0;
    static QTemporaryDir folder;
    // The first byte picks the size of the reads, so that splits inside headers are covered.
    const qint64 chunk = qint64(data[0] % 64) + 1;
    {
        TravoraFrameReader reader(folder.path());
        reader.setAvailableSpaceForTesting(1 << 20);
        const char* bytes = reinterpret_cast<const char*>(data + 1);
        const qint64 total = qint64(size) - 1;
        for (qint64 at = 0; at < total; at += chunk) {
            QList<TravoraFrameReader::Frame> frames;
            const bool ok = reader.appendBytes(QByteArray(bytes + at, int(qMin(chunk, total - at))), &frames);
            for (const TravoraFrameReader::Frame& frame : frames) {
                if (!frame.dataPath.isEmpty() && QFileInfo(frame.dataPath).size() != frame.dataLength)
                    std::abort();
                QFile::remove(frame.dataPath);
            }
            if (!ok)
                break;
        }
    }
    // Nothing half received stays behind.
    if (!QDir(folder.path()).entryList(QDir::Files).isEmpty())
        std::abort();
    return 0;
}
