/*
 * Turns loosely typed QVariant values into what a template render needs: a value found by key,
 * printed text, a truth value, a comparison result and escaped output. Lookups and conversions
 * branch on the exact metatype id; the two types declared in the header get their ids at run time,
 * so they are tested outside the case labels. compare reduces both sides to -1, 0 or 1 through the
 * anonymous helpers before it applies the operator. One escaper template per output language
 * serves both QString and TemplateTextBuffer, through the two overloads of extended.
 */
#include "TemplateValueAccessor.h"

#include "templates/TemplateTextBuffer.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace {

// The id is a run-time number, so it cannot be a case label and callers compare against it in if
// statements. The local static looks it up once.
int safeHTMLType()
{
    static const int id = qMetaTypeId<TemplateSafeHTML>();
    return id;
}

int accessorType()
{
    static const int id = qMetaTypeId<TemplateValueAccessorPointer>();
    return id;
}

// Bool counts as a number, so true compares equal to 1 in compare.
bool isNumeric(int type)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool isText(int type)
{
    return type == QMetaType::QString || type == safeHTMLType();
}

// A number for comparing; texts count when they read as one.
bool number(const QVariant& v, double* out)
{
    const int type = v.metaType().id();
    if (isNumeric(type)) {
        *out = v.toDouble();
        return true;
    }
    // The trim lets " 3 " read as 3. A text such as "abc" leaves ok false, and compare then goes
    // on to its other rules; *out is meaningful only when the result is true.
    if (isText(type)) {
        bool ok = false;
        *out = TemplateValues::text(v).trimmed().toDouble(&ok);
        return ok;
    }
    return false;
}

// Needs nothing but operator<, so the same code orders doubles, strings and dates: 2 against 3
// gives -1, 3 against 2 gives 1, and neither being less gives 0.
template <typename T>
int order(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

bool holds(int c, TemplateValues::Comparison op)
{
    using C = TemplateValues::Comparison;
    switch (op) {
    case C::Equal:
        return c == 0;
    case C::NotEqual:
        return c != 0;
    case C::Less:
        return c < 0;
    case C::Greater:
        return c > 0;
    case C::LessOrEqual:
        return c <= 0;
    case C::GreaterOrEqual:
        return c >= 0;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn about an operator that was added but not handled.
    return false;
}

} // namespace

namespace TemplateValues {

QVariant fromAccessor(TemplateValueAccessorPointer object)
{
    return QVariant::fromValue(std::move(object));
}

// The deleter does nothing, so copies of the resulting value share a pointer that never frees the
// object. The caller keeps the object alive as long as such a value is in use.
QVariant fromAccessor(const TemplateValueAccessor* object)
{
    return QVariant::fromValue(TemplateValueAccessorPointer(object, [](const TemplateValueAccessor*) {}));
}

const TemplateValueAccessor* accessor(const QVariant& value)
{
    // The cast below reads the variant's storage directly, so the type must match exactly. The
    // result is borrowed from the shared pointer, and is also null when that pointer holds null.
    if (value.metaType().id() != accessorType())
        return nullptr;
    return static_cast<const TemplateValueAccessorPointer*>(value.constData())->get();
}

QVariant safeHTML(const QString& html)
{
    return QVariant::fromValue(TemplateSafeHTML{html});
}

bool isSafeHTML(const QVariant& value)
{
    return value.metaType().id() == safeHTMLType();
}

QVariant valueForKey(const QVariant& container, const QString& key)
{
    const int type = container.metaType().id();
    switch (type) {
    case QMetaType::QVariantMap:
        return static_cast<const QVariantMap*>(container.constData())->value(key);
    case QMetaType::QVariantHash:
        return static_cast<const QVariantHash*>(container.constData())->value(key);
    case QMetaType::QVariantList: {
        bool ok = false;
        // "1" gives 1; "x" leaves ok false; "-1" parses but fails the lower bound. All misses end
        // as an invalid value rather than an error.
        const qsizetype index = key.toLongLong(&ok);
        const auto* list = static_cast<const QVariantList*>(container.constData());
        return ok && index >= 0 && index < list->size() ? list->at(index) : QVariant();
    }
    case QMetaType::QStringList: {
        bool ok = false;
        const qsizetype index = key.toLongLong(&ok);
        const auto* list = static_cast<const QStringList*>(container.constData());
        // Both arms of the conditional need one type, hence the explicit QVariant around the
        // string.
        return ok && index >= 0 && index < list->size() ? QVariant(list->at(index)) : QVariant();
    }
    default:
        if (const TemplateValueAccessor* object = accessor(container))
            return object->valueForKey(key);
        return {};
    }
}

QVariant valueForKeyPath(const QVariant& root, const QString& keyPath)
{
    QVariant value = root;
    // Each step looks in the result of the one before: "events.1.type" goes from a map to a list
    // to a map. Empty parts are kept by split, so "a..b" looks up an empty key in between.
    for (const QString& key : keyPath.split(u'.')) {
        if (!value.isValid())
            break;
        value = valueForKey(value, key);
    }
    return value;
}

QString text(const QVariant& value)
{
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::QString:
        return *static_cast<const QString*>(value.constData());
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return {};
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 prints as 0.3, and the 'g'
        // format drops trailing zeros, so 2.5 stays "2.5".
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODate);
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QUrl:
        return value.toUrl().toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    case QMetaType::QStringList:
        return value.toStringList().join(QStringLiteral(", "));
    case QMetaType::QVariantList: {
        QStringList parts;
        // Recursion flattens inner lists: {{1, 2}, {3}} prints "1, 2, 3". An item without text
        // still takes its place between two separators.
        for (const QVariant& item : *static_cast<const QVariantList*>(value.constData()))
            parts.append(text(item));
        return parts.join(QStringLiteral(", "));
    }
    default:
        if (type == safeHTMLType())
            return static_cast<const TemplateSafeHTML*>(value.constData())->html;
        if (type == accessorType())
            return {};
        // Integers have no case of their own above and are printed here by QVariant.
        return value.toString();
    }
}

bool isTrue(const QVariant& value)
{
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return false;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
        // Only emptiness counts for text, so the strings "0", "false" and "NO" are true.
        return !static_cast<const QString*>(value.constData())->isEmpty();
    case QMetaType::QVariantList:
        return !static_cast<const QVariantList*>(value.constData())->isEmpty();
    case QMetaType::QStringList:
        return !static_cast<const QStringList*>(value.constData())->isEmpty();
    case QMetaType::QVariantMap:
        return !static_cast<const QVariantMap*>(value.constData())->isEmpty();
    case QMetaType::QVariantHash:
        return !static_cast<const QVariantHash*>(value.constData())->isEmpty();
    case QMetaType::QDateTime:
        return value.toDateTime().isValid();
    case QMetaType::QDate:
        return value.toDate().isValid();
    case QMetaType::QByteArray:
        return !value.toByteArray().isEmpty();
    case QMetaType::QUrl:
        return !value.toUrl().isEmpty();
    default:
        if (isNumeric(type))
            return value.toDouble() != 0.0;
        if (type == safeHTMLType())
            return !static_cast<const TemplateSafeHTML*>(value.constData())->html.isEmpty();
        // An accessor value that wraps a null pointer is false, although the variant itself is
        // valid.
        if (type == accessorType())
            return accessor(value) != nullptr;
        return !value.isNull();
    }
}

} // namespace TemplateValues

namespace {

// Room for `more` characters at the end of `out`.
char16_t* extended(QString& out, qsizetype more)
{
    // The old size is taken before the resize and the data pointer after it, because growing may
    // move the storage. The returned pointer holds only until the text changes again.
    const qsizetype at = out.size();
    out.resize(at + more);
    return reinterpret_cast<char16_t*>(out.data()) + at;
}

char16_t* extended(TemplateTextBuffer& out, qsizetype more)
{
    return out.extend(more);
}

// Both escapers measure first and then write into the grown text, so that a value costs one
// pass over its text and at most one allocation.
template <typename Text>
void appendHTMLEscapedTo(Text& out, QStringView text)
{
    // The view must not point into out: growing out below may move its storage while in still
    // refers to the old place.
    const char16_t* in = text.utf16();
    const qsizetype n = text.size();
    qsizetype extra = 0;
    for (qsizetype i = 0; i < n; ++i) {
        switch (in[i]) {
        case u'&':
            // Counts what the reference adds beyond the character already in n: "&amp;" has five
            // characters, so four extra. For "a&b" that makes 3 + 4 = 7, the length of "a&amp;b".
            // These amounts must match the entities written in the second pass, or the writes miss
            // the end of the grown text.
            extra += 4;
            break;
        case u'<':
        case u'>':
            extra += 3;
            break;
        case u'"':
            extra += 5;
            break;
        case u'\'':
            extra += 4;
            break;
        default:
            break;
        }
    }
    char16_t* o = extended(out, n + extra);
    // Text without special characters is copied in one block and skips the second pass.
    if (extra == 0) {
        std::copy_n(in, n, o);
        return;
    }
    // Takes o by reference, so each entity moves the shared write position; the terminating zero
    // is not copied.
    const auto put = [&o](const char16_t* entity) {
        while (*entity)
            *o++ = *entity++;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i];
        switch (c) {
        case u'&':
            put(u"&amp;");
            break;
        case u'<':
            put(u"&lt;");
            break;
        case u'>':
            put(u"&gt;");
            break;
        case u'"':
            put(u"&quot;");
            break;
        case u'\'':
            put(u"&#39;");
            break;
        default:
            *o++ = c;
        }
    }
}


// 1 for a character kept as it is, 2 for a short escape, 6 for \uXXXX.
int javaScriptWidth(char16_t c)
{
    // Both passes of the JavaScript escaper ask this function, which keeps the measured and the
    // written length equal. The two line separators U+2028 and U+2029 are named here because they
    // lie above the control range tested in the default branch.
    switch (c) {
    case u'\\':
    case u'\n':
    case u'\r':
    case u'\t':
        return 2;
    case u'\'':
    case u'"':
    case u'`':
    case u'<':
    case u'>':
    case u'&':
    case u'=':
    case u'/':
    case 0x2028:
    case 0x2029:
        return 6;
    default:
        return c < 0x20 || c == 0x7f ? 6 : 1;
    }
}

template <typename Text>
void appendJavaScriptEscapedTo(Text& out, QStringView text)
{
    const char16_t* in = text.utf16();
    const qsizetype n = text.size();
    qsizetype length = 0;
    for (qsizetype i = 0; i < n; ++i)
        length += javaScriptWidth(in[i]);
    char16_t* o = extended(out, length);
    static constexpr char16_t Hex[] = u"0123456789abcdef";
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i];
        switch (javaScriptWidth(c)) {
        case 1:
            *o++ = c;
            break;
        // Newline, carriage return and tab get their letter; the one character left with width 2
        // is the backslash, which is doubled.
        case 2:
            *o++ = u'\\';
            *o++ = c == u'\n' ? u'n' : c == u'\r' ? u'r' : c == u'\t' ? u't' : u'\\';
            break;
        default:
            *o++ = u'\\';
            *o++ = u'u';
            *o++ = Hex[(c >> 12) & 0xf];
            *o++ = Hex[(c >> 8) & 0xf];
            *o++ = Hex[(c >> 4) & 0xf];
            *o++ = Hex[c & 0xf];
        }
    }
}

} // namespace

namespace TemplateValues {

void appendHTMLEscaped(QString& out, QStringView text)
{
    appendHTMLEscapedTo(out, text);
}

void appendHTMLEscaped(TemplateTextBuffer& out, QStringView text)
{
    appendHTMLEscapedTo(out, text);
}

QString htmlEscaped(QStringView text)
{
    QString out;
    appendHTMLEscaped(out, text);
    return out;
}

void appendJavaScriptEscaped(QString& out, QStringView text)
{
    appendJavaScriptEscapedTo(out, text);
}

void appendJavaScriptEscaped(TemplateTextBuffer& out, QStringView text)
{
    appendJavaScriptEscapedTo(out, text);
}

QString javaScriptEscaped(QStringView text)
{
    QString out;
    appendJavaScriptEscaped(out, text);
    return out;
}

bool compare(const QVariant& a, Comparison op, const QVariant& b)
{
    const int ta = a.metaType().id();
    const int tb = b.metaType().id();
    const bool equality = op == Comparison::Equal || op == Comparison::NotEqual;
    // Two missing values are equal, and a missing one differs from any present one. Ordering
    // operators are false as soon as one side is missing, even "less or equal" on two missing
    // values.
    if (!a.isValid() || !b.isValid()) {
        const bool same = !a.isValid() && !b.isValid();
        return equality && (op == Comparison::Equal) == same;
    }
    // One real number is enough to try a numeric comparison, so 3 equals "3". Two texts skip this:
    // "10" is less than "9" because '1' sorts before '9'. If a side does not read as a number, the
    // rules below decide.
    if (isNumeric(ta) || isNumeric(tb)) {
        double x = 0;
        double y = 0;
        if (number(a, &x) && number(b, &y))
            return holds(order(x, y), op);
    }
    // Finished HTML is unwrapped by text, so it compares with a plain string by its characters.
    if (isText(ta) && isText(tb))
        return holds(order(text(a), text(b)), op);
    if (ta == QMetaType::QDateTime && tb == QMetaType::QDateTime)
        return holds(order(a.toDateTime(), b.toDateTime()), op);
    if (ta == QMetaType::QDate && tb == QMetaType::QDate)
        return holds(order(a.toDate(), b.toDate()), op);
    // Without an order, equality is left to QVariant. Two equal lists are therefore Equal, yet
    // LessOrEqual on them is false.
    if (equality)
        return (op == Comparison::Equal) == (a == b);
    return false;
}

} // namespace TemplateValues
