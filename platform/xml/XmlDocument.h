#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <stop_token>
#include <vector>

// One element of a parsed document. Names are local names: a document with or without a default
// namespace reads alike.
class XmlNode
{
public:
    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] const QString& namespaceURI() const { return m_namespace; }
    [[nodiscard]] const XmlNode* parent() const { return m_parent; }
    [[nodiscard]] const std::vector<std::unique_ptr<XmlNode>>& children() const { return m_children; }

    // An attribute by local name (the last of that name); a null string when absent.
    [[nodiscard]] QString attribute(const QString& name) const;
    [[nodiscard]] bool hasAttribute(const QString& name) const;
    // The text of this element and all elements below it, in document order.
    [[nodiscard]] QString stringValue() const;

    // Elements along a path of local names relative to this element ("assertions/names/name"), in
    // document order. A last step "@name" selects attributes: their values are returned by
    // valuesForPath, and nodesForPath returns the elements that carry them.
    [[nodiscard]] QList<const XmlNode*> nodesForPath(const QString& path) const;
    [[nodiscard]] QStringList valuesForPath(const QString& path) const;
    // The first element of nodesForPath, or null.
    [[nodiscard]] const XmlNode* firstNodeForPath(const QString& path) const;
    // The string value of the first node (or attribute) on the path; a null string when none.
    [[nodiscard]] QString firstValueForPath(const QString& path) const;
    // The elements directly below with that local name.
    [[nodiscard]] QList<const XmlNode*> childrenNamed(const QString& name) const;

private:
    friend class XmlDocument;
    friend struct TreeBuilder;
    QString m_name;
    QString m_namespace;
    // In document order; a list costs a fraction of a hash for the few attributes an element has.
    QList<std::pair<QString, QString>> m_attributes;
    std::vector<std::unique_ptr<XmlNode>> m_children;
    // (child index before which the text stands, its text in pieces): a long text grows by new
    // pieces, never by copying all it holds, so a stop is heard while it is read.
    QList<std::pair<int, QStringList>> m_textRuns;
    XmlNode* m_parent = nullptr;
};

// A small, safe XML reader over libxml2: no network, no document type declaration at all (so no
// entities to expand, in any encoding), and limits on size, depth, nodes, memory, namespace
// declarations and attributes per element, all counted on the text the parser itself reads. Outside
// input never crashes it, the time it takes grows with the text's length, and a parse stops when
// asked to.
class XmlDocument
{
public:
    static constexpr qsizetype MaximumSize = 64 * 1024 * 1024;
    static constexpr int MaximumDepth = 256;
    // Elements, runs of text, comments and processing instructions together.
    static constexpr int MaximumNodes = 2'000'000;
    // What the parsed document may hold, by memoryUsage().
    static constexpr qint64 MaximumMemoryUsage = 256 * 1024 * 1024;
    // Replies carry a few dozen at most; libxml2's duplicate check is quadratic in this number.
    static constexpr int MaximumAttributes = 256;
    // Bytes of one attribute value; replies hold names and ids.
    static constexpr qsizetype MaximumAttributeLength = 1024 * 1024;
    // Replies declare one or two; libxml2 looks each one up among all in scope.
    static constexpr int MaximumNamespaceDeclarations = 256;

    enum Code {
        NotReadableError = 1, // not well-formed, a refused construct or a broken limit
        CancelledError = 2,   // `stop` was requested before the parse ended
    };

    // The document, or null with an Error of domain "XmlDocument". The text may be UTF-8, UTF-16 or
    // UTF-32 (told by a byte order mark or the first characters) or another encoding its declaration
    // names; a second mark, or a declaration that names another encoding than the mark, is refused.
    // A stop requested from another thread ends the parse within a few milliseconds.
    [[nodiscard]] static std::shared_ptr<const XmlDocument> fromData(const QByteArray& data, Error* error = nullptr,
                                                                     std::stop_token stop = {});

    [[nodiscard]] const XmlNode* rootElement() const { return m_root.get(); }
    // About how many bytes of memory the parsed document holds.
    [[nodiscard]] qint64 memoryUsage() const { return m_memoryUsage; }
    // Paths from the document: the first step names the root element ("familytree/persons/person").
    [[nodiscard]] QList<const XmlNode*> nodesForPath(const QString& path) const;
    [[nodiscard]] QStringList valuesForPath(const QString& path) const;

    static const QString ErrorDomain; // "XmlDocument"

private:
    std::unique_ptr<XmlNode> m_root;
    qint64 m_memoryUsage = 0;
};
