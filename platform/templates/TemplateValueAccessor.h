#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <memory>

class TemplateTextBuffer;

// An object whose values templates read by key ("person.name"). Records of the database implement it;
// the engine never writes through it.
class TemplateValueAccessor
{
public:
    virtual ~TemplateValueAccessor() = default;

    // The value under `key`, or an invalid QVariant when the object has none.
    [[nodiscard]] virtual QVariant valueForKey(const QString& key) const = 0;
};

using TemplateValueAccessorPointer = std::shared_ptr<const TemplateValueAccessor>;
Q_DECLARE_METATYPE(TemplateValueAccessorPointer)

// Text that is already HTML and goes into the output as it is.
struct TemplateSafeHTML
{
    QString html;
    friend bool operator==(const TemplateSafeHTML& a, const TemplateSafeHTML& b) { return a.html == b.html; }
};
Q_DECLARE_METATYPE(TemplateSafeHTML)

namespace TemplateValues {

// Wraps an accessor object as a template value. The non-owning form is for objects that live longer
// than every render that sees them (records owned by their context).
[[nodiscard]] QVariant fromAccessor(TemplateValueAccessorPointer object);
[[nodiscard]] QVariant fromAccessor(const TemplateValueAccessor* object);
[[nodiscard]] const TemplateValueAccessor* accessor(const QVariant& value);

// Marks text as finished HTML: an expression that ends in such a value is not escaped again.
[[nodiscard]] QVariant safeHTML(const QString& html);
[[nodiscard]] bool isSafeHTML(const QVariant& value);

// The value under one key of a map, hash, list (by index) or accessor object; invalid otherwise.
[[nodiscard]] QVariant valueForKey(const QVariant& container, const QString& key);
// Follows a key path ("a.b.0.c") from `root`.
[[nodiscard]] QVariant valueForKeyPath(const QVariant& root, const QString& keyPath);

// How a value prints: text as is, numbers in C locale, booleans "true"/"false", dates in ISO 8601,
// lists joined by ", ", maps and objects as nothing.
[[nodiscard]] QString text(const QVariant& value);
// False for nothing, false, zero, empty texts, lists and maps, and invalid dates; true otherwise.
[[nodiscard]] bool isTrue(const QVariant& value);

// Appends `text` to `out` with & < > " ' replaced by character references.
void appendHTMLEscaped(QString& out, QStringView text);
void appendHTMLEscaped(TemplateTextBuffer& out, QStringView text);
[[nodiscard]] QString htmlEscaped(QStringView text);
// Escapes text for a JavaScript string literal in either quote style, also inside HTML: quotes,
// backslashes, line breaks, < > & and control characters become \uXXXX or \n-style escapes.
[[nodiscard]] QString javaScriptEscaped(QStringView text);
void appendJavaScriptEscaped(QString& out, QStringView text);
void appendJavaScriptEscaped(TemplateTextBuffer& out, QStringView text);

enum class Comparison { Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual };
// Numbers (and texts that read as numbers against numbers) compare by value, texts by code points,
// dates by time; values of kinds that have no order are never less or greater.
[[nodiscard]] bool compare(const QVariant& a, Comparison op, const QVariant& b);

} // namespace TemplateValues
