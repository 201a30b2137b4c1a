#include "xml/XmlDocument.h"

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
#include <mutex>
#include <optional>
#include <string_view>

const QString XmlDocument::ErrorDomain = QStringLiteral("XmlDocument");

namespace {

std::once_flag s_xmlInit;

QString fromXml(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// The largest number of attributes on one start tag, counted before libxml2 sees the data: one
// linear pass over tags, skipping comments, CDATA, processing instructions and declarations.
int mostAttributesOnOneElement(const QByteArray& data, int stopAbove)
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
    int most = 0;
    while (p < end) {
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
            int depth = 0;
            int count = 0;
            for (; p < end; ++p) {
                if (quote) {
                    if (*p == quote)
                        quote = 0;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                } else if (*p == '[' || *p == ']') {
                    depth += declaration ? (*p == '[' ? 1 : -1) : 0;
                } else if (*p == '=') {
                    count += declaration ? 0 : 1;
                } else if (*p == '>' && depth <= 0) {
                    break;
                }
            }
            most = std::max(most, count);
            if (most > stopAbove)
                break;
        }
    }
    return most;
}

// Elements between two looks at the stop token, while libxml2 reads and while our tree is built.
constexpr int StopCheckInterval = 1024;

// What the SAX hooks of one parse share with fromData.
struct ParseState
{
    std::stop_token stop;
    int elements = 0;
    QString failure;
    int code = XmlDocument::NotReadableError;
};

void halt(xmlParserCtxtPtr parser, const QString& failure, int code = XmlDocument::NotReadableError)
{
    auto* state = static_cast<ParseState*>(parser->_private);
    if (state && state->failure.isEmpty()) {
        state->failure = failure;
        state->code = code;
    }
    xmlStopParser(parser);
}

// Any document type declaration ends the parse before its internal subset is read, so no entity is
// ever declared, whatever the text's encoding.
void refuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    halt(static_cast<xmlParserCtxtPtr>(context), QStringLiteral("document type declarations are not allowed"));
}

void refuseEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
{
    halt(static_cast<xmlParserCtxtPtr>(context), QStringLiteral("entity declarations are not allowed"));
}

// The element limit and the stop token, checked while libxml2 still reads: a hostile document is
// given up before its whole tree exists.
void startElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                  int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int nb_defaulted,
                  const xmlChar** attributes)
{
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    auto* state = static_cast<ParseState*>(parser->_private);
    if (++state->elements > XmlDocument::MaximumElements)
        return halt(parser, QStringLiteral("too many elements"));
    if (parser->nodeNr >= XmlDocument::MaximumDepth)
        return halt(parser, QStringLiteral("elements nest too deeply"));
    if (state->elements % StopCheckInterval == 0 && state->stop.stop_requested())
        return halt(parser, QStringLiteral("the reading was cancelled"), XmlDocument::CancelledError);
    xmlSAX2StartElementNs(context, localname, prefix, URI, nb_namespaces, namespaces, nb_attributes, nb_defaulted,
                          attributes);
}

bool startsWithBytes(const QByteArray& data, std::initializer_list<unsigned char> bytes)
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

// The encoding an XML declaration names; empty when there is none.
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
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

std::optional<QByteArray> convertWithIconv(const QByteArray& text, const QByteArray& encoding, QString* failure)
{
    iconv_t converter = iconv_open("UTF-8", encoding.constData());
    if (converter == iconv_t(-1)) {
        *failure = QStringLiteral("the encoding \"%1\" is not supported").arg(QString::fromLatin1(encoding));
        return std::nullopt;
    }
    QByteArray input = text;
    char* in = input.data();
    size_t inLeft = size_t(input.size());
    QByteArray out;
    out.reserve(input.size());
    char buffer[64 * 1024];
    bool ok = true;
    while (inLeft > 0) {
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
        *failure = QStringLiteral("the text is not valid %1").arg(QString::fromLatin1(encoding));
        return std::nullopt;
    }
    return out;
}

// The text as UTF-8 without a byte order mark. A byte order mark or the first characters tell
// UTF-16 and UTF-32; other text is UTF-8 unless its declaration names another encoding. Every
// check before libxml2 then sees the characters, not the bytes of one encoding.
std::optional<QByteArray> utf8Text(const QByteArray& data, QString* failure)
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
        *failure = QStringLiteral("EBCDIC text is not read");
        return std::nullopt;
    } else if (startsWithBytes(data, {0xEF, 0xBB, 0xBF})) {
        mark = 3;
    }
    if (wide) {
        QStringDecoder decoder(*wide);
        const QString text = decoder.decode(QByteArrayView(data).sliced(mark));
        if (decoder.hasError()) {
            *failure = QStringLiteral("the text is not valid %1").arg(QString::fromLatin1(QStringConverter::nameForEncoding(*wide)));
            return std::nullopt;
        }
        return text.toUtf8();
    }
    const QByteArray text = mark ? data.sliced(mark) : data;
    const QByteArray encoding = declaredEncoding(text).toUpper();
    // Declared UTF-16 or UTF-32 without their byte patterns is ASCII text, read as UTF-8 as before.
    if (encoding.isEmpty() || encoding == "UTF-8" || encoding == "UTF8" || encoding == "US-ASCII"
        || encoding == "ASCII" || encoding.startsWith("UTF-16") || encoding.startsWith("UTF-32"))
        return text;
    return convertWithIconv(text, encoding, failure);
}

} // namespace

struct XmlNodeBuilder
{
    std::stop_token stop;
    int elements = 0;
    qint64 bytes = 0;
    QString failure;
    int code = XmlDocument::NotReadableError;
    // libxml2 keeps names in a dictionary, so equal names share one pointer and here one string.
    QHash<const xmlChar*, QString> names;

    QString name(const xmlChar* text);
    bool build(xmlNodePtr source, XmlNode* target, int depth);
};

QString XmlNode::stringValue() const
{
    QString out;
    int run = 0;
    for (size_t i = 0; i <= m_children.size(); ++i) {
        while (run < m_textRuns.size() && m_textRuns.at(run).first == int(i))
            out += m_textRuns.at(run++).second;
        if (i < m_children.size())
            out += m_children[i]->stringValue();
    }
    return out;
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

QString XmlNodeBuilder::name(const xmlChar* text)
{
    if (!text)
        return {};
    auto it = names.find(text);
    if (it == names.end()) {
        it = names.insert(text, fromXml(text));
        bytes += it->size() * 2 + 64;
    }
    return *it;
}

bool XmlNodeBuilder::build(xmlNodePtr source, XmlNode* target, int depth)
{
    if (depth > XmlDocument::MaximumDepth) {
        failure = QStringLiteral("elements nest too deeply");
        return false;
    }
    if (++elements > XmlDocument::MaximumElements) {
        failure = QStringLiteral("too many elements");
        return false;
    }
    if (elements % StopCheckInterval == 0 && stop.stop_requested()) {
        failure = QStringLiteral("the reading was cancelled");
        code = XmlDocument::CancelledError;
        return false;
    }
    bytes += qint64(sizeof(XmlNode)) + 32;
    target->m_name = name(source->name);
    if (source->ns)
        target->m_namespace = name(source->ns->href);
    for (xmlAttrPtr attribute = source->properties; attribute; attribute = attribute->next) {
        // The value's text as written; an entity reference is never expanded into it.
        QByteArray value;
        for (xmlNodePtr part = attribute->children; part; part = part->next) {
            if (part->type == XML_TEXT_NODE && part->content) {
                value += reinterpret_cast<const char*>(part->content);
            } else if (part->type == XML_ENTITY_REF_NODE) {
                failure = QStringLiteral("entity references are not allowed");
                return false;
            }
        }
        const QString key = name(attribute->name);
        const QString text = QString::fromUtf8(value);
        bytes += text.size() * 2 + 64;
        target->m_attributes.insert(key, text);
    }
    for (xmlNodePtr child = source->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            auto node = std::make_unique<XmlNode>();
            node->m_parent = target;
            if (!build(child, node.get(), depth + 1))
                return false;
            target->m_children.push_back(std::move(node));
        } else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            const QString text = fromXml(child->content);
            bytes += text.size() * 2;
            const int position = int(target->m_children.size());
            if (!target->m_textRuns.isEmpty() && target->m_textRuns.last().first == position) {
                target->m_textRuns.last().second += text;
            } else {
                bytes += 48;
                target->m_textRuns.append({position, text});
            }
        } else if (child->type == XML_ENTITY_REF_NODE) {
            failure = QStringLiteral("entity references are not allowed");
            return false;
        }
    }
    bytes += qint64(target->m_children.capacity() * sizeof(void*));
    return true;
}

std::shared_ptr<const XmlDocument> XmlDocument::fromData(const QByteArray& data, Error* error, std::stop_token stop)
{
    auto fail = [error](const QString& message, int code = NotReadableError) -> std::shared_ptr<const XmlDocument> {
        setError(error, Error(ErrorDomain, code, message));
        return nullptr;
    };
    std::call_once(s_xmlInit, [] { xmlInitParser(); });
    if (data.trimmed().isEmpty())
        return fail(QStringLiteral("the document is empty"));
    if (data.size() > MaximumSize)
        return fail(QStringLiteral("the document is too large"));
    QString failure;
    const std::optional<QByteArray> text = utf8Text(data, &failure);
    if (!text)
        return fail(failure);
    if (text->size() > MaximumSize)
        return fail(QStringLiteral("the document is too large"));
    if (mostAttributesOnOneElement(*text, MaximumAttributes) > MaximumAttributes)
        return fail(QStringLiteral("an element has more than %1 attributes").arg(MaximumAttributes));
    if (stop.stop_requested())
        return fail(QStringLiteral("the reading was cancelled"), CancelledError);

    xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(text->constData(), int(text->size()));
    if (!context || !context->sax)
        return fail(QStringLiteral("out of memory"));
    ParseState state;
    state.stop = stop;
    context->_private = &state;
    context->sax->internalSubset = refuseDocumentType;
    context->sax->entityDecl = refuseEntityDeclaration;
    context->sax->startElementNs = startElement;
    // The text is UTF-8 now, whatever its declaration still says.
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA
                                   | XML_PARSE_IGNORE_ENC);
    xmlParseDocument(context);
    xmlDocPtr doc = context->myDoc;
    context->myDoc = nullptr;
    const bool wellFormed = context->wellFormed != 0 && state.failure.isEmpty();
    if (!wellFormed || !doc || doc->intSubset || doc->extSubset) {
        QString message = state.failure;
        const int code = state.code;
        if (message.isEmpty() && doc && (doc->intSubset || doc->extSubset))
            message = QStringLiteral("document type declarations are not allowed");
        if (message.isEmpty()) {
            const xmlError* e = xmlCtxtGetLastError(context);
            const QString reason = e && e->message ? QString::fromUtf8(e->message).trimmed()
                                                   : QStringLiteral("not well-formed XML");
            message = QStringLiteral("line %1: %2").arg(e ? e->line : 0).arg(reason);
        }
        if (doc)
            xmlFreeDoc(doc);
        xmlFreeParserCtxt(context);
        return fail(message, code);
    }
    xmlFreeParserCtxt(context);

    auto document = std::make_shared<XmlDocument>();
    xmlNodePtr root = xmlDocGetRootElement(doc);
    XmlNodeBuilder builder;
    builder.stop = stop;
    bool ok = root != nullptr;
    if (ok) {
        document->m_root = std::make_unique<XmlNode>();
        ok = builder.build(root, document->m_root.get(), 1);
    } else {
        builder.failure = QStringLiteral("the document has no root element");
    }
    xmlFreeDoc(doc);
    if (!ok)
        return fail(builder.failure, builder.code);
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
