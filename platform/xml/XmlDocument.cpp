#include "xml/XmlDocument.h"

#include <QByteArrayView>
#include <QRegularExpression>
#include <QStringDecoder>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/tree.h>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>

const QString XmlDocument::ErrorDomain = QStringLiteral("XmlDocument");

namespace {

std::once_flag s_xmlInit;

// Bytes between two looks at the stop token in the passes over the text before libxml2 reads it.
constexpr qsizetype StopCheckBytes = 256 * 1024;

} // namespace

// Why a text was refused.
struct XmlParseFailure
{
    QString message;
    int code = XmlDocument::NotReadableError;
};

namespace {

XmlParseFailure cancelled()
{
    return {QStringLiteral("the reading was cancelled"), XmlDocument::CancelledError};
}

// What the start tags of a text hold at most: attributes on one tag, and namespace declarations in
// all. Counted over the very bytes libxml2 then reads, in one linear pass over tags that skips
// comments, CDATA, processing instructions and declarations.
struct TagCounts
{
    int mostAttributes = 0;
    int namespaceDeclarations = 0;
    qsizetype longestValue = 0;
};

std::optional<TagCounts> countTags(const QByteArray& data, const std::stop_token& stop)
{
    const char* p = data.constData();
    const char* const end = p + data.size();
    const auto startsWith = [&](const char* at, std::string_view text) {
        return std::string_view(at, size_t(end - at)).substr(0, text.size()) == text;
    };
    const auto pastMarker = [&](const char* from, std::string_view marker) {
        const size_t at = std::string_view(from, size_t(end - from)).find(marker);
        return at == std::string_view::npos ? end : from + at + marker.size();
    };
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    TagCounts counts;
    const char* nextCheck = p + StopCheckBytes;
    while (p < end) {
        if (p >= nextCheck) {
            if (stop.stop_requested())
                return std::nullopt;
            nextCheck = p + StopCheckBytes;
        }
        const void* open = std::memchr(p, '<', size_t(end - p));
        if (!open)
            break;
        p = static_cast<const char*>(open) + 1;
        if (startsWith(p, "!--")) {
            p = pastMarker(p + 3, "-->");
        } else if (startsWith(p, "![CDATA[")) {
            p = pastMarker(p + 8, "]]>");
        } else if (startsWith(p, "?")) {
            p = pastMarker(p + 1, "?>");
        } else if (!startsWith(p, "/")) {
            // To the closing ">", past quoted values and, in a declaration, its bracketed subset.
            const bool declaration = startsWith(p, "!");
            char quote = 0;
            const char* valueStart = p;
            int depth = 0;
            int count = 0;
            for (; p < end; ++p) {
                if (quote) {
                    if (*p == quote) {
                        quote = 0;
                        if (!declaration)
                            counts.longestValue = std::max(counts.longestValue, qsizetype(p - valueStart));
                    }
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                    valueStart = p + 1;
                } else if (*p == '[' || *p == ']') {
                    depth += declaration ? (*p == '[' ? 1 : -1) : 0;
                } else if (*p == '=') {
                    count += declaration ? 0 : 1;
                } else if (*p == '>' && depth <= 0) {
                    break;
                } else if (!declaration && isSpace(*p) && startsWith(p + 1, "xmlns") && p + 6 < end
                           && (p[6] == ':' || p[6] == '=' || isSpace(p[6]))) {
                    ++counts.namespaceDeclarations;
                }
                if (p >= nextCheck) {
                    if (stop.stop_requested())
                        return std::nullopt;
                    nextCheck = p + StopCheckBytes;
                }
            }
            if (quote && !declaration)
                counts.longestValue = std::max(counts.longestValue, qsizetype(p - valueStart));
            counts.mostAttributes = std::max(counts.mostAttributes, count);
            if (counts.longestValue > XmlDocument::MaximumAttributeLength
                || counts.mostAttributes > XmlDocument::MaximumAttributes
                || counts.namespaceDeclarations > XmlDocument::MaximumNamespaceDeclarations)
                break;
        }
    }
    return counts;
}

bool startsWithBytes(QByteArrayView data, std::initializer_list<unsigned char> bytes)
{
    if (data.size() < qsizetype(bytes.size()))
        return false;
    qsizetype i = 0;
    for (const unsigned char b : bytes) {
        if (static_cast<unsigned char>(data.at(i++)) != b)
            return false;
    }
    return true;
}

bool startsWithByteOrderMark(QByteArrayView data)
{
    return startsWithBytes(data, {0xEF, 0xBB, 0xBF}) || startsWithBytes(data, {0xFE, 0xFF})
           || startsWithBytes(data, {0xFF, 0xFE});
}

// The encoding an XML declaration names, in capitals; empty when there is none.
QByteArray declaredEncoding(const QByteArray& text)
{
    if (!text.startsWith("<?xml"))
        return {};
    const QByteArray head = text.left(1024);
    const qsizetype end = head.indexOf("?>");
    if (end < 0)
        return {};
    static const QRegularExpression pattern(QStringLiteral("\\sencoding\\s*=\\s*[\"']([A-Za-z][A-Za-z0-9._-]*)[\"']"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(head.left(end)));
    return match.hasMatch() ? match.captured(1).toLatin1().toUpper() : QByteArray();
}

bool isUtf8Name(const QByteArray& encoding)
{
    return encoding == "UTF-8" || encoding == "UTF8" || encoding == "US-ASCII" || encoding == "ASCII";
}

// Whether a declared encoding names the wide encoding that the marks or first characters showed.
bool declarationFits(const QByteArray& declared, QStringConverter::Encoding found)
{
    if (declared.isEmpty())
        return true;
    switch (found) {
    case QStringConverter::Utf16LE:
        return declared == "UTF-16" || declared == "UTF16" || declared == "UTF-16LE" || declared == "UCS-2"
               || declared == "ISO-10646-UCS-2";
    case QStringConverter::Utf16BE:
        return declared == "UTF-16" || declared == "UTF16" || declared == "UTF-16BE" || declared == "UCS-2"
               || declared == "ISO-10646-UCS-2";
    case QStringConverter::Utf32LE:
        return declared == "UTF-32" || declared == "UTF32" || declared == "UTF-32LE" || declared == "UCS-4"
               || declared == "ISO-10646-UCS-4";
    case QStringConverter::Utf32BE:
        return declared == "UTF-32" || declared == "UTF32" || declared == "UTF-32BE" || declared == "UCS-4"
               || declared == "ISO-10646-UCS-4";
    default:
        return false;
    }
}

std::optional<QByteArray> convertWithIconv(const QByteArray& text, const QByteArray& encoding,
                                           const std::stop_token& stop, XmlParseFailure* failure)
{
    iconv_t converter = iconv_open("UTF-8", encoding.constData());
    if (converter == iconv_t(-1)) {
        failure->message = QStringLiteral("the encoding \"%1\" is not supported").arg(QString::fromLatin1(encoding));
        return std::nullopt;
    }
    // iconv never writes through its input pointer; a copy of a large reply would cost time that no
    // stop can shorten.
    char* in = const_cast<char*>(text.constData());
    size_t inLeft = size_t(text.size());
    QByteArray out;
    // Room for the longest UTF-8 of any byte up front: pages are touched only as they fill, and no
    // copy of a growing text holds up a stop.
    out.reserve(text.size() * 3 + 16);
    char buffer[64 * 1024];
    bool ok = true;
    int rounds = 0;
    while (inLeft > 0) {
        if (++rounds % 4 == 0 && stop.stop_requested()) {
            iconv_close(converter);
            *failure = cancelled();
            return std::nullopt;
        }
        char* o = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(converter, &in, &inLeft, &o, &outLeft);
        out.append(buffer, o - buffer);
        if (result == size_t(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(converter);
    if (!ok) {
        failure->message = QStringLiteral("the text is not valid %1").arg(QString::fromLatin1(encoding));
        return std::nullopt;
    }
    return out;
}

// UTF-16 or UTF-32 as UTF-8, a piece at a time so that a stop is heard.
std::optional<QByteArray> convertWide(QByteArrayView data, QStringConverter::Encoding encoding,
                                      const std::stop_token& stop, XmlParseFailure* failure)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom);
    QByteArray out;
    out.reserve(data.size() * 3 / 2 + 16); // never grown, so never copied
    QString carried; // a high surrogate whose low half is in the next piece
    for (qsizetype at = 0; at < data.size(); at += StopCheckBytes) {
        if (stop.stop_requested()) {
            *failure = cancelled();
            return std::nullopt;
        }
        QString piece = carried + QString(decoder.decode(data.sliced(at, qMin(StopCheckBytes, data.size() - at))));
        carried.clear();
        if (!piece.isEmpty() && piece.back().isHighSurrogate()) {
            carried = piece.back();
            piece.chop(1);
        }
        out += piece.toUtf8();
    }
    if (decoder.hasError() || !carried.isEmpty()) {
        failure->message = QStringLiteral("the text is not valid %1")
                               .arg(QString::fromLatin1(QStringConverter::nameForEncoding(encoding)));
        return std::nullopt;
    }
    return out;
}

// The text as UTF-8 without a byte order mark: exactly what libxml2 reads. A byte order mark or the
// first characters tell UTF-16 and UTF-32; other text is UTF-8 unless its declaration names another
// encoding. A second mark, or a declaration that names another encoding than the mark or the first
// characters showed, is refused, so every count before libxml2 sees the characters it parses.
std::optional<QByteArray> utf8Text(const QByteArray& data, const std::stop_token& stop, XmlParseFailure* failure)
{
    std::optional<QStringConverter::Encoding> wide;
    qsizetype mark = 0;
    if (startsWithBytes(data, {0x00, 0x00, 0xFE, 0xFF})) {
        wide = QStringConverter::Utf32BE;
        mark = 4;
    } else if (startsWithBytes(data, {0xFF, 0xFE, 0x00, 0x00})) {
        wide = QStringConverter::Utf32LE;
        mark = 4;
    } else if (startsWithBytes(data, {0xFE, 0xFF})) {
        wide = QStringConverter::Utf16BE;
        mark = 2;
    } else if (startsWithBytes(data, {0xFF, 0xFE})) {
        wide = QStringConverter::Utf16LE;
        mark = 2;
    } else if (startsWithBytes(data, {0x00, 0x00, 0x00, 0x3C})) {
        wide = QStringConverter::Utf32BE;
    } else if (startsWithBytes(data, {0x3C, 0x00, 0x00, 0x00})) {
        wide = QStringConverter::Utf32LE;
    } else if (startsWithBytes(data, {0x00, 0x3C, 0x00, 0x3F})) {
        wide = QStringConverter::Utf16BE;
    } else if (startsWithBytes(data, {0x3C, 0x00, 0x3F, 0x00})) {
        wide = QStringConverter::Utf16LE;
    } else if (startsWithBytes(data, {0x4C, 0x6F, 0xA7, 0x94})) {
        failure->message = QStringLiteral("EBCDIC text is not read");
        return std::nullopt;
    } else if (startsWithBytes(data, {0xEF, 0xBB, 0xBF})) {
        mark = 3;
    }
    const QByteArrayView rest = QByteArrayView(data).sliced(mark);
    const XmlParseFailure twoMarks{QStringLiteral("the text has more than one byte order mark")};
    const XmlParseFailure disagree{QStringLiteral("the byte order mark or first characters and the declared encoding disagree")};
    std::optional<QByteArray> text;
    if (wide) {
        text = convertWide(rest, *wide, stop, failure);
        if (!text)
            return std::nullopt;
        if (startsWithBytes(*text, {0xEF, 0xBB, 0xBF})) {
            *failure = twoMarks;
            return std::nullopt;
        }
        if (!declarationFits(declaredEncoding(*text), *wide)) {
            *failure = disagree;
            return std::nullopt;
        }
    } else {
        if (mark && startsWithByteOrderMark(rest)) {
            *failure = twoMarks;
            return std::nullopt;
        }
        text = mark ? data.sliced(mark) : data; // shares the reply's bytes when there is nothing to strip
        const QByteArray encoding = declaredEncoding(*text);
        if (mark && !encoding.isEmpty() && !isUtf8Name(encoding)) {
            *failure = disagree;
            return std::nullopt;
        }
        // Declared UTF-16 or UTF-32 without their byte patterns is ASCII text: libxml2 reads it as
        // UTF-8 too.
        if (!encoding.isEmpty() && !isUtf8Name(encoding) && !encoding.startsWith("UTF-16")
            && !encoding.startsWith("UTF-32")) {
            text = convertWithIconv(*text, encoding, stop, failure);
            if (!text)
                return std::nullopt;
        } else if (!QByteArrayView(*text).isValidUtf8()) {
            // libxml2 would go on in Latin-1 and read other characters than were counted.
            failure->message = QStringLiteral("the text is not valid UTF-8");
            return std::nullopt;
        }
    }
    // No character of XML is U+0000; with them gone, libxml2 finds no other encoding in the first
    // bytes than UTF-8.
    if (std::memchr(text->constData(), 0, size_t(text->size()))) {
        failure->message = QStringLiteral("the text holds a null character");
        return std::nullopt;
    }
    return text;
}

} // namespace

// Builds our tree straight from libxml2's callbacks: no tree of libxml2's own, comments and
// instructions kept nowhere but counted, and the stop token heard at every callback and every
// read of more text.
struct TreeBuilder
{
    xmlParserCtxtPtr parser = nullptr;
    std::stop_token stop;
    const QByteArray* text = nullptr;
    qsizetype readOffset = 0;
    std::unique_ptr<XmlNode> root;
    XmlNode* current = nullptr;
    int depth = 0;
    int nodes = 0;
    qint64 bytes = 0;
    XmlParseFailure failure;
    bool failed = false;
    // libxml2 keeps names in a dictionary, so equal names share one pointer and here one string.
    QHash<const xmlChar*, QString> names;

    QString name(const xmlChar* value);
    // False (and the parse halted) once a limit broke or a stop was asked for.
    bool admit(int newNodes, qint64 newBytes);
    void halt(const XmlParseFailure& why);

    static void startElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                             int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int nb_defaulted,
                             const xmlChar** attributes);
    static void endElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI);
    static void characters(void* context, const xmlChar* text, int length);
};

namespace {

TreeBuilder* builderOf(void* context)
{
    return static_cast<TreeBuilder*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

} // namespace

QString TreeBuilder::name(const xmlChar* value)
{
    if (!value)
        return {};
    auto it = names.find(value);
    if (it == names.end()) {
        it = names.insert(value, QString::fromUtf8(reinterpret_cast<const char*>(value)));
        bytes += it->size() * 2 + 64;
    }
    return *it;
}

void TreeBuilder::halt(const XmlParseFailure& why)
{
    if (!failed) {
        failed = true;
        failure = why;
    }
    xmlStopParser(parser);
}

bool TreeBuilder::admit(int newNodes, qint64 newBytes)
{
    if (failed)
        return false;
    if (stop.stop_requested()) {
        halt(cancelled());
        return false;
    }
    nodes += newNodes;
    bytes += newBytes;
    if (nodes > XmlDocument::MaximumNodes) {
        halt({QStringLiteral("too many elements, comments or instructions")});
        return false;
    }
    if (bytes > XmlDocument::MaximumMemoryUsage) {
        halt({QStringLiteral("the document needs too much memory")});
        return false;
    }
    return true;
}

namespace {

int readText(void* context, char* buffer, int length)
{
    auto* builder = static_cast<TreeBuilder*>(context);
    // A failed read ends libxml2's input: a long name, value or comment stops here too.
    if (builder->stop.stop_requested())
        return -1;
    const qsizetype count = qMin<qsizetype>(length, builder->text->size() - builder->readOffset);
    if (count <= 0)
        return 0;
    std::memcpy(buffer, builder->text->constData() + builder->readOffset, size_t(count));
    builder->readOffset += count;
    return int(count);
}

int closeText(void*)
{
    return 0;
}

// Any document type declaration ends the parse before its internal subset is read, so no entity is
// ever declared, whatever the text's encoding.
void refuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    builderOf(context)->halt({QStringLiteral("document type declarations are not allowed")});
}

void refuseEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
{
    builderOf(context)->halt({QStringLiteral("entity declarations are not allowed")});
}

void refuseReference(void* context, const xmlChar*)
{
    builderOf(context)->halt({QStringLiteral("entity references are not allowed")});
}

} // namespace

void TreeBuilder::startElement(void* context, const xmlChar* localname, const xmlChar*, const xmlChar* URI, int, const xmlChar**,
                  int nb_attributes, int, const xmlChar** attributes)
{
    TreeBuilder* builder = builderOf(context);
    // The node, its block's overhead and its place in the parent's list.
    if (!builder->admit(1, qint64(sizeof(XmlNode)) + 48 + 2 * qint64(sizeof(void*))))
        return;
    if (builder->depth >= XmlDocument::MaximumDepth)
        return builder->halt({QStringLiteral("elements nest too deeply")});
    if (nb_attributes > XmlDocument::MaximumAttributes)
        return builder->halt({QStringLiteral("an element has more than %1 attributes").arg(XmlDocument::MaximumAttributes)});
    auto node = std::make_unique<XmlNode>();
    node->m_name = builder->name(localname);
    if (URI)
        node->m_namespace = builder->name(URI);
    for (int i = 0; i < nb_attributes; ++i) {
        const xmlChar* const* attribute = attributes + 5 * i;
        const auto* value = reinterpret_cast<const char*>(attribute[3]);
        QString text = QString::fromUtf8(value, attribute[4] - attribute[3]);
        // Without entity substitution libxml2 hands a "&" on as "&#38;"; nothing else in a value
        // starts with "&".
        if (text.contains(QLatin1Char('&')))
            text.replace(QStringLiteral("&#38;"), QStringLiteral("&"));
        if (!builder->admit(0, text.size() * 2 + 96))
            return;
        node->m_attributes.append({builder->name(attribute[0]), text});
    }
    XmlNode* parent = builder->current;
    node->m_parent = parent;
    XmlNode* added = node.get();
    if (parent)
        parent->m_children.push_back(std::move(node));
    else if (!builder->root)
        builder->root = std::move(node);
    else
        return builder->halt({QStringLiteral("the document has more than one root element")});
    builder->current = added;
    ++builder->depth;
}

void TreeBuilder::endElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    TreeBuilder* builder = builderOf(context);
    if (builder->failed || !builder->current)
        return;
    builder->current = builder->current->m_parent;
    --builder->depth;
}

void TreeBuilder::characters(void* context, const xmlChar* text, int length)
{
    TreeBuilder* builder = builderOf(context);
    XmlNode* target = builder->current;
    if (!target)
        return;
    const QString piece = QString::fromUtf8(reinterpret_cast<const char*>(text), length);
    const int position = int(target->m_children.size());
    const bool newRun = target->m_textRuns.isEmpty() || target->m_textRuns.last().first != position;
    if (!builder->admit(newRun ? 1 : 0, piece.size() * 2 + (newRun ? 48 : 0)))
        return;
    constexpr qsizetype PieceLength = 64 * 1024;
    if (newRun)
        target->m_textRuns.append({position, QStringList{piece}});
    else if (QStringList& pieces = target->m_textRuns.last().second; pieces.last().size() + piece.size() > PieceLength)
        pieces.append(piece);
    else
        pieces.last() += piece;
}

namespace {

void comment(void* context, const xmlChar*)
{
    (void)builderOf(context)->admit(1, 0);
}

void processingInstruction(void* context, const xmlChar*, const xmlChar*)
{
    (void)builderOf(context)->admit(1, 0);
}

} // namespace

QString XmlNode::stringValue() const
{
    QString out;
    int run = 0;
    for (size_t i = 0; i <= m_children.size(); ++i) {
        while (run < m_textRuns.size() && m_textRuns.at(run).first == int(i))
            for (const QString& piece : m_textRuns.at(run++).second)
                out += piece;
        if (i < m_children.size())
            out += m_children[i]->stringValue();
    }
    return out;
}

QString XmlNode::attribute(const QString& name) const
{
    for (auto it = m_attributes.crbegin(); it != m_attributes.crend(); ++it) {
        if (it->first == name)
            return it->second;
    }
    return {};
}

bool XmlNode::hasAttribute(const QString& name) const
{
    return std::any_of(m_attributes.cbegin(), m_attributes.cend(), [&](const auto& a) { return a.first == name; });
}

QList<const XmlNode*> XmlNode::childrenNamed(const QString& name) const
{
    QList<const XmlNode*> list;
    for (const auto& child : m_children) {
        if (child->m_name == name)
            list.append(child.get());
    }
    return list;
}

QList<const XmlNode*> XmlNode::nodesForPath(const QString& path) const
{
    QList<const XmlNode*> current{this};
    const QStringList steps = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& step : steps) {
        QList<const XmlNode*> next;
        if (step.startsWith(QLatin1Char('@'))) {
            const QString attributeName = step.mid(1);
            for (const XmlNode* node : std::as_const(current)) {
                if (node->hasAttribute(attributeName))
                    next.append(node);
            }
        } else {
            for (const XmlNode* node : std::as_const(current))
                next += node->childrenNamed(step);
        }
        current = next;
        if (current.isEmpty())
            break;
    }
    return current;
}

QStringList XmlNode::valuesForPath(const QString& path) const
{
    QStringList values;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString last = path.mid(slash + 1);
    const QList<const XmlNode*> nodes = nodesForPath(path);
    for (const XmlNode* node : nodes)
        values.append(last.startsWith(QLatin1Char('@')) ? node->attribute(last.mid(1)) : node->stringValue());
    return values;
}

const XmlNode* XmlNode::firstNodeForPath(const QString& path) const
{
    const QList<const XmlNode*> nodes = nodesForPath(path);
    return nodes.isEmpty() ? nullptr : nodes.first();
}

QString XmlNode::firstValueForPath(const QString& path) const
{
    const QStringList values = valuesForPath(path);
    return values.isEmpty() ? QString() : values.first();
}

std::shared_ptr<const XmlDocument> XmlDocument::fromData(const QByteArray& data, Error* error, std::stop_token stop)
{
    auto fail = [error](const XmlParseFailure& failure) -> std::shared_ptr<const XmlDocument> {
        setError(error, Error(ErrorDomain, failure.code, failure.message));
        return nullptr;
    };
    std::call_once(s_xmlInit, [] { xmlInitParser(); });
    if (data.trimmed().isEmpty())
        return fail({QStringLiteral("the document is empty")});
    if (data.size() > MaximumSize)
        return fail({QStringLiteral("the document is too large")});
    if (stop.stop_requested())
        return fail(cancelled());
    XmlParseFailure failure;
    const std::optional<QByteArray> text = utf8Text(data, stop, &failure);
    if (!text)
        return fail(failure);
    if (text->size() > MaximumSize || text->size() > std::numeric_limits<int>::max())
        return fail({QStringLiteral("the document is too large")});
    const std::optional<TagCounts> counts = countTags(*text, stop);
    if (!counts)
        return fail(cancelled());
    if (counts->mostAttributes > MaximumAttributes)
        return fail({QStringLiteral("an element has more than %1 attributes").arg(MaximumAttributes)});
    // libxml2 collects a value in a buffer it grows by copying, which no stop can cut short.
    if (counts->longestValue > MaximumAttributeLength)
        return fail({QStringLiteral("an attribute value is longer than %1 bytes").arg(MaximumAttributeLength)});
    // Each declaration is looked for among all those in scope at every prefix: many of them make
    // libxml2 quadratic.
    if (counts->namespaceDeclarations > MaximumNamespaceDeclarations)
        return fail({QStringLiteral("the document declares more than %1 namespaces").arg(MaximumNamespaceDeclarations)});

    TreeBuilder builder;
    builder.stop = stop;
    builder.text = &*text;
    // libxml2 pulls the text through readText a few kilobytes at a time.
    xmlParserCtxtPtr context = xmlCreateIOParserCtxt(nullptr, nullptr, readText, closeText, &builder,
                                                     XML_CHAR_ENCODING_NONE);
    if (!context || !context->sax)
        return fail({QStringLiteral("out of memory")});
    builder.parser = context;
    context->_private = &builder;
    // The text is UTF-8 now, whatever its declaration still says.
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA
                                   | XML_PARSE_IGNORE_ENC);
    xmlSAXHandler* sax = context->sax;
    sax->internalSubset = refuseDocumentType;
    sax->externalSubset = refuseDocumentType;
    sax->entityDecl = refuseEntityDeclaration;
    sax->reference = refuseReference;
    sax->startElementNs = TreeBuilder::startElement;
    sax->endElementNs = TreeBuilder::endElement;
    sax->characters = TreeBuilder::characters;
    sax->ignorableWhitespace = TreeBuilder::characters;
    sax->cdataBlock = TreeBuilder::characters;
    sax->comment = comment;
    sax->processingInstruction = processingInstruction;
    xmlParseDocument(context);
    const bool wellFormed = context->wellFormed != 0;
    QString parserMessage;
    if (!wellFormed) {
        const xmlError* e = xmlCtxtGetLastError(context);
        const QString reason = e && e->message ? QString::fromUtf8(e->message).trimmed()
                                               : QStringLiteral("not well-formed XML");
        parserMessage = QStringLiteral("line %1: %2").arg(e ? e->line : 0).arg(reason);
    }
    if (context->myDoc) {
        xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
    }
    xmlFreeParserCtxt(context);

    if (builder.failed)
        return fail(builder.failure);
    if (!wellFormed)
        return fail(stop.stop_requested() ? cancelled() : XmlParseFailure{parserMessage});
    if (!builder.root)
        return fail({QStringLiteral("the document has no root element")});
    auto document = std::make_shared<XmlDocument>();
    document->m_root = std::move(builder.root);
    document->m_memoryUsage = qint64(sizeof(XmlDocument)) + builder.bytes;
    return document;
}

QList<const XmlNode*> XmlDocument::nodesForPath(const QString& path) const
{
    if (!m_root)
        return {};
    const QStringList steps = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (steps.isEmpty() || steps.first() != m_root->name())
        return {};
    return m_root->nodesForPath(steps.mid(1).join(QLatin1Char('/')));
}

QStringList XmlDocument::valuesForPath(const QString& path) const
{
    if (!m_root)
        return {};
    const QStringList steps = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (steps.isEmpty() || steps.first() != m_root->name())
        return {};
    if (steps.size() == 1)
        return {m_root->stringValue()};
    return m_root->valuesForPath(steps.mid(1).join(QLatin1Char('/')));
}
