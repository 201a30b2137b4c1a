#include "xml/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <mutex>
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

} // namespace

struct XmlNodeBuilder
{
    int elements = 0;
    QString failure;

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
    target->m_name = fromXml(source->name);
    if (source->ns)
        target->m_namespace = fromXml(source->ns->href);
    for (xmlAttrPtr attribute = source->properties; attribute; attribute = attribute->next) {
        xmlChar* value = xmlNodeListGetString(source->doc, attribute->children, 1);
        target->m_attributes.insert(fromXml(attribute->name), fromXml(value));
        xmlFree(value);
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
            const int position = int(target->m_children.size());
            if (!target->m_textRuns.isEmpty() && target->m_textRuns.last().first == position)
                target->m_textRuns.last().second += text;
            else
                target->m_textRuns.append({position, text});
        }
    }
    return true;
}

std::shared_ptr<const XmlDocument> XmlDocument::fromData(const QByteArray& data, Error* error)
{
    auto fail = [error](const QString& message) -> std::shared_ptr<const XmlDocument> {
        setError(error, Error(ErrorDomain, 1, message));
        return nullptr;
    };
    std::call_once(s_xmlInit, [] { xmlInitParser(); });
    if (data.trimmed().isEmpty())
        return fail(QStringLiteral("the document is empty"));
    if (data.size() > MaximumSize)
        return fail(QStringLiteral("the document is too large"));
    // Replies of a web service never declare entities; refusing them rules out expansion tricks.
    if (data.contains("<!ENTITY"))
        return fail(QStringLiteral("entity declarations are not allowed"));
    if (mostAttributesOnOneElement(data, MaximumAttributes) > MaximumAttributes)
        return fail(QStringLiteral("an element has more than %1 attributes").arg(MaximumAttributes));

    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context)
        return fail(QStringLiteral("out of memory"));
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    xmlDocPtr doc = xmlCtxtReadMemory(context, data.constData(), int(data.size()), nullptr, nullptr, options);
    if (!doc) {
        const xmlError* e = xmlCtxtGetLastError(context);
        const QString message = e && e->message ? QString::fromUtf8(e->message).trimmed()
                                                : QStringLiteral("not well-formed XML");
        const int line = e ? e->line : 0;
        xmlFreeParserCtxt(context);
        return fail(QStringLiteral("line %1: %2").arg(line).arg(message));
    }
    xmlFreeParserCtxt(context);

    auto document = std::make_shared<XmlDocument>();
    xmlNodePtr root = xmlDocGetRootElement(doc);
    XmlNodeBuilder builder;
    bool ok = root != nullptr;
    if (ok) {
        document->m_root = std::make_unique<XmlNode>();
        ok = builder.build(root, document->m_root.get(), 1);
    } else {
        builder.failure = QStringLiteral("the document has no root element");
    }
    xmlFreeDoc(doc);
    if (!ok)
        return fail(builder.failure);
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
