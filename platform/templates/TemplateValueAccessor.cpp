#include "TemplateValueAccessor.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QUrl>

namespace {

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
    if (isText(type)) {
        bool ok = false;
        *out = TemplateValues::text(v).trimmed().toDouble(&ok);
        return ok;
    }
    return false;
}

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
    return false;
}

} // namespace

namespace TemplateValues {

QVariant fromAccessor(TemplateValueAccessorPointer object)
{
    return QVariant::fromValue(std::move(object));
}

QVariant fromAccessor(const TemplateValueAccessor* object)
{
    return QVariant::fromValue(TemplateValueAccessorPointer(object, [](const TemplateValueAccessor*) {}));
}

const TemplateValueAccessor* accessor(const QVariant& value)
{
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
        const qsizetype index = key.toLongLong(&ok);
        const auto* list = static_cast<const QVariantList*>(container.constData());
        return ok && index >= 0 && index < list->size() ? list->at(index) : QVariant();
    }
    case QMetaType::QStringList: {
        bool ok = false;
        const qsizetype index = key.toLongLong(&ok);
        const auto* list = static_cast<const QStringList*>(container.constData());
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
        for (const QVariant& item : *static_cast<const QVariantList*>(value.constData()))
            parts.append(text(item));
        return parts.join(QStringLiteral(", "));
    }
    default:
        if (type == safeHTMLType())
            return static_cast<const TemplateSafeHTML*>(value.constData())->html;
        if (type == accessorType())
            return {};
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
        if (type == accessorType())
            return accessor(value) != nullptr;
        return !value.isNull();
    }
}

void appendHTMLEscaped(QString& out, QStringView text)
{
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char* entity = nullptr;
        switch (c) {
        case u'&':
            entity = "&amp;";
            break;
        case u'<':
            entity = "&lt;";
            break;
        case u'>':
            entity = "&gt;";
            break;
        case u'"':
            entity = "&quot;";
            break;
        case u'\'':
            entity = "&#39;";
            break;
        default:
            continue;
        }
        out.append(text.mid(plain, i - plain));
        out.append(QLatin1String(entity));
        plain = i + 1;
    }
    out.append(text.mid(plain));
}

QString htmlEscaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    appendHTMLEscaped(out, text);
    return out;
}

QString javaScriptEscaped(QStringView text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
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
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
            break;
        default:
            if (c < 0x20 || c == 0x7f)
                out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
            else
                out += ch;
        }
    }
    return out;
}

bool compare(const QVariant& a, Comparison op, const QVariant& b)
{
    const int ta = a.metaType().id();
    const int tb = b.metaType().id();
    const bool equality = op == Comparison::Equal || op == Comparison::NotEqual;
    if (!a.isValid() || !b.isValid()) {
        const bool same = !a.isValid() && !b.isValid();
        return equality && (op == Comparison::Equal) == same;
    }
    if (isNumeric(ta) || isNumeric(tb)) {
        double x = 0;
        double y = 0;
        if (number(a, &x) && number(b, &y))
            return holds(order(x, y), op);
    }
    if (isText(ta) && isText(tb))
        return holds(order(text(a), text(b)), op);
    if (ta == QMetaType::QDateTime && tb == QMetaType::QDateTime)
        return holds(order(a.toDateTime(), b.toDateTime()), op);
    if (ta == QMetaType::QDate && tb == QMetaType::QDate)
        return holds(order(a.toDate(), b.toDate()), op);
    if (equality)
        return (op == Comparison::Equal) == (a == b);
    return false;
}

} // namespace TemplateValues
