#include "gedcom/GedcomImporter.h"

#include "gedcom/Data_AnselEncoding.h"

#include "foundation/Format.h"
#include "foundation/FreeMemory.h"
#include "foundation/StringTables.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringDecoder>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <utility>

Q_LOGGING_CATEGORY(lcGedcomReader, "genorra.gedcom.reader")

namespace {

constexpr qsizetype ProbeSize = 8192;

QString readerString(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("GedcomImporter"), QStringLiteral("GenorraCore"));
}
// A hostile file could otherwise fill the log with one message per line.
constexpr int MaxLevelDiagnostics = 20;

struct ConverterCloser
{
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Decodes through an ICU converter. Strict decoding fails (nullopt) on any byte sequence the
// converter cannot map; otherwise such bytes become U+FFFD.
std::optional<QString> decodeWithConverter(const char* name, QByteArrayView bytes, bool strict)
{
    if (strict && qstrcmp(name, "UTF-8") == 0) {
        // Checking and decoding UTF-8 is the common case and Qt's decoder is several times faster; for
        // valid input both give the same text, and invalid input is refused either way. A leading
        // byte-order mark stays, as with the converter.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        QString text(decoder.requiredSpace(bytes.size()), Qt::Uninitialized);
        {
            const FreeMemory::HugePagesWhileFilling fill(text.data(), size_t(text.size()) * sizeof(QChar));
            text.truncate(decoder.appendToBuffer(text.data(), bytes) - text.constData());
        }
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(name, &status));
    if (U_FAILURE(status) || !conv)
        return std::nullopt;
    if (strict) {
        ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        if (U_FAILURE(status))
            return std::nullopt;
    }
    if (bytes.size() > std::numeric_limits<int32_t>::max() / 2)
        return std::nullopt;
    QString out;
    // Every converter used here gives at most one UTF-16 unit per input byte, except when it
    // substitutes; one retry with the size ICU asks for covers that.
    qsizetype capacity = bytes.size() + 16;
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.resize(capacity);
        const FreeMemory::HugePagesWhileFilling fill(out.data(), size_t(out.size()) * sizeof(QChar));
        status = U_ZERO_ERROR;
        ucnv_resetToUnicode(conv.get());
        const int32_t length = ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(out.data()), int32_t(capacity),
                                             bytes.data(), int32_t(bytes.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            capacity = qsizetype(length) + 16;
            continue;
        }
        if (U_FAILURE(status))
            return std::nullopt;
        out.resize(length);
        return out;
    }
    return std::nullopt;
}

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The length of the valid UTF-8 sequence that starts at `i` with a byte above 127; 0 when none does
// (a stray byte, an overlong form, a surrogate, a code point past U+10FFFF, a cut sequence).
qsizetype utf8SequenceLength(QByteArrayView bytes, qsizetype i)
{
    const auto b = static_cast<unsigned char>(bytes[i]);
    qsizetype length = 0;
    char32_t lowest = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    char32_t code = b & (0x7F >> length);
    for (qsizetype k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(bytes[i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (c & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// A letter of several bytes that a writer cut between a line and its CONC continuation: its first
// bytes end the line, the rest begin the continuation's value. The bytes are moved after "CONC ",
// where the joined text has them all the same, so that the file reads as UTF-8 and every set of
// one byte a character reads it as before. Null when no letter is cut.
QByteArray rejoinLettersCutAtContinuations(QByteArrayView bytes)
{
    struct Move
    {
        qsizetype from, to, insertAt;
    };
    std::vector<Move> moves;
    const auto isContinuationByte = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    qsizetype lineStart = 0;
    while (lineStart < bytes.size()) {
        qsizetype end = lineStart;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        if (end == bytes.size())
            break;
        const qsizetype nextStart = [&] {
            qsizetype at = end;
            while (at < bytes.size() && (bytes[at] == '\r' || bytes[at] == '\n'))
                ++at;
            return at;
        }();
        if (end > lineStart && static_cast<unsigned char>(bytes[end - 1]) >= 0x80) {
            // The lead byte of an unfinished sequence among the line's last three bytes.
            qsizetype lead = -1;
            for (qsizetype at = end - 1; at >= std::max(lineStart, end - 3); --at) {
                if (!isContinuationByte(bytes[at])) {
                    lead = at;
                    break;
                }
            }
            const auto b = lead >= 0 ? static_cast<unsigned char>(bytes[lead]) : 0;
            const qsizetype length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
            const qsizetype missing = length - (end - lead);
            // Only inside a value: the line has its level and its tag, each ended by a blank, before the letter.
            const auto insideValue = [&] {
                qsizetype at = lineStart;
                for (int word = 0; word < 2; ++word) {
                    while (at < lead && bytes[at] == ' ')
                        ++at;
                    while (at < lead && bytes[at] != ' ')
                        ++at;
                    if (at >= lead)
                        return false;
                }
                return true;
            };
            if (length > 0 && missing > 0 && insideValue()) {
                qsizetype at = nextStart;
                while (at < bytes.size() && bytes[at] == ' ')
                    ++at;
                const qsizetype digits = at;
                while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9')
                    ++at;
                bool fits = at > digits;
                while (fits && at < bytes.size() && bytes[at] == ' ')
                    ++at;
                fits = fits && bytes.sliced(at).startsWith("CONC ") && at + 5 + missing <= bytes.size();
                for (qsizetype k = 0; fits && k < missing; ++k)
                    fits = isContinuationByte(bytes[at + 5 + k]);
                if (fits)
                    moves.push_back({lead, end, at + 5});
            }
        }
        lineStart = nextStart;
    }
    if (moves.empty())
        return {};
    QByteArray out;
    out.reserve(bytes.size());
    qsizetype copied = 0;
    for (const Move& move : moves) {
        out += bytes.sliced(copied, move.from - copied);
        out += bytes.sliced(move.to, move.insertAt - move.to);
        out += bytes.sliced(move.from, move.to - move.from);
        copied = move.insertAt;
    }
    out += bytes.sliced(copied);
    return out;
}

// Whether strict UTF-8 decoding accepts `bytes`, without decoding them.
bool isValidUtf8(QByteArrayView bytes)
{
    for (qsizetype i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
        } else if (const qsizetype length = utf8SequenceLength(bytes, i)) {
            i += length;
        } else {
            return false;
        }
    }
    return true;
}

// `decode` applied to pieces of about a megabyte, each cut after a line end (where no 8-bit set keeps
// a state), the texts joined in UTF-8.
template <typename Decode>
QByteArray utf8InPieces(QByteArrayView bytes, const Decode& decode)
{
    constexpr qsizetype Piece = qsizetype(1) << 20;
    // Room for the whole text at once: a buffer that grew on the way would be copied when a file of a
    // gigabyte is nearly read, with the file still held. Each byte gives at most one character: one
    // byte in UTF-8 where it is ASCII, at most three otherwise.
    qsizetype high = 0;
    for (char c : bytes)
        high += static_cast<unsigned char>(c) >= 0x80 ? 1 : 0;
    QByteArray out;
    out.reserve(bytes.size() + 2 * high);
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = bytes.size();
        if (start + Piece < bytes.size()) {
            const QByteArrayView window = bytes.sliced(start, Piece);
            const qsizetype cut = std::max(window.lastIndexOf('\n'), window.lastIndexOf('\r'));
            if (cut >= 0) {
                end = start + cut + 1;
            } else {
                // A line longer than a piece: up to its end.
                const qsizetype lf = bytes.indexOf('\n', start + Piece);
                const qsizetype cr = bytes.indexOf('\r', start + Piece);
                const qsizetype next = lf < 0 ? cr : cr < 0 ? lf : std::min(lf, cr);
                end = next < 0 ? bytes.size() : next + 1;
            }
        }
        out += decode(bytes.sliced(start, end - start)).toUtf8();
        start = end;
    }
    return out;
}

// UTF-16 (the converter `name`) decoded a piece of about a megabyte at a time, each cut after a line
// end, the texts joined in UTF-8; nullopt where `strict` decoding fails on any piece. A line end never
// falls inside a surrogate pair, so the pieces read as the whole would.
std::optional<QByteArray> utf16ToUtf8InPieces(QByteArrayView bytes, const char* name, bool strict)
{
    constexpr qsizetype Piece = qsizetype(1) << 20;
    const bool littleEndian = qstrcmp(name, "UTF-16LE") == 0;
    // Whether the unit at the even offset `at` is a line feed or a carriage return.
    const auto isLineEnd = [bytes, littleEndian](qsizetype at) {
        const char low = bytes[littleEndian ? at : at + 1];
        const char high = bytes[littleEndian ? at + 1 : at];
        return high == 0 && (low == '\n' || low == '\r');
    };
    // Room for the whole text at once, as for the 8-bit sets: a unit takes one byte in UTF-8 below
    // U+0080, two below U+0800, else three (a surrogate pair's four are fewer than its two units').
    qsizetype utf8Size = 0;
    for (qsizetype at = 0; at + 1 < bytes.size(); at += 2) {
        const auto unit = char16_t(static_cast<unsigned char>(bytes[littleEndian ? at + 1 : at]) << 8
                                   | static_cast<unsigned char>(bytes[littleEndian ? at : at + 1]));
        utf8Size += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    }
    QByteArray out;
    out.reserve(utf8Size + 16);
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = bytes.size();
        if (start + Piece < bytes.size()) {
            qsizetype cut = -1;
            for (qsizetype at = start + Piece - 2; at >= start && cut < 0; at -= 2)
                if (isLineEnd(at))
                    cut = at;
            // A line longer than a piece: up to its end.
            for (qsizetype at = start + Piece; cut < 0 && at + 1 < bytes.size(); at += 2)
                if (isLineEnd(at))
                    cut = at;
            if (cut >= 0)
                end = cut + 2;
        }
        const std::optional<QString> text = decodeWithConverter(name, bytes.sliced(start, end - start), strict);
        if (!text)
            return std::nullopt;
        out += text->toUtf8();
        start = end;
    }
    return out;
}

// Text whose every 8-bit set reads the same: printable ASCII, tabs and line ends.
bool isPlainAscii(QByteArrayView bytes)
{
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b >= 0x7F)
            return false;
    }
    return true;
}

// UTF-16 without a byte-order mark: the zero bytes of ASCII characters tell the byte order.
const char* utf16ConverterFor(QByteArrayView bytes)
{
    qsizetype evenZeros = 0;
    qsizetype oddZeros = 0;
    const qsizetype n = std::min<qsizetype>(bytes.size(), ProbeSize);
    for (qsizetype i = 0; i < n; ++i) {
        if (bytes[i] == 0)
            (i % 2 == 0 ? evenZeros : oddZeros)++;
    }
    return oddZeros > evenZeros ? "UTF-16LE" : "UTF-16BE";
}

// The value after `key` up to the next line end (or the end of `text`), trimmed.
QString valueAfter(const QString& text, qsizetype keyPos, qsizetype keyLength)
{
    qsizetype end = keyPos + keyLength;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
        ++end;
    return text.mid(keyPos + keyLength, end - keyPos - keyLength).trimmed();
}

// Windows-1252: Latin-1 with printable characters in 0x80-0x9F. The five bytes it leaves
// undefined keep their C1 code points, so no byte is ever lost to a replacement character.
QString decodeWindows1252(QByteArrayView bytes)
{
    static constexpr char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* data = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        data[i] = b >= 0x80 && b < 0xA0 ? high[b - 0x80] : char16_t(b);
    }
    return out;
}

// 8-bit text that names no set of its own: Mac OS Roman keeps its accented letters in 0x80-0x9F,
// where Windows-1252 has only rare punctuation, and Windows-1252 keeps them in 0xC0-0xFF.
bool looksLikeMacRoman(QByteArrayView bytes)
{
    qsizetype macLetters = 0;
    qsizetype windowsLetters = 0;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b < 0xA0)
            ++macLetters;
        else if (b >= 0xC0)
            ++windowsLetters;
    }
    return macLetters > windowsLetters;
}

// The last resort for bytes that are not UTF-8 everywhere: every valid multi-byte UTF-8 sequence
// is kept as UTF-8 when such sequences outnumber the stray bytes (a UTF-8 file with a few
// Windows-1252 letters pasted in), and each other byte is read as Windows-1252. A file of mostly
// stray bytes is Windows-1252 throughout, so that two of its letters never pair up by chance.
QString decodeUtf8OrWindows1252(QByteArrayView bytes)
{
    auto sequenceLength = [&bytes](qsizetype i) { return utf8SequenceLength(bytes, i); };
    qsizetype sequences = 0;
    qsizetype stray = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
        } else if (const qsizetype length = sequenceLength(i)) {
            ++sequences;
            i += length;
        } else {
            ++stray;
            ++i;
        }
    }
    if (sequences <= stray)
        return decodeWindows1252(bytes);
    QString out;
    out.reserve(bytes.size());
    qsizetype plainFrom = 0;
    auto flushPlain = [&](qsizetype until) {
        if (until > plainFrom)
            out += QString::fromUtf8(bytes.sliced(plainFrom, until - plainFrom));
    };
    for (qsizetype i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
        } else if (const qsizetype length = sequenceLength(i)) {
            i += length;
        } else {
            flushPlain(i);
            out += decodeWindows1252(bytes.sliced(i, 1));
            plainFrom = ++i;
        }
    }
    flushPlain(bytes.size());
    return out;
}

// A character set's name as programs spell it variously ("IBM PC", "IBMPC", "Windows-1252"):
// upper case, without blanks and hyphens.
QString setName(const std::optional<QString>& value)
{
    if (!value)
        return {};
    QString name = value->toUpper();
    name.remove(u' ');
    name.remove(u'-');
    return name;
}

// Code pages of DOS programs: 437 unless the header names 850 (in CHAR or its VERS line).
bool isDosCharacterSet(const std::optional<QString>& value)
{
    static const QStringList names{QStringLiteral("IBMPC"),  QStringLiteral("MSDOS"),  QStringLiteral("DOS"),
                                   QStringLiteral("IBMPC850"), QStringLiteral("IBM850"), QStringLiteral("CP850"),
                                   QStringLiteral("IBM437"), QStringLiteral("CP437")};
    return value && names.contains(setName(value));
}

bool isWindowsCharacterSet(const std::optional<QString>& value)
{
    static const QStringList names{QStringLiteral("IBMWINDOWS"), QStringLiteral("WINDOWS1252"), QStringLiteral("CP1252")};
    return value && names.contains(setName(value));
}

bool startsWithZero(const std::optional<QString>& text)
{
    return text && !text->isEmpty() && text->front() == u'0';
}

void normalizeLineEnds(QString& text)
{
    const qsizetype first = text.indexOf(u'\n');
    if (first < 0)
        return;
    // One pass in place: CR LF becomes CR, a lone LF becomes CR.
    char16_t* data = reinterpret_cast<char16_t*>(text.data());
    const qsizetype size = text.size();
    qsizetype out = first;
    char16_t previous = first > 0 ? data[first - 1] : 0;
    for (qsizetype in = first; in < size; ++in) {
        const char16_t c = data[in];
        if (c != u'\n')
            data[out++] = c;
        else if (previous != u'\r')
            data[out++] = u'\r';
        previous = c;
    }
    text.truncate(out);
}

void normalizeLineEnds(QByteArray& text)
{
    const qsizetype first = text.indexOf('\n');
    if (first < 0)
        return;
    char* data = text.data();
    const qsizetype size = text.size();
    qsizetype out = first;
    char previous = first > 0 ? data[first - 1] : 0;
    for (qsizetype in = first; in < size; ++in) {
        const char c = data[in];
        if (c != '\n')
            data[out++] = c;
        else if (previous != '\r')
            data[out++] = '\r';
        previous = c;
    }
    text.truncate(out);
}

// Calls `visit(piece, lineNumber, pieceStart, pieceEnd)` for each line of `text` longer than one character; the
// decoded document ends its lines with CR alone. Lines are numbered from `firstLineNumber`.
template <typename Visit>
void forEachLine(QStringView text, int firstLineNumber, Visit&& visit)
{
    int lineNumber = firstLineNumber - 1;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\r', start);
        if (end < 0)
            end = text.size();
        ++lineNumber;
        const QStringView piece = text.mid(start, end - start);
        const qsizetype pieceStart = start;
        start = end + 1;
        if (piece.size() > 1)
            visit(piece, lineNumber, pieceStart, pieceStart + piece.size());
    }
}

// forEachLine over UTF-8 text: each line is decoded into one buffer, which `visit` must not keep.
template <typename Visit>
void forEachUtf8Line(QByteArrayView text, int firstLineNumber, Visit&& visit)
{
    QString buffer;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    int lineNumber = firstLineNumber - 1;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf('\r', start);
        if (end < 0)
            end = text.size();
        ++lineNumber;
        const QByteArrayView piece = text.sliced(start, end - start);
        const qsizetype pieceStart = start;
        start = end + 1;
        if (piece.size() < 2)
            continue;
        // Never more UTF-16 units than bytes. A line of one character is no line, however many bytes
        // it takes.
        if (buffer.size() < piece.size())
            buffer.resize(piece.size());
        decoder.resetState();
        const QStringView line(buffer.constData(), decoder.appendToBuffer(buffer.data(), piece) - buffer.constData());
        if (line.size() > 1)
            visit(line, lineNumber, pieceStart, pieceStart + piece.size());
    }
}

void warnMisplacedLevel(int level, int lineNumber, int& diagnostics)
{
    if (diagnostics < MaxLevelDiagnostics)
        qCWarning(lcGedcomReader, "Error with Tag Level %d in line %d", level, lineNumber);
    else if (diagnostics == MaxLevelDiagnostics)
        qCWarning(lcGedcomReader, "Further lines with misplaced levels are not reported");
    ++diagnostics;
}

} // namespace

QString GedcomImporter::generateDocumentString(const QByteArray& dataAsGiven, QString* encodingUsed, bool* assumed,
                                               qsizetype* textIsBytesFrom, QByteArray* decodedUtf8)
{
    if (assumed)
        *assumed = false;
    if (textIsBytesFrom)
        *textIsBytesFrom = -1;
    // Read as if the writer had not cut any letter between a line and its continuation.
    const QByteArray rejoined = rejoinLettersCutAtContinuations(dataAsGiven);
    const QByteArray& data = rejoined.isNull() ? dataAsGiven : rejoined;
    auto finish = [encodingUsed](QString text, const char* name) {
        if (encodingUsed)
            *encodingUsed = QString::fromLatin1(name);
        normalizeLineEnds(text);
        return text;
    };
    // Where the caller can take the bytes for the text (UTF-8 as it is, or ASCII that every set
    // reads alike), the text is not made: the file is not held twice.
    auto bytesAreText = [encodingUsed, textIsBytesFrom, &rejoined, decodedUtf8, &finish](qsizetype from, const char* name) {
        if (encodingUsed)
            *encodingUsed = QString::fromLatin1(name);
        // The caller holds the bytes as they were, not as they are read.
        if (!rejoined.isNull()) {
            if (!decodedUtf8)
                return finish(QString::fromUtf8(rejoined.sliced(from)), name);
            *decodedUtf8 = rejoined.sliced(from);
            return QString();
        }
        *textIsBytesFrom = from;
        return QString();
    };
    const QByteArrayView bytes(data);
    // A file in an 8-bit set: decoded piece by piece straight into UTF-8 where the caller asks for
    // that, so that the file and its text in UTF-16 are never held side by side.
    auto eightBit = [&](const char* name, const auto& decode) {
        if (!decodedUtf8)
            return finish(decode(bytes), name);
        if (encodingUsed)
            *encodingUsed = QString::fromLatin1(name);
        *decodedUtf8 = utf8InPieces(bytes, decode);
        return QString();
    };
    const auto windows1252 = [](QByteArrayView piece) { return decodeWindows1252(piece); };
    const auto macRoman = [](QByteArrayView piece) { return decodeWithConverter("macintosh", piece, false).value_or(QString()); };

    // A byte-order mark is the strongest evidence there is; it decides before the header does.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        if (textIsBytesFrom && isValidUtf8(bytes.sliced(3)))
            return bytesAreText(3, "UTF-8");
        return finish(decodeWithConverter("UTF-8", bytes.sliced(3), false).value_or(QString()), "UTF-8");
    }
    // UTF-16, taken where it starts a GEDCOM line or `any` text will do: with `decodedUtf8` decoded a
    // piece at a time straight into UTF-8, as the 8-bit sets are, so that the file is never held beside
    // its text at twice its size.
    QString utf16Result;
    auto utf16Text = [&](const char* name, QByteArrayView from, bool strict, bool any) {
        if (!decodedUtf8) {
            std::optional<QString> text = decodeWithConverter(name, from, strict);
            if (!text || (!any && !startsWithZero(text)))
                return false;
            utf16Result = finish(std::move(*text), name);
            return true;
        }
        std::optional<QByteArray> utf8 = utf16ToUtf8InPieces(from, name, strict);
        if (!utf8 || (!any && !utf8->startsWith('0')))
            return false;
        if (encodingUsed)
            *encodingUsed = QString::fromLatin1(name);
        *decodedUtf8 = std::move(*utf8);
        utf16Result = QString();
        return true;
    };
    for (const auto& [mark, name] : {std::pair{"\xFF\xFE", "UTF-16LE"}, std::pair{"\xFE\xFF", "UTF-16BE"}}) {
        if (!bytes.startsWith(mark))
            continue;
        if (utf16Text(name, bytes.sliced(2), false, true))
            return utf16Result;
        return finish(QString(), name);
    }

    // The header is ASCII in every 8-bit set, so the probe is read byte for byte; only when it
    // does not show "0 HEAD" that way is the file taken for UTF-16.
    const QByteArrayView probeBytes = bytes.first(std::min<qsizetype>(bytes.size(), ProbeSize));
    QString probe;
    if (probeBytes.indexOf("0 HEAD") >= 0) {
        probe = QString::fromLatin1(probeBytes);
    } else {
        const char* utf16 = utf16ConverterFor(bytes);
        const QString utf16Probe =
            decodeWithConverter(utf16, probeBytes.first(probeBytes.size() & ~qsizetype(1)), false).value_or(QString());
        if (utf16Probe.contains(QStringLiteral("0 HEAD"))) {
            // A header readable only as UTF-16 means the whole file is UTF-16, whatever CHAR says.
            if (utf16Text(utf16, bytes, false, true))
                return utf16Result;
        }
        probe = utf16Probe;
    }

    std::optional<QString> charValue;
    std::optional<QString> versValue;
    const qsizetype charPos = probe.indexOf(QStringLiteral("1 CHAR "));
    if (charPos >= 0) {
        charValue = valueAfter(probe, charPos, 7);
        const QString window = probe.mid(charPos, 100);
        const qsizetype versPos = window.indexOf(QStringLiteral("2 VERS "));
        if (versPos >= 0)
            versValue = valueAfter(window, versPos, 7);
    }
    auto is = [](const std::optional<QString>& value, const char* name) {
        return !value || value->compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    // Read only where a branch asks: it checks the whole file, which a file that names UTF-8 need not.
    std::optional<bool> knownUtf8Evidence;
    auto utf8Evidence = [&]() {
        if (!knownUtf8Evidence)
            knownUtf8Evidence = !isAscii(bytes) && isValidUtf8(bytes);
        return *knownUtf8Evidence;
    };
    // The text of valid UTF-8 holding at least one multi-byte sequence: no 8-bit legacy text looks like
    // that by chance, so such a file is UTF-8 whatever its header claims.
    auto utf8Text = [&]() {
        if (textIsBytesFrom)
            return bytesAreText(0, "UTF-8");
        return finish(decodeWithConverter("UTF-8", bytes, true).value_or(QString()), "UTF-8");
    };

    auto has = [](const std::optional<QString>& value, const char* name) {
        return value && value->compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    // Printable ASCII reads the same in every set below but those ICU is asked for by name (which
    // may read it otherwise): the way each of them would take ends with the same text.
    const bool namedByIcu = !isDosCharacterSet(charValue) && !isWindowsCharacterSet(charValue) && !is(charValue, "ANSI")
                            && !has(charValue, "MACINTOSH") && !is(charValue, "ASCII") && !is(charValue, "UTF-8")
                            && !is(charValue, "UNICODE") && !is(charValue, "ANSEL");
    if (textIsBytesFrom && !namedByIcu && isPlainAscii(bytes))
        return bytesAreText(0, "US-ASCII");
    // Bytes above 127 in a file that names no 8-bit set, or only "ANSI" or "ASCII": other programs
    // read them as Windows-1252, and so do we (never as replacement characters). The caller reports
    // the set that was assumed.
    auto assume = [&](const char* name) {
        if (assumed)
            *assumed = !isAscii(bytes);
        if (qstrcmp(name, "macintosh") == 0)
            return eightBit(name, macRoman);
        return eightBit(name, windows1252);
    };

    if (isDosCharacterSet(charValue)) {
        if (utf8Evidence())
            return utf8Text();
        const bool cp850 = charValue->contains(QLatin1String("850")) || (versValue && versValue->contains(QLatin1String("850")));
        const char* name = cp850 ? "ibm-850" : "ibm-437";
        // Both code pages give a character to every byte.
        return eightBit(name, [name](QByteArrayView piece) { return decodeWithConverter(name, piece, true).value_or(QString()); });
    }
    if (isWindowsCharacterSet(charValue)) {
        if (utf8Evidence())
            return utf8Text();
        return eightBit("windows-1252", windows1252);
    }
    if (is(charValue, "ANSI")) {
        if (utf8Evidence())
            return utf8Text();
        return assume("windows-1252");
    }
    if (has(charValue, "MACINTOSH")
        || (has(charValue, "ASCII") && (has(versValue, "MACINTOSH") || has(versValue, "MacOS Roman")))) {
        if (utf8Evidence())
            return utf8Text();
        return eightBit("macintosh", macRoman);
    }
    if (is(charValue, "ASCII")) {
        if (isAscii(bytes)) {
            if (textIsBytesFrom)
                return bytesAreText(0, "US-ASCII");
            return finish(QString::fromLatin1(bytes), "US-ASCII");
        }
        if (utf8Evidence())
            return utf8Text();
        // Not ASCII after all. "ASCII" without a version is how Mac programs name Mac OS Roman;
        // under another version the bytes tell Mac OS Roman from Windows-1252.
        return assume(!versValue || looksLikeMacRoman(bytes) ? "macintosh" : "windows-1252");
    } else if (is(charValue, "UTF-8")) {
        if (textIsBytesFrom) {
            if (bytes.startsWith('0') && isValidUtf8(bytes))
                return bytesAreText(0, "UTF-8");
        } else {
            auto text = decodeWithConverter("UTF-8", bytes, true);
            if (startsWithZero(text))
                return finish(std::move(*text), "UTF-8");
        }
    } else if (is(charValue, "UNICODE")) {
        if (utf16Text(utf16ConverterFor(bytes), bytes, true, false))
            return utf16Result;
    } else if (is(charValue, "ANSEL")) {
        if (utf8Evidence())
            return utf8Text();
        const auto ansel = [](QByteArrayView piece) { return AnselEncoding::stringFromAnselEncodedData(piece.toByteArray()); };
        if (decodedUtf8) {
            // Marks wait for their letter only within a line: pieces cut after line ends read the same.
            QString text = eightBit("ANSEL", ansel);
            if (decodedUtf8->startsWith('0'))
                return text;
            *decodedUtf8 = QByteArray();
        } else if (QString text = AnselEncoding::stringFromAnselEncodedData(data); text.startsWith(u'0')) {
            return finish(std::move(text), "ANSEL");
        }
    } else {
        // Any other character set that ICU knows by that name (LATIN1, IBM437, WINDOWS-1252 ...).
        const QByteArray name = charValue->toLatin1();
        auto text = decodeWithConverter(name.constData(), bytes, true);
        if (startsWithZero(text))
            return finish(std::move(*text), name.constData());
    }

    const bool validUtf8 = textIsBytesFrom && isValidUtf8(bytes);
    if (textIsBytesFrom) {
        if (validUtf8 && bytes.startsWith('0'))
            return bytesAreText(0, "UTF-8");
    } else if (auto text = decodeWithConverter("UTF-8", bytes, true); startsWithZero(text)) {
        return finish(std::move(*text), "UTF-8");
    }
    if (utf16Text(utf16ConverterFor(bytes), bytes, true, false))
        return utf16Result;
    qCInfo(lcGedcomReader) << "Used Fallback ASCII encoding for GEDCOM import";
    // Unchecked UTF-8 would turn every byte it cannot read into U+FFFD, letters included; those
    // bytes are read as Windows-1252 instead, and the caller tells the user.
    if (validUtf8)
        return bytesAreText(0, "UTF-8 (unchecked)");
    if (!textIsBytesFrom)
        if (auto text = decodeWithConverter("UTF-8", bytes, true))
            return finish(std::move(*text), "UTF-8 (unchecked)");
    if (assumed)
        *assumed = true;
    return finish(decodeUtf8OrWindows1252(bytes), "windows-1252 (fallback)");
}

std::unique_ptr<GedcomImporterLine> GedcomImporter::buildLineTree(
    const QString& document, std::vector<std::unique_ptr<GedcomImporterLine>>* orphans, int* lineCount)
{
    auto root = std::make_unique<GedcomImporterLine>();
    GedcomImporterLine* current = root.get();
    int count = 0;
    int diagnostics = 0;
    forEachLine(document, 1, [&](QStringView piece, int lineNumber, qsizetype, qsizetype) {
        // Text without a level (a line break inside a value, stray text) is listed on its own and
        // leaves the tree as it was, so the lines after it still find their record.
        if (GedcomImporterLine::lacksLevel(piece)) {
            if (orphans)
                orphans->push_back(GedcomImporterLine::malformedLine(piece, lineNumber));
            return;
        }
        auto line = std::make_unique<GedcomImporterLine>(piece, lineNumber);
        ++count;
        // Levels on the current branch run -1, 0, 1 ... current->level(), so a fitting parent
        // exists exactly when the new level lies in 0 .. current->level() + 1.
        const int level = line->level();
        if (level >= 0 && level <= current->level() + 1) {
            GedcomImporterLine* parent = current;
            while (parent->level() != level - 1)
                parent = parent->superline();
            current = parent->addSubline(std::move(line));
            return;
        }
        if (level >= 0)
            warnMisplacedLevel(level, lineNumber, diagnostics);
        if (orphans)
            orphans->push_back(std::move(line));
    });
    if (lineCount)
        *lineCount = count;
    return root;
}

int GedcomImporter::indexRecords(const QString& document)
{
    m_recordsText.clear();
    m_recordsText.reserve(document.size() + document.size() / 8);
    std::optional<FreeMemory::HugePagesWhileFilling> fill(std::in_place, m_recordsText.data(),
                                                          size_t(m_recordsText.capacity()));
    const int count = indexRecordLines(
        [&document](const auto& visit) { forEachLine(document, 1, visit); }, document.size(),
        [this, &document](qsizetype begin, qsizetype end) {
            const qsizetype kept = m_recordsText.size();
            m_recordsText += QStringView(document).mid(begin, end - begin).toUtf8();
            return std::pair{kept, m_recordsText.size()};
        });
    fill.reset();
    m_recordsText.squeeze();
    return count;
}

int GedcomImporter::indexRecordsOfBytes(QByteArray document)
{
    // The bytes are the records' text already: each record keeps its span of them, and only the lines
    // the index makes (record lines, orphans) are decoded, one at a time into one buffer.
    normalizeLineEnds(document);
    m_recordsText = std::move(document);
    const QByteArrayView text(m_recordsText);
    return indexRecordLines([text](const auto& visit) { forEachUtf8Line(text, 1, visit); }, text.size(),
                            [](qsizetype begin, qsizetype end) { return std::pair{begin, end}; });
}

template <typename Lines, typename Keep>
int GedcomImporter::indexRecordLines(const Lines& lines, qsizetype textSize, const Keep& keep)
{
    // The tree that buildLineTree makes, one record at a time: a level-0 line always fits under the
    // root, so each record is the run of lines up to the next one, and whether a line fits depends
    // only on the levels before it. Only the record lines are made here; the rest is kept as text.
    m_rootLine = std::make_unique<GedcomImporterLine>();
    m_recordTexts.clear();
    m_lastLineNumber = 0;
    int count = 0;
    int diagnostics = 0;
    int currentLevel = -1;
    GedcomImporterLine* record = nullptr;
    // A large file holds a million record lines, nearly all of a few kinds.
    static const QString kinds[] = {QStringLiteral("INDI"), QStringLiteral("FAM"), QStringLiteral("SOUR"),
                                    QStringLiteral("NOTE"), QStringLiteral("OBJE")};
    qsizetype recordBegin = 0;   // in the text, after the record line
    const QString notRead = readerString(QStringLiteral("_GedcomImporter_Dropped_RecordNotRead"));
    auto closeRecord = [&](qsizetype end) {
        if (!record)
            return;
        if (end <= recordBegin) {
            // A top-level line of no record kind and with nothing below it is read by no phase: it is
            // listed now, not kept (a file may hold millions of them).
            if (!m_keepLinesForAudit && !record->isCrossReference() && record->tag() != GedcomTag_HEAD) {
                const QString tag = record->tagString();
                if (tag != QLatin1String("TRLR")) {
                    addDroppedLine(record, record->tag() == GedcomTag_UNKNOWN ? notRead : reasonRecordNotRead(record));
                    (void)m_rootLine->removeSubline(record);
                    ++m_linesListedOnly;
                }
            }
            return;
        }
        RecordText text;
        std::tie(text.begin, text.end) = keep(recordBegin, end);
        text.firstLineNumber = record->lineNumber() + 1;
        record->setKeptTextIndex(int(m_recordTexts.size()));
        m_recordTexts.push_back(text);
    };
    lines([&](QStringView piece, int lineNumber, qsizetype pieceStart, qsizetype pieceEnd) {
        // As in buildLineTree: text without a level is listed on its own and changes nothing.
        if (GedcomImporterLine::lacksLevel(piece)) {
            m_orphanLines.push_back(GedcomImporterLine::malformedLine(piece, lineNumber));
            m_lastLineNumber = lineNumber;
            return;
        }
        ++count;
        m_lastLineNumber = lineNumber;
        const int level = GedcomImporterLine::levelOfLine(piece);
        if (level == 0) {
            closeRecord(pieceStart);
            record = m_rootLine->addSubline(std::make_unique<GedcomImporterLine>(piece, lineNumber, m_gedcom7));
            m_lastRecordTag = record->tagString();
            m_anyRecord = m_anyRecord || record->isCrossReference() || isPersonRecord(record) || isFamilyRecord(record);
            if (record->isCrossReference())
                countRecordKind(record->content());
            for (const QString& kind : kinds)
                record->shareContent(kind);
            recordBegin = pieceEnd + 1;
            currentLevel = 0;
            return;
        }
        if (level >= 0 && level <= currentLevel + 1) {
            currentLevel = level;
            return;
        }
        if (level >= 0) {
            warnMisplacedLevel(level, lineNumber, diagnostics);
            m_orphanLines.push_back(std::make_unique<GedcomImporterLine>(piece, lineNumber, m_gedcom7));
        }
    });
    closeRecord(textSize);
    m_recordTexts.shrink_to_fit();
    return count;
}

void GedcomImporter::countRecordKind(const QString& content)
{
    QStringView kind(content);
    if (const qsizetype space = kind.indexOf(u' '); space >= 0)
        kind = kind.first(space);
    kind = kind.left(32);
    for (auto& [name, count] : m_recordKinds)
        if (name == kind) {
            ++count;
            return;
        }
    // A hostile file could name a new kind on every record; a few are enough to tell the user.
    if (m_recordKinds.size() < 16)
        m_recordKinds.emplace_back(kind.toString(), 1);
}

void GedcomImporter::compactRecordsText()
{
    qsizetype unread = 0;
    for (const RecordText& span : std::as_const(m_recordTexts))
        if (span.begin >= 0)
            unread += span.end - span.begin;
    if (unread > m_recordsText.size() / 2)
        return;
    QByteArray kept;
    kept.reserve(unread);
    for (RecordText& span : m_recordTexts) {
        if (span.begin < 0)
            continue;
        const qsizetype begin = kept.size();
        kept += QByteArrayView(m_recordsText).sliced(span.begin, span.end - span.begin);
        span.begin = begin;
        span.end = kept.size();
    }
    m_recordsText = std::move(kept);
}

qsizetype GedcomImporter::keptText(const GedcomImporterLine* record) const
{
    const qsizetype index = record->keptTextIndex();
    if (index < 0 || size_t(index) >= m_recordTexts.size() || m_recordTexts[size_t(index)].begin < 0)
        return -1;
    return index;
}

void GedcomImporter::loadRecordLines(GedcomImporterLine* record)
{
    const qsizetype index = keptText(record);
    if (index < 0)
        return;
    const RecordText span = std::exchange(m_recordTexts[size_t(index)], RecordText());
    record->setKeptTextIndex(-1);
    // Read line by line from the kept text: a record of millions of lines is never held decoded whole.
    const QByteArrayView body = QByteArrayView(m_recordsText).sliced(span.begin, span.end - span.begin);
    GedcomImporterLine* current = record;
    // A run of continuation lines of one kind, one after the other below one line, is read into the
    // first of them: what its reader joins comes out the same, without a line object for each (a
    // chain of millions of short CONC lines would take many times the file).
    GedcomImporterLine* run = nullptr;
    auto endRun = [&run]() { run = nullptr; };
    int lines = 0;
    QString tooLong;
    forEachUtf8Line(body, span.firstLineNumber, [&](QStringView piece, int lineNumber, qsizetype, qsizetype) {
        // Lines that fit nowhere, and text without a level, were taken as orphans when the records
        // were indexed.
        if (GedcomImporterLine::lacksLevel(piece))
            return;
        const int level = GedcomImporterLine::levelOfLine(piece);
        if (level < 1 || level > current->level() + 1)
            return;
        auto line = std::make_unique<GedcomImporterLine>(piece, lineNumber, m_gedcom7);
        if (lines >= MaximumLinesPerRecord && !(current->level() == level && current->isContinuation()
                                                 && line->tag() == current->tag())) {
            // Past the limit every line is listed as it is read and let go at once.
            if (tooLong.isNull())
                tooLong = Format::stringWithFormat(readerString(QStringLiteral("_GedcomImporter_Dropped_RecordTooLong")),
                                                   {MaximumLinesPerRecord});
            line->setSuperline(record);
            addDroppedLine(line.get(), tooLong);
            ++m_linesListedOnly;
            return;
        }
        if (current->level() == level && current->isContinuation() && line->tag() == current->tag()) {
            if (!run)
                run = current;
            run->appendContinuation(*line);
            ++m_joinedLines;
            return;
        }
        endRun();
        ++lines;
        GedcomImporterLine* parent = current;
        while (parent->level() != level - 1)
            parent = parent->superline();
        current = parent->addSubline(std::move(line));
    });
    endRun();
    // Continuations of the record's own line stay for the record's reader (a note's text).
    m_joinedLines += record->joinContinuations();
}

bool GedcomImporter::recordTextLinksToMissingRecord(const GedcomImporterLine* record, const GedcomIdentifierTable<bool>& identifiers) const
{
    const qsizetype index = keptText(record);
    if (index < 0)
        return false;
    const RecordText& found = m_recordTexts[size_t(index)];
    const QByteArrayView body = QByteArrayView(m_recordsText).sliced(found.begin, found.end - found.begin);
    qsizetype start = 0;
    while (start < body.size()) {
        qsizetype end = body.indexOf('\r', start);
        if (end < 0)
            end = body.size();
        const QByteArrayView piece = body.sliced(start, end - start).trimmed();
        start = end + 1;
        // Only a line ending in "@" can hold a link; such lines are few and are read whole.
        if (piece.size() < 4 || piece.back() != '@')
            continue;
        const GedcomImporterLine line(QString::fromUtf8(piece));
        if (line.isPointer() && isRecordLinkValue(line.content()) && !identifiers.contains(line.content()))
            return true;
    }
    return false;
}

bool GedcomImporter::declaresGedcom7(QStringView start)
{
    // The header comes first; its GEDC structure names the version ("2 VERS 7.0").
    static const QRegularExpression version(QStringLiteral("(?:^|[\\r\\n])[ \\t]*1 +GEDC *[\\r\\n]+(?:[ \\t]*[2-9] +[^\\r\\n]*[\\r\\n]+)*?[ \\t]*2 +VERS +7\\b"));
    const qsizetype end = start.indexOf(QRegularExpression(QStringLiteral("[\\r\\n][ \\t]*0 ")));
    return version.match(end < 0 ? start : start.first(end)).hasMatch();
}
