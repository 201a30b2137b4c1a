/*
 * Converts property lists between QVariant trees and their XML and binary encodings, in memory or
 * by way of a file. Both writers classify each value with kindOf, and both readers produce the
 * same QVariant types. The XML side appends text or walks libxml2's node tree, while the binary
 * side works on a table of numbered objects that refer to each other by index. Progress and the
 * error live in a reader or writer object made for a single call, and the functions at the end
 * hand that error to the caller. Containers are counted from level 1 and held to MaximumDepth,
 * which also bounds the recursion.
 */
#include "PropertyList.h"

#include "foundation/AtomicFileWriter.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace PropertyList {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of binary dates.
constexpr qint64 ReferenceDateMSecs = 978307200000LL;

// The detail lands inside a sentence that supplies its own full stop, so callers pass a fragment
// such as "the data is too short", with no capital and no final dot.
Error readError(const QString& detail)
{
    return Error(Error::CocoaDomain, Error::PropertyListReadCorrupt,
                 QStringLiteral("The property list could not be read: %1.").arg(detail));
}

Error writeError(const QString& detail)
{
    return Error(Error::CocoaDomain, PropertyListWriteInvalid,
                 QStringLiteral("The property list could not be written: %1.").arg(detail));
}

// Signed and Unsigned stay apart so that integers above the qint64 range keep their magnitude.
// Invalid stands for whatever has no property list form.
enum class Kind { Invalid, Bool, Signed, Unsigned, Real, String, Data, Date, Array, Dictionary, Uid };

// Goes by the exact type stored in the variant, not by what it could convert to, so the text "5"
// is a String. BinaryWriter::flatten depends on this: it casts constData() straight to QString,
// QByteArray or PlistUID on the strength of the answer.
Kind kindOf(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return Kind::Bool;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return Kind::Signed;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return Kind::Unsigned;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::Real;
    case QMetaType::QString:
        return Kind::String;
    case QMetaType::QByteArray:
        return Kind::Data;
    case QMetaType::QDateTime:
        // A QDateTime without a valid moment has no number to encode. It becomes Invalid here, and
        // checkValue words a separate message for it.
        return v.toDateTime().isValid() ? Kind::Date : Kind::Invalid;
    case QMetaType::QVariantList:
    // A string list needs no case of its own later on, because toList() turns it into a list of
    // string variants.
    case QMetaType::QStringList:
        return Kind::Array;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return Kind::Dictionary;
    default:
        // PlistUID is not a built-in Qt type, so its type id is only known at run time and cannot
        // be a case label.
        if (v.metaType() == QMetaType::fromType<PlistUID>())
            return Kind::Uid;
        return Kind::Invalid;
    }
}

// Dictionaries come as QVariantMap (already sorted) or QVariantHash (sorted here).
QVariantMap toMap(const QVariant& v)
{
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    // QHash iterates in an order that may differ from run to run. Going through a QMap makes equal
    // dictionaries encode identically.
    QVariantMap map;
    const QVariantHash hash = v.toHash();
    for (auto it = hash.begin(); it != hash.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Walks the tree depth first and stops at the first offending value. The reason must not be null
// and is written only on failure. Both writers also call this on a value they already know to be
// Invalid, just to get the wording.
bool checkValue(const QVariant& v, int depth, QString* reason)
{
    if (depth > MaximumDepth) {
        *reason = QStringLiteral("containers nest deeper than %1 levels").arg(MaximumDepth);
        return false;
    }
    switch (kindOf(v)) {
    case Kind::Invalid:
        *reason = v.isValid() ? QStringLiteral("values of type %1 are not allowed").arg(QString::fromLatin1(v.typeName()))
                              : QStringLiteral("an empty value is not allowed");
        // An invalid date is still a filled variant, so the text chosen above would blame the type
        // QDateTime. This replaces it with the real cause.
        if (v.typeId() == QMetaType::QDateTime)
            *reason = QStringLiteral("an invalid date is not allowed");
        return false;
    case Kind::Array: {
        const QVariantList list = v.toList();
        for (const QVariant& item : list) {
            if (!checkValue(item, depth + 1, reason))
                return false;
        }
        return true;
    }
    case Kind::Dictionary: {
        const QVariantMap map = toMap(v);
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (!checkValue(it.value(), depth + 1, reason))
                return false;
        }
        return true;
    }
    default:
        return true;
    }
}

// ---------------------------------------------------------------------------------------------------
// XML writer

QString escapeXml(const QString& text)
{
    // Quotes pass through unchanged. That is enough for text between tags, which is where
    // writeText puts it, but not for an attribute value.
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        // A raw CR would come back as LF after XML line-end normalisation.
        case '\r': out += QLatin1String("&#13;"); break;
        default: out += c;
        }
    }
    return out;
}

// XML 1.0 cannot carry most control characters, not even as character references.
bool isXmlSafe(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    return true;
}

// Non-finite values are spelled as words that parseReal accepts, so they survive a round trip.
QString formatReal(double d)
{
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity");
    // Shortest form that still reads back as the same double: 0.1 is written as 0.1, not as
    // 0.10000000000000001.
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// Appends the text of a value to out while recursing. The depth starts at 0 and is both the number
// of tabs and one less than a container's level. The caller supplies the prolog and the <plist>
// tags. After a false return, out holds a partial document that must be dropped.
class XmlWriter
{
public:
    QByteArray out;
    Error error;

    bool write(const QVariant& v, int depth)
    {
        const QByteArray indent(depth, '\t');
        switch (kindOf(v)) {
        case Kind::Bool:
            line(indent, v.toBool() ? "<true/>" : "<false/>");
            return true;
        case Kind::Signed:
            line(indent, "<integer>" + QByteArray::number(v.toLongLong()) + "</integer>");
            return true;
        case Kind::Unsigned:
            line(indent, "<integer>" + QByteArray::number(v.toULongLong()) + "</integer>");
            return true;
        case Kind::Real:
            line(indent, "<real>" + formatReal(v.toDouble()).toLatin1() + "</real>");
            return true;
        case Kind::String:
            return writeText(indent, "string", v.toString());
        case Kind::Data: {
            const QByteArray b64 = v.toByteArray().toBase64();
            out += indent + "<data>\n";
            // 68 characters are 17 whole base64 groups, or 51 bytes per line. 100 bytes encode to
            // 136 characters and fill two lines, and empty data writes no line between the tags.
            // XmlReader strips the breaks and tabs again before decoding.
            for (qsizetype i = 0; i < b64.size(); i += 68)
                out += indent + b64.mid(i, 68) + '\n';
            out += indent + "</data>\n";
            return true;
        }
        case Kind::Date: {
            // The XML form carries whole seconds; round towards the past, also before 1970.
            const qint64 ms = v.toDateTime().toMSecsSinceEpoch();
            // Integer division truncates towards zero, which would move earlier dates forward. For
            // -1500 ms this gives -((1500 + 999) / 1000) = -2 seconds, while -1000 ms stays
            // exactly -1.
            const qint64 secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
            const QDateTime dt = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
            const QDate d = dt.date();
            const QTime t = dt.time();
            // The format has four digits for the year and no sign, and parseDate accepts nothing
            // else, so other years are refused instead of being written in a form that cannot be
            // read.
            if (d.year() < 1 || d.year() > 9999)
                return fail(QStringLiteral("the date %1 is outside the years 1 to 9999").arg(dt.toString(Qt::ISODate)));
            line(indent, "<date>"
                             + QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(), d.month(), d.day(),
                                                 t.hour(), t.minute(), t.second())
                                   .toLatin1()
                             + "</date>");
            return true;
        }
        case Kind::Uid:
            // XML has no element for an object reference, so it is spelled as a dictionary with
            // the single key CF$UID. XmlReader::parseDict turns that shape back into a PlistUID.
            out += indent + "<dict>\n";
            line(indent + '\t', "<key>CF$UID</key>");
            line(indent + '\t', "<integer>" + QByteArray::number(v.value<PlistUID>().value) + "</integer>");
            out += indent + "</dict>\n";
            return true;
        case Kind::Array: {
            // With depth starting at 0, depth + 1 is the level of this container, the outermost
            // being 1. Scalars inside the deepest permitted container are still fine.
            if (depth + 1 > MaximumDepth)
                return fail(QStringLiteral("containers nest deeper than %1 levels").arg(MaximumDepth));
            const QVariantList list = v.toList();
            if (list.isEmpty()) {
                line(indent, "<array/>");
                return true;
            }
            out += indent + "<array>\n";
            for (const QVariant& item : list) {
                if (!write(item, depth + 1))
                    return false;
            }
            out += indent + "</array>\n";
            return true;
        }
        case Kind::Dictionary: {
            if (depth + 1 > MaximumDepth)
                return fail(QStringLiteral("containers nest deeper than %1 levels").arg(MaximumDepth));
            const QVariantMap map = toMap(v);
            if (map.isEmpty()) {
                line(indent, "<dict/>");
                return true;
            }
            out += indent + "<dict>\n";
            for (auto it = map.begin(); it != map.end(); ++it) {
                // The key gets one extra tab by hand, which puts it in the same column as its
                // value, written at depth + 1.
                if (!writeText(indent + '\t', "key", it.key()) || !write(it.value(), depth + 1))
                    return false;
            }
            out += indent + "</dict>\n";
            return true;
        }
        case Kind::Invalid:
            break;
        }
        QString reason;
        // Only an Invalid value gets here. The check is run for its message alone, and its result
        // is already known to be false.
        checkValue(v, 0, &reason);
        return fail(reason);
    }

private:
    void line(const QByteArray& indent, const QByteArray& text) { out += indent + text + '\n'; }

    bool writeText(const QByteArray& indent, const char* tag, const QString& text)
    {
        // Tested before anything is appended, for dictionary keys as well as strings. The message
        // quotes at most 40 characters so that a long text does not swamp it.
        if (!isXmlSafe(text))
            return fail(QStringLiteral("the text \"%1\" holds a control character that XML cannot carry")
                            .arg(text.left(40)));
        const QByteArray t(tag);
        out += indent + '<' + t + '>' + escapeXml(text).toUtf8() + "</" + t + ">\n";
        return true;
    }

    bool fail(const QString& detail)
    {
        // No earlier error can be overwritten, because each false return goes straight up through
        // write.
        error = writeError(detail);
        return false;
    }
};

// ---------------------------------------------------------------------------------------------------
// XML reader

std::once_flag s_xmlInit;

// Parses one document into a libxml2 tree and converts it recursively. The error starts out null
// and is not reset by read, so each document needs a new reader.
class XmlReader
{
public:
    Error error;

    std::optional<QVariant> read(const QByteArray& data)
    {
        // libxml2's global setup must not run in two threads at once. The flag is shared by every
        // reader, so the first one initialises and others arriving meanwhile wait.
        std::call_once(s_xmlInit, [] { xmlInitParser(); });
        // xmlCtxtReadMemory takes the length as an int, so a larger size would be cut by the cast
        // below.
        if (data.size() > std::numeric_limits<int>::max())
            return fail(QStringLiteral("the document is too large"));
        // Property lists never declare entities; refusing them up front rules out expansion tricks.
        if (data.contains("<!ENTITY"))
            return fail(QStringLiteral("entity declarations are not allowed"));

        xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
        if (!ctxt)
            return fail(QStringLiteral("out of memory"));
        // No network, no DTD loading, no entity substitution. HUGE lifts libxml2's own depth limit
        // of 256 so our limit of 512 applies; entity declarations are refused above.
        const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;
        xmlDocPtr doc = xmlCtxtReadMemory(ctxt, data.constData(), int(data.size()), nullptr, nullptr, options);
        if (!doc) {
            const xmlError* e = xmlCtxtGetLastError(ctxt);
            // The error record belongs to the parser context, so its text is copied before the
            // context is freed. Trimming removes the line break that libxml2 puts at the end of
            // its messages.
            const QString message = e && e->message ? QString::fromUtf8(e->message).trimmed()
                                                    : QStringLiteral("not well-formed XML");
            const int lineNo = e ? e->line : 0;
            xmlFreeParserCtxt(ctxt);
            return fail(QStringLiteral("line %1: %2").arg(lineNo).arg(message));
        }
        std::optional<QVariant> result;
        xmlNodePtr root = xmlDocGetRootElement(doc);
        if (!root) {
            fail(QStringLiteral("the document has no root element"));
        } else if (name(root) == "plist") {
            xmlNodePtr value = nullptr;
            bool ok = true;
            for (xmlNodePtr n = root->children; n && ok; n = n->next) {
                // A false result has two meanings: the node can be ignored, or it was stray text
                // and ok is now false. In the second case the loop condition ends the scan, with
                // the error already recorded.
                if (!skippable(n, &ok))
                    continue;
                if (n->type != XML_ELEMENT_NODE || value) {
                    ok = false;
                    fail(QStringLiteral("<plist> must hold exactly one value"));
                } else {
                    value = n;
                }
            }
            // When ok is false the error has been set inside the loop and result simply stays
            // empty.
            if (ok && !value)
                fail(QStringLiteral("<plist> holds no value"));
            else if (ok)
                result = parse(value, 1);
        } else {
            // The <plist> wrapper is optional: a document whose root is itself a value, such as
            // <dict>, is read as that value.
            result = parse(root, 1);
        }
        // Strings and data in the result were copied out of the nodes, so the tree can go before
        // the result is returned.
        xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
        return result;
    }

private:
    static QByteArray name(xmlNodePtr n) { return QByteArray(reinterpret_cast<const char*>(n->name)); }

    // True for nodes that carry meaning; comments, processing instructions and blank text are skipped.
    // Sets *ok false (with the error) for stray text.
    bool skippable(xmlNodePtr n, bool* ok)
    {
        switch (n->type) {
        case XML_ELEMENT_NODE:
            return true;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            // Indentation between elements arrives as text nodes, so blank text has to be
            // tolerated. A CDATA section is judged in the same way.
            if (!QByteArray(reinterpret_cast<const char*>(n->content)).trimmed().isEmpty()) {
                *ok = false;
                fail(QStringLiteral("line %1: text outside a value").arg(n->line));
            }
            return false;
        // Entities are not substituted during parsing, so a reference to one can remain in the
        // tree as a node. Skipping it silently would lose content, hence the error.
        case XML_ENTITY_REF_NODE:
            *ok = false;
            fail(QStringLiteral("line %1: entity references are not allowed").arg(n->line));
            return false;
        default:
            return false;
        }
    }

    // Text content of a leaf element: text and CDATA only.
    std::optional<QString> text(xmlNodePtr e)
    {
        QByteArray bytes;
        // A comment can split the content into several text nodes, so the pieces are joined: "ab",
        // a comment and "cd" give "abcd". An element without children yields an empty text, not a
        // failure.
        for (xmlNodePtr n = e->children; n; n = n->next) {
            if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
                bytes += reinterpret_cast<const char*>(n->content);
            } else if (n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE) {
                continue;
            } else {
                fail(QStringLiteral("line %1: <%2> may hold only text").arg(e->line).arg(QString::fromUtf8(name(e))));
                return std::nullopt;
            }
        }
        return QString::fromUtf8(bytes);
    }

    // Converts one element, dispatching on its tag. Each path that returns nothing has recorded an
    // error first. The depth is the level this element would have as a container, 1 for the
    // outermost, and it is checked only for containers.
    std::optional<QVariant> parse(xmlNodePtr e, int depth)
    {
        const QByteArray tag = name(e);
        const int line = e->line;
        if (tag == "dict" || tag == "array") {
            if (depth > MaximumDepth)
                return fail(QStringLiteral("line %1: containers nest deeper than %2 levels").arg(line).arg(MaximumDepth));
            if (tag == "array")
                return parseArray(e, depth);
            return parseDict(e, depth);
        }
        if (tag == "true" || tag == "false") {
            // Blank text and comments are tolerated inside <true> and <false>. A child element
            // gets the message below, while stray text was already reported by skippable, so that
            // case only passes the failure on.
            for (xmlNodePtr n = e->children; n; n = n->next) {
                bool ok = true;
                if (skippable(n, &ok) || !ok)
                    return ok ? fail(QStringLiteral("line %1: <%2/> must be empty").arg(line).arg(QString::fromUtf8(tag)))
                              : std::nullopt;
            }
            return QVariant(tag == "true");
        }
        // The content is fetched before the tag is known to be valid, so an unknown element with
        // child elements is reported as holding more than text, not as unknown.
        const std::optional<QString> content = text(e);
        if (!content)
            return std::nullopt;
        // Whitespace in a string is part of the value. Numbers and dates, by contrast, are trimmed
        // before they are parsed.
        if (tag == "string")
            return QVariant(*content);
        if (tag == "integer") {
            const std::optional<QVariant> v = parseInteger(content->trimmed());
            if (!v)
                return fail(QStringLiteral("line %1: \"%2\" is not an integer").arg(line).arg(content->left(40)));
            return v;
        }
        if (tag == "real") {
            const std::optional<double> v = parseReal(content->trimmed());
            if (!v)
                return fail(QStringLiteral("line %1: \"%2\" is not a real number").arg(line).arg(content->left(40)));
            return QVariant(*v);
        }
        if (tag == "date") {
            const std::optional<QDateTime> v = parseDate(content->trimmed());
            if (!v)
                return fail(QStringLiteral("line %1: \"%2\" is not a date").arg(line).arg(content->left(40)));
            return QVariant(*v);
        }
        if (tag == "data") {
            QByteArray b64 = content->toLatin1();
            // Decoding is strict and stops at any character outside the base64 alphabet. The line
            // breaks and indentation that are normal in <data> must therefore go first.
            b64.replace(' ', QByteArray()).replace('\t', QByteArray()).replace('\n', QByteArray()).replace('\r', QByteArray());
            const auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return fail(QStringLiteral("line %1: <data> is not valid base64").arg(line));
            return QVariant(decoded.decoded);
        }
        // A <key> that stands where a value belongs, for example inside an array, ends up here
        // too.
        return fail(QStringLiteral("line %1: unknown element <%2>").arg(line).arg(QString::fromUtf8(tag)));
    }

    std::optional<QVariant> parseArray(xmlNodePtr e, int depth)
    {
        QVariantList list;
        for (xmlNodePtr n = e->children; n; n = n->next) {
            bool ok = true;
            if (!skippable(n, &ok)) {
                if (!ok)
                    return std::nullopt;
                continue;
            }
            std::optional<QVariant> v = parse(n, depth + 1);
            if (!v)
                return std::nullopt;
            list.append(std::move(*v));
        }
        return QVariant(list);
    }

    std::optional<QVariant> parseDict(xmlNodePtr e, int depth)
    {
        QVariantMap map;
        // Holds the key that is waiting for its value. An empty <key> still counts as one, because
        // the optional is then set and merely contains an empty string.
        std::optional<QString> key;
        for (xmlNodePtr n = e->children; n; n = n->next) {
            bool ok = true;
            if (!skippable(n, &ok)) {
                if (!ok)
                    return std::nullopt;
                continue;
            }
            if (!key) {
                if (name(n) != "key")
                    return fail(QStringLiteral("line %1: <dict> expects a <key> here, not <%2>").arg(n->line).arg(QString::fromUtf8(name(n))));
                key = text(n);
                if (!key)
                    return std::nullopt;
                continue;
            }
            // A second <key> while one is pending means that the pending key was never given a
            // value. The message names that pending key.
            if (name(n) == "key")
                return fail(QStringLiteral("line %1: the key \"%2\" has no value").arg(n->line).arg(key->left(40)));
            std::optional<QVariant> v = parse(n, depth + 1);
            if (!v)
                return std::nullopt;
            // If a key occurs twice, the later value replaces the earlier one.
            map.insert(*key, std::move(*v));
            key.reset();
        }
        if (key)
            return fail(QStringLiteral("line %1: the key \"%2\" has no value").arg(e->line).arg(key->left(40)));
        // A dictionary of only "CF$UID" with an integer is an object reference.
        if (map.size() == 1 && map.contains(QStringLiteral("CF$UID"))) {
            // parseInteger returns LongLong up to the signed maximum and ULongLong above it, so
            // both types are tested. With a negative number, or a value that is not an integer,
            // the dictionary stays a plain dictionary.
            const QVariant& uid = map.first();
            if (uid.typeId() == QMetaType::LongLong && uid.toLongLong() >= 0)
                return QVariant::fromValue(PlistUID{quint64(uid.toLongLong())});
            if (uid.typeId() == QMetaType::ULongLong)
                return QVariant::fromValue(PlistUID{uid.toULongLong()});
        }
        return QVariant(map);
    }

    // Splits off the sign and the 0x prefix, parses the rest as an unsigned magnitude and then
    // puts the sign back. "-0x10" becomes the digits "10" in base 16 and gives -16.
    static std::optional<QVariant> parseInteger(const QString& s)
    {
        QString digits = s;
        bool negative = false;
        if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
            negative = digits.startsWith(QLatin1Char('-'));
            digits.remove(0, 1);
        }
        int base = 10;
        if (digits.startsWith(QLatin1String("0x")) || digits.startsWith(QLatin1String("0X"))) {
            base = 16;
            digits.remove(0, 2);
        }
        // Catches a lone sign, a bare "0x" and a second sign as in "-+5" before the conversion
        // sees them.
        if (digits.isEmpty() || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
            return std::nullopt;
        bool ok = false;
        const quint64 magnitude = digits.toULongLong(&ok, base);
        if (!ok)
            return std::nullopt;
        if (negative) {
            // The negative range reaches one further than the positive one, so a magnitude of 2^63
            // is still allowed here.
            if (magnitude > quint64(std::numeric_limits<qint64>::max()) + 1)
                return std::nullopt;
            // Subtracting in unsigned arithmetic avoids signed overflow: 5 wraps to 2^64 - 5,
            // which is -5 as a qint64, and 2^63 maps to the smallest qint64, which could not be
            // had by negating a signed value.
            return QVariant(qint64(0 - magnitude));
        }
        // Only values that do not fit a qint64 become unsigned: 9223372036854775807 is stored
        // signed, 9223372036854775808 unsigned. BinaryReader draws the line at the same place for
        // its 16 byte integers.
        if (magnitude > quint64(std::numeric_limits<qint64>::max()))
            return QVariant(magnitude);
        return QVariant(qint64(magnitude));
    }

    static std::optional<double> parseReal(const QString& s)
    {
        const QString lower = s.toLower();
        if (lower == QLatin1String("nan"))
            return std::numeric_limits<double>::quiet_NaN();
        if (lower == QLatin1String("inf") || lower == QLatin1String("+inf") || lower == QLatin1String("infinity")
            || lower == QLatin1String("+infinity"))
            return std::numeric_limits<double>::infinity();
        if (lower == QLatin1String("-inf") || lower == QLatin1String("-infinity"))
            return -std::numeric_limits<double>::infinity();
        bool ok = false;
        // The C locale keeps the decimal separator a dot, whatever locale the application uses.
        const double d = QLocale::c().toDouble(s, &ok);
        if (!ok)
            return std::nullopt;
        return d;
    }

    static std::optional<QDateTime> parseDate(const QString& s)
    {
        static const QRegularExpression re(
            QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(\\.\\d{1,9})?Z$"));
        const QRegularExpressionMatch m = re.match(s);
        if (!m.hasMatch())
            return std::nullopt;
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // The captured fraction includes its dot, so ".1236" becomes "0.1236", then 123.6 and
        // finally 124 ms.
        int ms = 0;
        if (m.hasCaptured(7))
            ms = int(std::lround(QLocale::c().toDouble(QLatin1Char('0') + m.captured(7)) * 1000.0));
        const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        // The pattern only checks the number of digits. Values such as month 13 or second 60 are
        // caught here.
        if (!date.isValid() || !time.isValid())
            return std::nullopt;
        // Rounding can produce 1000 ms, as with ".9996", which QTime would not accept as a
        // millisecond part. Adding it afterwards carries into the next second.
        return QDateTime(date, time, Qt::UTC).addMSecs(ms);
    }

    // Keeps the first error, the one closest to the cause. The nullopt result converts to any
    // optional, which lets the parsing methods write "return fail(...)".
    std::nullopt_t fail(const QString& detail)
    {
        if (error.isNull())
            error = readError(detail);
        return std::nullopt;
    }
};

// ---------------------------------------------------------------------------------------------------
// Binary writer

void appendBigEndian(QByteArray& out, quint64 value, int bytes)
{
    // Emits the lowest bytes of the value, most significant first: 0x1234 in 2 bytes is 12 34.
    // Higher bits are dropped without notice, so callers take a width that fits, usually from
    // bytesFor.
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// Only powers of two are returned, because an integer marker stores the width as an exponent.
// 70000 needs three bytes and therefore gets four.
int bytesFor(quint64 value)
{
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFFULL)
        return 4;
    return 8;
}

// Writes a marker whose low nibble is the base 2 logarithm of the byte count, then the number. 200
// becomes 10 C8 and 300 becomes 11 01 2C.
void appendInteger(QByteArray& out, quint64 bits, bool isUnsigned)
{
    if (isUnsigned && bits > quint64(std::numeric_limits<qint64>::max())) {
        // Above the signed range: 16 bytes, the upper half zero.
        out.append(char(0x14));
        appendBigEndian(out, 0, 8);
        appendBigEndian(out, bits, 8);
        return;
    }
    // Negative numbers take all 8 bytes even when small, since narrower integers are read back as
    // unsigned: a one byte FF would return as 255 instead of -1.
    if (!isUnsigned && qint64(bits) < 0) {
        out.append(char(0x13));
        appendBigEndian(out, bits, 8);
        return;
    }
    const int n = bytesFor(bits);
    out.append(char(0x10 | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3)));
    appendBigEndian(out, bits, n);
}

// Packs counts up to 14 into the low nibble. 15 is the sign that an integer follows, so 15 itself
// takes the long form: an ASCII string of 5 characters starts with 55, one of 15 with 5F 10 0F.
void appendMarker(QByteArray& out, quint8 type, quint64 count)
{
    if (count < 15) {
        out.append(char(type | count));
    } else {
        out.append(char(type | 0x0F));
        appendInteger(out, count, true);
    }
}

// Works in two passes. First flatten numbers every object and collects its bytes and references,
// then write lays them out. The split is needed because the width of a reference depends on the
// total number of objects. The tables are never cleared, so each document needs its own writer.
class BinaryWriter
{
public:
    Error error;

    std::optional<QByteArray> write(const QVariant& root)
    {
        // The returned index can be ignored: the root takes its number before any of its children,
        // so it is object 0, as the trailer states below.
        if (!flatten(root, 1))
            return std::nullopt;
        const quint64 count = m_objects.size();
        // The highest index counts, not the number of objects: 256 objects end at index 255 and
        // need one byte, 257 need two. There is at least the root, so the subtraction cannot wrap.
        const int refSize = bytesFor(count - 1);

        QByteArray out("bplist00");
        // Upper estimate in one allocation: header, object bytes, references, offsets at their
        // widest and the trailer.
        out.reserve(8 + m_bytes.size() + qsizetype(m_refs.size()) * refSize + qsizetype(count) * 8 + 32);
        std::vector<quint64> offsets;
        offsets.reserve(count);
        // For the list [1, 1] the header is followed by A2 01 01 10 01: the array marker, two
        // references to object 1, then the shared integer. The offsets are 8 and 11, and the
        // offset table starts at 13.
        for (const Object& o : m_objects) {
            offsets.push_back(quint64(out.size()));
            out.append(m_bytes.constData() + o.offset, o.length);
            for (qsizetype r = o.firstRef; r < o.firstRef + o.refCount; ++r)
                appendBigEndian(out, m_refs[size_t(r)], refSize);
        }
        const quint64 tableOffset = quint64(out.size());
        // Offsets grow with the object number, so the last is the largest and its width fits them
        // all.
        const int offsetSize = bytesFor(offsets.empty() ? 0 : offsets.back());
        for (quint64 offset : offsets)
            appendBigEndian(out, offset, offsetSize);
        // The trailer has a fixed size of 6 + 1 + 1 + 8 + 8 + 8 = 32 bytes. BinaryReader finds it
        // by counting back from the end, so nothing may be appended after it.
        out.append(6, '\0'); // unused bytes and sort version
        out.append(char(offsetSize));
        out.append(char(refSize));
        appendBigEndian(out, count, 8);
        appendBigEndian(out, 0, 8); // the root is object 0
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    // Every object's marker and payload lie in one buffer; a container's member references
    // (written after its marker and count) in one list.
    struct Object
    {
        // The offset and length describe a slice of m_bytes, the other two fields a slice of
        // m_refs. Scalars have no references. For a container, the length covers just its marker
        // and count.
        qsizetype offset = 0;
        qsizetype length = 0;
        qsizetype firstRef = 0;
        qsizetype refCount = 0;
    };

    // Equal scalars are stored once. They are told apart by kind and value rather than by their
    // bytes, which would cost a buffer per lookup; each kind's bytes are a function of its value
    // alone, and no two kinds share a marker.
    enum class Scalar : quint8 { Bool, Integer, BigUnsigned, Real, Date, Uid };

    // The position in this vector is the object's number in the file, so entries are never
    // reordered or removed.
    std::vector<Object> m_objects;
    QByteArray m_bytes;
    std::vector<quint64> m_refs;
    // These three tables map a scalar already written to its object number. Containers are not
    // looked up, so two equal arrays are stored twice.
    QHash<std::pair<quint8, quint64>, quint64> m_fixed;
    QHash<QString, quint64> m_strings;
    QHash<QByteArray, quint64> m_data;

    bool fail(const QString& detail)
    {
        error = writeError(detail);
        return false;
    }

    // Starts an object at the current end of m_bytes. closeBytes must follow before the next
    // object starts, or the recorded length would take in the bytes of its successor.
    quint64 newObject()
    {
        m_objects.push_back(Object{m_bytes.size(), 0, 0, 0});
        return m_objects.size() - 1;
    }

    void closeBytes(quint64 index) { m_objects[index].length = m_bytes.size() - m_objects[index].offset; }

    template <class Append>
    quint64 addFixed(Scalar kind, quint64 value, Append append)
    {
        const auto key = std::make_pair(quint8(kind), value);
        const auto it = m_fixed.constFind(key);
        if (it != m_fixed.constEnd())
            return *it;
        // The append callback runs only for a value not seen before, and it must write to m_bytes,
        // from whose growth the length is taken.
        const quint64 index = newObject();
        append();
        closeBytes(index);
        m_fixed.insert(key, index);
        return index;
    }

    quint64 addInteger(quint64 bits, bool isUnsigned)
    {
        // A big unsigned value has bytes of its own; below that a value's bytes depend on its bits only.
        const bool big = isUnsigned && bits > quint64(std::numeric_limits<qint64>::max());
        // The kind is part of the key because bits alone are ambiguous: signed -1 and unsigned
        // 2^64 - 1 are both all ones yet are encoded differently. A signed 5 and an unsigned 5
        // share one object.
        return addFixed(big ? Scalar::BigUnsigned : Scalar::Integer, bits,
                        [&] { appendInteger(m_bytes, bits, isUnsigned); });
    }

    quint64 addDouble(Scalar kind, double d)
    {
        quint64 bits;
        // The bit pattern serves as the key, so 0.0 and -0.0 stay distinct and a NaN finds itself
        // again, which comparing doubles would not give.
        std::memcpy(&bits, &d, sizeof bits);
        return addFixed(kind, bits, [&] {
            m_bytes.append(char(kind == Scalar::Date ? 0x33 : 0x23));
            appendBigEndian(m_bytes, bits, 8);
        });
    }

    quint64 addString(const QString& s)
    {
        const auto it = m_strings.constFind(s);
        if (it != m_strings.constEnd())
            return *it;
        const quint64 index = newObject();
        bool ascii = true;
        // One character above 0x7F switches the whole string to two bytes per character.
        for (QChar c : s) {
            if (c.unicode() > 0x7F) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            appendMarker(m_bytes, 0x50, quint64(s.size()));
            const qsizetype at = m_bytes.size();
            m_bytes.resize(at + s.size());
            char* p = m_bytes.data() + at;
            for (QChar c : s)
                *p++ = char(c.unicode());
        } else {
            // The count is in UTF-16 units, not bytes: "n" followed by U+00E9 is written as 62 00
            // 6E 00 E9.
            appendMarker(m_bytes, 0x60, quint64(s.size()));
            for (QChar c : s)
                appendBigEndian(m_bytes, c.unicode(), 2);
        }
        closeBytes(index);
        m_strings.insert(s, index);
        return index;
    }

    quint64 addData(const QByteArray& data)
    {
        const auto it = m_data.constFind(data);
        if (it != m_data.constEnd())
            return *it;
        const quint64 index = newObject();
        appendMarker(m_bytes, 0x40, quint64(data.size()));
        m_bytes += data;
        closeBytes(index);
        m_data.insert(data, index);
        return index;
    }

    // Takes the complete list at once because an object's references must be adjacent in m_refs.
    // Nested containers add theirs while the members are being flattened, so this is called only
    // after that.
    void setRefs(quint64 index, const std::vector<quint64>& refs)
    {
        m_objects[index].firstRef = qsizetype(m_refs.size());
        m_objects[index].refCount = qsizetype(refs.size());
        m_refs.insert(m_refs.end(), refs.begin(), refs.end());
    }

    // Adds a value and whatever it contains, and returns its object number. An equal scalar stored
    // earlier gives the earlier number.
    std::optional<quint64> flatten(const QVariant& v, int depth)
    {
        switch (kindOf(v)) {
        case Kind::Bool: {
            const bool value = v.toBool();
            return addFixed(Scalar::Bool, value, [&] { m_bytes.append(char(value ? 0x09 : 0x08)); });
        }
        case Kind::Signed:
            return addInteger(quint64(v.toLongLong()), false);
        case Kind::Unsigned:
            return addInteger(v.toULongLong(), true);
        case Kind::Real:
            return addDouble(Scalar::Real, v.toDouble());
        case Kind::Date:
            // Binary dates are seconds as a double, counted from 2001 and negative before it. The
            // constant is in milliseconds, so half a second past the reference date gives 500 /
            // 1000.0 = 0.5.
            return addDouble(Scalar::Date, double(v.toDateTime().toMSecsSinceEpoch() - ReferenceDateMSecs) / 1000.0);
        case Kind::String:
            return addString(*static_cast<const QString*>(v.constData()));
        case Kind::Data:
            return addData(*static_cast<const QByteArray*>(v.constData()));
        case Kind::Uid: {
            const quint64 uid = static_cast<const PlistUID*>(v.constData())->value;
            return addFixed(Scalar::Uid, uid, [&] {
                // The low nibble holds the byte count minus one, unlike the exponent used for
                // integers: 300 becomes 81 01 2C.
                const int n = bytesFor(uid);
                m_bytes.append(char(0x80 | (n - 1)));
                appendBigEndian(m_bytes, uid, n);
            });
        }
        case Kind::Array: {
            if (depth > MaximumDepth) {
                fail(QStringLiteral("containers nest deeper than %1 levels").arg(MaximumDepth));
                return std::nullopt;
            }
            const QVariantList list = v.toList();
            // The container claims its number and closes its bytes before recursing, since its
            // members append to the same buffer.
            const quint64 index = newObject();
            appendMarker(m_bytes, 0xA0, quint64(list.size()));
            closeBytes(index);
            std::vector<quint64> refs;
            refs.reserve(size_t(list.size()));
            for (const QVariant& item : list) {
                const std::optional<quint64> ref = flatten(item, depth + 1);
                if (!ref)
                    return std::nullopt;
                refs.push_back(*ref);
            }
            setRefs(index, refs);
            return index;
        }
        case Kind::Dictionary: {
            if (depth > MaximumDepth) {
                fail(QStringLiteral("containers nest deeper than %1 levels").arg(MaximumDepth));
                return std::nullopt;
            }
            const QVariantMap map = toMap(v);
            const quint64 index = newObject();
            appendMarker(m_bytes, 0xD0, quint64(map.size()));
            closeBytes(index);
            std::vector<quint64> refs;
            refs.reserve(size_t(map.size()) * 2);
            // All keys come first, then all values in the same order, so value i is reference n +
            // i. Keys share the string table with ordinary strings, and a repeated key costs only
            // a reference.
            for (auto it = map.begin(); it != map.end(); ++it)
                refs.push_back(addString(it.key()));
            for (auto it = map.begin(); it != map.end(); ++it) {
                const std::optional<quint64> ref = flatten(it.value(), depth + 1);
                if (!ref)
                    return std::nullopt;
                refs.push_back(*ref);
            }
            setRefs(index, refs);
            return index;
        }
        case Kind::Invalid:
            break;
        }
        QString reason;
        checkValue(v, 0, &reason);
        fail(reason);
        return std::nullopt;
    }
};

// ---------------------------------------------------------------------------------------------------
// Binary reader

class BinaryReader
{
public:
    // The reader follows references from the root, so objects that nothing refers to are not
    // examined. The first failure ends the whole read and is the one kept here.
    Error error;

    std::optional<QVariant> read(const QByteArray& data)
    {
        m_data = reinterpret_cast<const uchar*>(data.constData());
        m_size = quint64(data.size());
        // The smallest size considered is an 8 byte header, one byte more and the 32 byte trailer.
        // Without this test the trailer pointer could start before the data.
        if (m_size < 8 + 1 + 32)
            return fail(QStringLiteral("the data is too short"));
        const uchar* trailer = m_data + m_size - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_count = bigEndian(trailer + 8, 8);
        const quint64 top = bigEndian(trailer + 16, 8);
        m_tableOffset = bigEndian(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return fail(QStringLiteral("the trailer gives invalid integer sizes"));
        if (m_count < 1 || top >= m_count)
            return fail(QStringLiteral("the trailer gives an invalid object count or root"));
        const quint64 end = m_size - 32;
        // Dividing the remaining space avoids count times size, which could wrap with a large
        // count from the trailer. The test against end comes first so that the subtraction cannot
        // wrap either. The lower bound of 9 leaves room for the header and one object byte.
        if (m_tableOffset < 9 || m_tableOffset > end || m_count > (end - m_tableOffset) / quint64(m_offsetSize))
            return fail(QStringLiteral("the offset table lies outside the data"));
        // A reference of refSize bytes must be able to name every object.
        if (m_refSize < 8 && (m_count - 1) >> (8 * m_refSize))
            return fail(QStringLiteral("object references are too narrow for the object count"));
        // These arrays are sized from the file's own count, so they come after the checks that tie
        // that count to the actual data size.
        m_state.assign(m_count, State::Unread);
        m_height.assign(m_count, 0);
        m_cache.resize(m_count);
        return object(top, 1);
    }

private:
    // Reading marks the objects on the path from the root to the current one. Meeting such an
    // object again means a cycle, whereas meeting a Done one is ordinary sharing.
    enum class State : quint8 { Unread, Reading, Done };

    // Points into the caller's byte array without owning it, so that array must outlive the read.
    // The values returned hold copies.
    const uchar* m_data = nullptr;
    quint64 m_size = 0;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_count = 0;
    quint64 m_tableOffset = 0;
    std::vector<State> m_state;
    // Nesting height of each finished object (0 for scalars): a shared object read again deeper
    // down must still keep the depth limit.
    std::vector<int> m_height;
    std::vector<QVariant> m_cache;

    // Does no bounds check. Callers first make sure that n bytes are there, and n is at most 8.
    static quint64 bigEndian(const uchar* p, int n)
    {
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    std::nullopt_t fail(const QString& detail)
    {
        if (error.isNull())
            error = readError(detail);
        return std::nullopt;
    }

    // Object bytes run from their offset up to the offset table.
    bool need(quint64 pos, quint64 length) const { return pos <= m_tableOffset && length <= m_tableOffset - pos; }

    // Reads a marker's count (the low nibble, or a following integer object when it is 15).
    bool count(quint64* pos, quint8 marker, quint64* out)
    {
        if ((marker & 0x0F) != 0x0F) {
            *out = marker & 0x0F;
            return true;
        }
        if (!need(*pos, 1)) {
            fail(QStringLiteral("a count lies outside the data"));
            return false;
        }
        const quint8 intMarker = m_data[*pos];
        // The nibble is an exponent of at most 15, so the shift fits an int, and widths above 8
        // bytes are then refused. For 5F 10 14 the count is 20, and pos moves on by two to the
        // first character.
        const int n = 1 << (intMarker & 0x0F);
        if ((intMarker & 0xF0) != 0x10 || n > 8 || !need(*pos + 1, quint64(n))) {
            fail(QStringLiteral("a count is not a valid integer"));
            return false;
        }
        *out = bigEndian(m_data + *pos + 1, n);
        *pos += 1 + quint64(n);
        return true;
    }

    // Returns the object with this number, reading it at most once. Without the cache, lists that
    // name the same child twice on each level would double the work per level, about a billion
    // reads after 30 levels.
    std::optional<QVariant> object(quint64 index, int depth)
    {
        if (index >= m_count)
            return fail(QStringLiteral("object reference %1 is out of range").arg(index));
        if (m_state[index] == State::Reading)
            return fail(QStringLiteral("object %1 refers back to itself").arg(index));
        if (m_state[index] == State::Done) {
            // An object of height h placed at this depth reaches down to level depth - 1 + h. With
            // a limit of 512, one of height 3 fits at depth 510 but not at 511. Scalars have
            // height 0 and fit in the deepest container.
            if (depth - 1 + m_height[index] > MaximumDepth)
                return fail(QStringLiteral("containers nest deeper than %1 levels").arg(MaximumDepth));
            return m_cache[index];
        }
        const quint64 offset = bigEndian(m_data + m_tableOffset + index * quint64(m_offsetSize), m_offsetSize);
        // Objects lie between the 8 byte header and the offset table, so parseAt can read the
        // marker without another check.
        if (offset < 8 || offset >= m_tableOffset)
            return fail(QStringLiteral("object %1 has an offset outside the data").arg(index));

        // Set before descending, so that a reference back to this object is noticed further down.
        // After a failure it stays set, which does no harm because the whole read is given up.
        m_state[index] = State::Reading;
        int height = 0;
        std::optional<QVariant> v = parseAt(offset, depth, &height);
        if (!v)
            return std::nullopt;
        m_state[index] = State::Done;
        m_height[index] = height;
        m_cache[index] = *v;
        return v;
    }

    std::optional<QVariant> parseAt(quint64 offset, int depth, int* height)
    {
        const quint8 marker = m_data[offset];
        quint64 pos = offset + 1;
        const quint8 type = marker & 0xF0;
        const quint8 low = marker & 0x0F;
        switch (type) {
        // Of the markers with a zero high nibble only the two booleans are accepted. The others
        // fall through to the unknown type error.
        case 0x00:
            if (marker == 0x08 || marker == 0x09)
                return QVariant(marker == 0x09);
            break;
        case 0x10: {
            if (low > 4 || !need(pos, quint64(1) << low))
                return fail(QStringLiteral("an integer at offset %1 is malformed").arg(offset));
            const int n = 1 << low;
            if (n == 16) {
                const quint64 high = bigEndian(m_data + pos, 8);
                const quint64 lowBits = bigEndian(m_data + pos + 8, 8);
                // The result is signed whenever it fits, as in XmlReader::parseInteger, so a
                // number has the same type whichever format it came from.
                if (high == 0)
                    return lowBits > quint64(std::numeric_limits<qint64>::max()) ? QVariant(lowBits) : QVariant(qint64(lowBits));
                // An upper half of all ones with the top bit of the lower half set is a
                // sign-extended negative number that still fits 64 bits.
                if (high == ~quint64(0) && qint64(lowBits) < 0)
                    return QVariant(qint64(lowBits));
                return fail(QStringLiteral("an integer at offset %1 exceeds 64 bits").arg(offset));
            }
            // A one byte FF therefore gives 255, while eight bytes of FF give -1.
            const quint64 bits = bigEndian(m_data + pos, n);
            // 1, 2 and 4 byte integers are unsigned, 8 byte ones signed.
            return QVariant(qint64(bits));
        }
        case 0x20: {
            if (low == 2 && need(pos, 4)) {
                const quint32 bits = quint32(bigEndian(m_data + pos, 4));
                float f;
                std::memcpy(&f, &bits, sizeof f);
                return QVariant(double(f));
            }
            if (low == 3 && need(pos, 8)) {
                const quint64 bits = bigEndian(m_data + pos, 8);
                double d;
                std::memcpy(&d, &bits, sizeof d);
                return QVariant(d);
            }
            return fail(QStringLiteral("a real at offset %1 is malformed").arg(offset));
        }
        case 0x30: {
            if (marker != 0x33 || !need(pos, 8))
                return fail(QStringLiteral("a date at offset %1 is malformed").arg(offset));
            const quint64 bits = bigEndian(m_data + pos, 8);
            double seconds;
            std::memcpy(&seconds, &bits, sizeof seconds);
            // About +-280,000 years; beyond that the milliseconds leave the range QDateTime keeps.
            if (!std::isfinite(seconds) || std::fabs(seconds) > 8.8e12)
                return fail(QStringLiteral("a date at offset %1 is out of range").arg(offset));
            // Rounds because most decimal fractions are inexact in binary and truncation could
            // lose a millisecond. 1.5 seconds becomes 1500 + 978307200000 ms.
            const qint64 ms = qint64(std::llround(seconds * 1000.0)) + ReferenceDateMSecs;
            return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
        }
        case 0x40:
        case 0x50:
        case 0x60: {
            quint64 n = 0;
            if (!count(&pos, marker, &n))
                return std::nullopt;
            const quint64 unit = type == 0x60 ? 2 : 1;
            // The division comes first so that n * unit cannot wrap around and pass the need check
            // with a small product.
            if (n > m_tableOffset / unit || !need(pos, n * unit))
                return fail(QStringLiteral("an object at offset %1 runs past the data").arg(offset));
            const char* p = reinterpret_cast<const char*>(m_data + pos);
            if (type == 0x40)
                return QVariant(QByteArray(p, qsizetype(n)));
            // Bytes above 0x7F are taken as Latin-1 characters and not refused, although
            // BinaryWriter only puts ASCII under this marker.
            if (type == 0x50)
                return QVariant(QString::fromLatin1(p, qsizetype(n)));
            QString s(qsizetype(n), Qt::Uninitialized);
            for (quint64 i = 0; i < n; ++i)
                s[qsizetype(i)] = QChar(char16_t(bigEndian(m_data + pos + 2 * i, 2)));
            return QVariant(s);
        }
        case 0x80: {
            // Any width from 1 to 8 is accepted here, including those such as 3 that BinaryWriter
            // does not produce.
            const int n = low + 1;
            if (n > 8 || !need(pos, quint64(n)))
                return fail(QStringLiteral("a UID at offset %1 is malformed").arg(offset));
            return QVariant::fromValue(PlistUID{bigEndian(m_data + pos, n)});
        }
        case 0xA0:
        case 0xC0:
        case 0xD0: {
            if (depth > MaximumDepth)
                return fail(QStringLiteral("containers nest deeper than %1 levels").arg(MaximumDepth));
            quint64 n = 0;
            if (!count(&pos, marker, &n))
                return std::nullopt;
            *height = 1;
            const quint64 refs = type == 0xD0 ? 2 : 1;
            // Bounds the count by the data present before it is used in the product or to reserve
            // memory. Each dictionary entry takes two references, a key and a value.
            if (n > m_tableOffset / (refs * quint64(m_refSize)) || !need(pos, n * refs * quint64(m_refSize)))
                return fail(QStringLiteral("a container at offset %1 runs past the data").arg(offset));
            // Reads member i by its position in the reference list and raises this container's
            // height to one more than its tallest member. The member's height is final by then,
            // because object sets it before returning.
            auto child = [&](quint64 i) -> std::optional<QVariant> {
                const quint64 ref = bigEndian(m_data + pos + i * quint64(m_refSize), m_refSize);
                std::optional<QVariant> v = object(ref, depth + 1);
                if (v)
                    *height = std::max(*height, 1 + m_height[ref]);
                return v;
            };
            // Type 0xC0 is read exactly like an array and also returns a list, in stored order and
            // with duplicates kept.
            if (type != 0xD0) {
                QVariantList list;
                list.reserve(qsizetype(n));
                for (quint64 i = 0; i < n; ++i) {
                    std::optional<QVariant> v = child(i);
                    if (!v)
                        return std::nullopt;
                    list.append(std::move(*v));
                }
                return QVariant(list);
            }
            QVariantMap map;
            for (quint64 i = 0; i < n; ++i) {
                std::optional<QVariant> key = child(i);
                if (!key)
                    return std::nullopt;
                // The key is resolved like any other object and only then tested, so a reference
                // to a number or container is refused here.
                if (key->typeId() != QMetaType::QString)
                    return fail(QStringLiteral("a dictionary at offset %1 has a key that is not a string").arg(offset));
                std::optional<QVariant> value = child(n + i);
                if (!value)
                    return std::nullopt;
                // A repeated key replaces the value read before it, as in the XML reader.
                map.insert(key->toString(), std::move(*value));
            }
            return QVariant(map);
        }
        default:
            break;
        }
        return fail(QStringLiteral("unknown object type 0x%1 at offset %2").arg(marker, 2, 16, QLatin1Char('0')).arg(offset));
    }
};

} // namespace

// Checks only what both formats have in common. XML can still refuse an accepted value, such as
// text with control characters or a date beyond the year 9999. A non-null reason is overwritten on
// success too, with an empty string.
bool isPropertyListValue(const QVariant& value, QString* reason)
{
    QString why;
    const bool ok = checkValue(value, 1, &why);
    if (reason)
        *reason = why;
    return ok;
}

std::optional<QByteArray> dataFromPropertyList(const QVariant& plist, Format format, Error* error)
{
    if (format == Format::Binary) {
        BinaryWriter writer;
        std::optional<QByteArray> out = writer.write(plist);
        if (!out)
            setError(error, writer.error);
        return out;
    }
    XmlWriter writer;
    writer.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist>\n<plist version=\"1.0\">\n";
    // Depth 0 here and 1 in BinaryWriter mean the same level, since XmlWriter adds one when it
    // tests the limit.
    if (!writer.write(plist, 0)) {
        setError(error, writer.error);
        return std::nullopt;
    }
    writer.out += "</plist>\n";
    return writer.out;
}

std::optional<QVariant> propertyListFromData(const QByteArray& data, Error* error, Format* detectedFormat)
{
    // Only this prefix selects the binary reader. Everything else is tried as XML, so arbitrary
    // bytes produce an XML error.
    if (data.startsWith("bplist")) {
        // The format is reported before parsing, so the caller learns it even when the read then
        // fails.
        if (detectedFormat)
            *detectedFormat = Format::Binary;
        if (!data.startsWith("bplist00")) {
            setError(error, readError(QStringLiteral("unsupported binary version \"%1\"")
                                          .arg(QString::fromLatin1(data.mid(6, 2).toHex()))));
            return std::nullopt;
        }
        BinaryReader reader;
        std::optional<QVariant> v = reader.read(data);
        if (!v)
            setError(error, reader.error);
        return v;
    }
    if (detectedFormat)
        *detectedFormat = Format::Xml;
    // Handled apart from parsing so that an empty or blank file gets a plain message and not a
    // libxml2 one.
    if (data.trimmed().isEmpty()) {
        setError(error, readError(QStringLiteral("the data is empty")));
        return std::nullopt;
    }
    XmlReader reader;
    std::optional<QVariant> v = reader.read(data);
    if (!v)
        setError(error, reader.error);
    return v;
}

std::optional<QVariant> readFile(const QString& path, Error* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Looked up after the failed open, to tell a missing file from one that exists but cannot
        // be opened.
        const qint64 code = file.exists() ? Error::FileReadUnknown : Error::FileNoSuchFile;
        setError(error, Error(Error::CocoaDomain, code,
                              QStringLiteral("The file \"%1\" could not be opened: %2.").arg(path, file.errorString()),
                              {{Error::FilePathKey, path}}));
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    // The error is collected locally so that the path can be added before it goes to the caller.
    Error e;
    std::optional<QVariant> v = propertyListFromData(data, &e);
    if (!v) {
        e.setUserInfoValue(Error::FilePathKey, path);
        setError(error, e);
    }
    return v;
}

bool writeFile(const QVariant& plist, const QString& path, Format format, Error* error)
{
    // The whole document is encoded before the file is touched, so a value that cannot be written
    // leaves an existing file as it was.
    const std::optional<QByteArray> data = dataFromPropertyList(plist, format, error);
    if (!data)
        return false;
    // A link under the name is replaced by the file, never written through.
    if (auto failure = AtomicFileWriter::writeFile(path, *data))
        return setError(error, *failure);
    return true;
}

} // namespace PropertyList
