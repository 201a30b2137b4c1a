#include "shell/ValueTransformers.h"

#include "foundation/StringTables.h"
#include "model/Coordinate.h"

#include <QHash>
#include <QLocale>

namespace ValueTransformers {
namespace {

struct Registry
{
    QHash<QString, Function> functions;
    QStringList order;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// Leading digits (after an optional sign and blanks) as an integer; 0 when there are none.
qint64 leadingInteger(const QString& text)
{
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        negative = t[i++] == QLatin1Char('-');
    qint64 value = 0;
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i) {
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            break;
        value = value * 10 + (t[i].unicode() - '0');
    }
    return negative ? -value : value;
}

// Coordinates are stored as decimal degrees with a point.
double coordinateFromText(const QVariant& value)
{
    bool ok = false;
    const double d = QLocale::c().toDouble(value.toString().trimmed(), &ok);
    return ok ? d : 0.0;
}

} // namespace

void setValueTransformer(const Function& transformer, const QString& forName)
{
    Registry& r = registry();
    if (!r.functions.contains(forName))
        r.order.append(forName);
    r.functions.insert(forName, transformer);
}

Function valueTransformerForName(const QString& name)
{
    return registry().functions.value(name);
}

QStringList valueTransformerNames()
{
    return registry().order;
}

void registerApplicationValueTransformers()
{
    setValueTransformer([](const QVariant& v) { return QVariant(v.toFloat() * 5.0f); },
                        QStringLiteral("MultiplyByFiveValueTransformer"));
    setValueTransformer(
        [](const QVariant& v) {
            const QString key = v.toString();
            const QString text = StringTables::localizedString(key, QStringLiteral("Localizable"));
            if (text != key)
                return QVariant(text);
            return QVariant(StringTables::localizedString(key, QStringLiteral("EventStrings")));
        },
        QStringLiteral("LocalizedStringForKeyValueTransformer"));
    setValueTransformer([](const QVariant& v) { return QVariant(leadingInteger(v.toString())); },
                        QStringLiteral("NumberFromStringValueTransformer"));
    setValueTransformer(
        [](const QVariant& v) { return QVariant(Coordinate::userReadableLatitude(float(coordinateFromText(v)))); },
        QStringLiteral("CoordinateLatitudeValueTransformer"));
    setValueTransformer(
        [](const QVariant& v) { return QVariant(Coordinate::userReadableLongitude(float(coordinateFromText(v)))); },
        QStringLiteral("CoordinateLongitudeValueTransformer"));
}

} // namespace ValueTransformers
