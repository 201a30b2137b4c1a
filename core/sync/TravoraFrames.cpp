/*
 * Builds and reads length-prefixed frames that carry a command dictionary and optional raw data. A
 * sender gets header and archive from frameStart, or the whole frame from frame. On the receiving
 * side appendBytes collects the header and has startFrame check the lengths and open a file if raw
 * data follows. It then fills the archive in memory and the file on disk until finishFrame decodes
 * the dictionary and hands out a Frame. A stream error passes through fail, which drops the
 * partial frame and leaves the reader refusing further bytes.
 */
#include "sync/TravoraFrames.h"

#include "foundation/StringTables.h"
#include "plist/KeyedArchiver.h"
#include "plist/KeyedUnarchiver.h"

#include <QDir>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <unicode/ucnv.h>

namespace {

QString text(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Travora"), QStringLiteral("GenorraCore"));
}

// Commands hold only plain values.
const QStringList& allowedClasses()
{
    static const QStringList classes{QStringLiteral("NSDictionary"), QStringLiteral("NSMutableDictionary"),
                                     QStringLiteral("NSArray"),      QStringLiteral("NSMutableArray"),
                                     QStringLiteral("NSString"),     QStringLiteral("NSMutableString")};
    return classes;
}

// Pads on the left to 16 columns, so 300 becomes thirteen spaces and "300". rightJustified does
// not cut longer numbers, but the payload limit has ten digits.
QByteArray field(qint64 value)
{
    return QByteArray::number(value).rightJustified(16, ' ');
}

} // namespace

namespace TravoraFrames {

std::optional<QByteArray> frameStart(const QVariantMap& dictionary, qint64 dataLength, Error* error)
{
    std::optional<QByteArray> archive = KeyedArchiver::archivedDataWithRootObject(QVariant(dictionary), error);
    if (!archive)
        return std::nullopt;
    if (dataLength < 0 || archive->size() + dataLength > MaxPayloadLength) {
        setError(error, Error(Error::PlatformDomain, 1, text(QStringLiteral("_Travora_FrameTooLarge"))));
        return std::nullopt;
    }
    // The first number includes the archive: 200 archive bytes and 1000 data bytes give 1200, then
    // 200.
    return field(archive->size() + dataLength) + field(archive->size()) + *archive;
}

std::optional<QByteArray> frame(const QVariantMap& dictionary, const QByteArray& data, Error* error)
{
    std::optional<QByteArray> start = frameStart(dictionary, data.size(), error);
    if (!start)
        return std::nullopt;
    return *start + data;
}

QByteArray macRomanBytes(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("macintosh", &status);
    if (U_FAILURE(status) || !converter)
        return text.toUtf8();
    ucnv_setSubstChars(converter, "?", 1, &status);
    // ICU calls return at once when status already holds a failure, so a refused substitute must
    // not block the conversion.
    status = U_ZERO_ERROR;
    // Room for the longest output per UTF-16 unit; the extra 16 bytes keep the buffer non-empty
    // for empty text.
    QByteArray out(text.size() * qsizetype(ucnv_getMaxCharSize(converter)) + 16, Qt::Uninitialized);
    const int32_t length = ucnv_fromUChars(converter, out.data(), int32_t(out.size()),
                                           reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
    ucnv_close(converter);
    if (U_FAILURE(status))
        return text.toUtf8();
    out.resize(length);
    return out;
}

bool isSameTreeName(const QString& a, const QString& b)
{
    return macRomanBytes(a) == macRomanBytes(b);
}

std::optional<qint64> headerField(const QByteArray& field)
{
    if (field.size() != 16)
        return std::nullopt;
    int i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    const int start = i;
    // A minus sign is accepted so that startFrame can report a negative length as its own error.
    if (i < field.size() && field[i] == '-')
        ++i;
    // Only spaces, or a lone minus sign.
    if (i == field.size())
        return std::nullopt;
    for (int j = i; j < field.size(); ++j)
        if (field[j] < '0' || field[j] > '9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = field.mid(start).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace TravoraFrames

TravoraFrameReader::TravoraFrameReader(QString dataFolder) : m_dataFolder(std::move(dataFolder)) {}

TravoraFrameReader::~TravoraFrameReader()
{
    reset();
}

// Leaves m_failed as it is, so resetting a failed reader does not revive it.
void TravoraFrameReader::reset()
{
    if (m_dataFile) {
        m_dataFile->close();
        m_dataFile->remove();
        m_dataFile.reset();
    }
    m_header.clear();
    m_archive.clear();
    m_inFrame = false;
    m_payloadLength = m_archiveLength = m_received = 0;
}

bool TravoraFrameReader::fail(const QString& message, Error* error)
{
    reset();
    m_failed = true;
    return setError(error, Error(Error::PlatformDomain, 2, message));
}

bool TravoraFrameReader::startFrame(Error* error)
{
    const std::optional<qint64> payload = TravoraFrames::headerField(m_header.left(16));
    const std::optional<qint64> archive = TravoraFrames::headerField(m_header.mid(16, 16));
    if (!payload || !archive)
        return fail(text(QStringLiteral("_Travora_BadHeader")), error);
    if (*payload < 0 || *archive < 0)
        return fail(text(QStringLiteral("_Travora_NegativeLength")), error);
    if (*payload > TravoraFrames::MaxPayloadLength)
        return fail(text(QStringLiteral("_Travora_PayloadTooLarge")), error);
    // A payload of 100 with an archive of 150 would make the data length -50.
    if (*archive > *payload)
        return fail(text(QStringLiteral("_Travora_ArchiveLongerThanPayload")), error);
    // With at least one archive byte, a frame always ends on a byte of its own and need not wait
    // for the next read.
    if (*archive > TravoraFrames::MaxArchiveLength || *archive == 0)
        return fail(text(QStringLiteral("_Travora_ArchiveTooLarge")), error);
    const qint64 dataLength = *payload - *archive;
    if (dataLength > 0) {
        // Zero is a valid test value, a full disk; only a negative one asks the real volume.
        const qint64 space =
            m_spaceForTesting >= 0 ? m_spaceForTesting : QStorageInfo(m_dataFolder).bytesAvailable();
        if (dataLength > space)
            return fail(text(QStringLiteral("_Travora_NoSpace")), error);
        auto file = std::make_unique<QTemporaryFile>(QDir(m_dataFolder).filePath(QStringLiteral("TravoraData-XXXXXX")));
        // The file must outlive this object, because finishFrame passes its path on. Until then
        // reset removes it explicitly.
        file->setAutoRemove(false);
        // An empty folder name would put the file in the working directory.
        if (m_dataFolder.isEmpty() || !file->open())
            return fail(text(QStringLiteral("_Travora_CannotWriteData")), error);
        m_dataFile = std::move(file);
    }
    m_payloadLength = *payload;
    m_archiveLength = *archive;
    m_received = 0;
    m_archive.reserve(int(*archive));
    m_inFrame = true;
    return true;
}

bool TravoraFrameReader::finishFrame(QList<Frame>* frames, Error* error)
{
    Error decodeError;
    const std::optional<QVariant> root = KeyedUnarchiver::unarchiveObjectWithData(m_archive, allowedClasses(), &decodeError);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return fail(text(QStringLiteral("_Travora_BadCommand")), error);
    Frame frame;
    frame.dictionary = root->toMap();
    if (m_dataFile) {
        // Buffered bytes must reach the file before its path is handed out; a failed flush deletes
        // it through fail.
        if (!m_dataFile->flush())
            return fail(text(QStringLiteral("_Travora_CannotWriteData")), error);
        frame.dataPath = m_dataFile->fileName();
        frame.dataLength = m_payloadLength - m_archiveLength;
        m_dataFile->close();
        // Releases the file object without removing the file, which now belongs to the receiver.
        m_dataFile.reset();
    }
    m_header.clear();
    m_archive.clear();
    m_inFrame = false;
    m_payloadLength = m_archiveLength = m_received = 0;
    frames->append(frame);
    return true;
}

bool TravoraFrameReader::appendBytes(const QByteArray& bytes, QList<Frame>* frames, Error* error)
{
    if (m_failed)
        return setError(error, Error(Error::PlatformDomain, 2, text(QStringLiteral("_Travora_BadHeader"))));
    qsizetype pos = 0;
    // Each round takes what one frame can use. With payload 10 and archive 6, a read of 47 bytes
    // gives 32 to the header, 6 to the archive, 4 to the file and 5 to the next header.
    while (pos < bytes.size()) {
        if (!m_inFrame) {
            const qsizetype take = qMin<qsizetype>(TravoraFrames::HeaderLength - m_header.size(), bytes.size() - pos);
            m_header.append(bytes.constData() + pos, take);
            pos += take;
            if (m_header.size() < TravoraFrames::HeaderLength)
                break;
            if (!startFrame(error))
                return false;
            continue;
        }
        if (m_archive.size() < m_archiveLength) {
            const qsizetype take = qsizetype(qMin<qint64>(m_archiveLength - m_archive.size(), bytes.size() - pos));
            m_archive.append(bytes.constData() + pos, take);
            pos += take;
            m_received += take;
        }
        // Bytes left over here mean the archive is complete, and a payload still short means
        // startFrame opened m_dataFile, so the pointer is set.
        if (pos < bytes.size() && m_received < m_payloadLength) {
            const qsizetype take = qsizetype(qMin<qint64>(m_payloadLength - m_received, bytes.size() - pos));
            if (m_dataFile->write(bytes.constData() + pos, take) != take)
                return fail(text(QStringLiteral("_Travora_CannotWriteData")), error);
            pos += take;
            m_received += take;
        }
        if (m_received == m_payloadLength && !finishFrame(frames, error))
            return false;
    }
    return true;
}
