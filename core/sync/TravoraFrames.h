#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// The companion app's frames: a 32-byte ASCII header ("%16d%16d": payload length, archive length),
// the command dictionary as a keyed archive, then the raw data (payload minus archive).
namespace TravoraFrames {

constexpr int HeaderLength = 32;
constexpr qint64 MaxArchiveLength = 16 * 1024 * 1024;
constexpr qint64 MaxPayloadLength = 0x7fffffff;

// Header and archive of a frame carrying `dataLength` raw bytes after it; nullopt when the dictionary
// cannot be archived or the frame would pass the 32-bit limit.
[[nodiscard]] std::optional<QByteArray> frameStart(const QVariantMap& dictionary, qint64 dataLength,
                                                   Error* error = nullptr);
// A whole frame with the data in memory.
[[nodiscard]] std::optional<QByteArray> frame(const QVariantMap& dictionary, const QByteArray& data = {},
                                              Error* error = nullptr);
// Tree names are compared as Mac OS Roman bytes, as the companion app keeps them: characters the set
// cannot hold become one substitute byte, so names differing only in such characters are equal.
[[nodiscard]] QByteArray macRomanBytes(const QString& text);
[[nodiscard]] bool isSameTreeName(const QString& a, const QString& b);
// One header field: spaces, then a decimal number filling the rest. Nullopt for anything else.
[[nodiscard]] std::optional<qint64> headerField(const QByteArray& field);

} // namespace TravoraFrames

// Puts frames together from a stream in pieces of any size: a header split over reads, several frames
// in one read. Raw data goes to a private file in `dataFolder` as it arrives, never into memory.
// Every length is checked; a broken stream is an error, after which the reader takes nothing more.
class TravoraFrameReader
{
public:
    struct Frame
    {
        QVariantMap dictionary;
        // A file of the raw data (the receiver owns it and removes it), empty when the frame had none.
        QString dataPath;
        qint64 dataLength = 0;
    };

    explicit TravoraFrameReader(QString dataFolder);
    ~TravoraFrameReader();
    TravoraFrameReader(const TravoraFrameReader&) = delete;
    TravoraFrameReader& operator=(const TravoraFrameReader&) = delete;

    // False with a user-readable error when the stream is broken; `frames` gets every frame completed.
    bool appendBytes(const QByteArray& bytes, QList<Frame>* frames, Error* error = nullptr);

    // The frame being received: announced payload and bytes of it so far (0, 0 between frames).
    [[nodiscard]] qint64 expectedPayloadLength() const { return m_payloadLength; }
    [[nodiscard]] qint64 receivedPayloadLength() const { return m_received; }
    [[nodiscard]] bool isInsideFrame() const { return m_inFrame; }
    [[nodiscard]] bool hasFailed() const { return m_failed; }

    // Drops a frame half received (its file included).
    void reset();

    // For tests: the space the data folder is taken to have.
    void setAvailableSpaceForTesting(qint64 bytes) { m_spaceForTesting = bytes; }

private:
    bool fail(const QString& message, Error* error);
    bool startFrame(Error* error);
    bool finishFrame(QList<Frame>* frames, Error* error);

    QString m_dataFolder;
    QByteArray m_header;
    QByteArray m_archive;
    std::unique_ptr<QFile> m_dataFile;
    bool m_inFrame = false;
    bool m_failed = false;
    qint64 m_payloadLength = 0;
    qint64 m_archiveLength = 0;
    qint64 m_received = 0;
    qint64 m_spaceForTesting = -1;
};
