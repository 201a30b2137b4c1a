#include "model/Coordinate.h"

#include "model/RecordSupport_p.h"

#include "foundation/Format.h"

#include <cmath>

namespace {

const QString kLatitude = QStringLiteral("latitude");
const QString kLongitude = QStringLiteral("longitude");
const QString kSouth = QStringLiteral("latitudeIsSouth");
const QString kWest = QStringLiteral("longitudeIsWest");

// Texts that are not numbers read as 0.
int wholeNumber(const QVariant& text)
{
    bool ok = false;
    const int value = text.toString().trimmed().toInt(&ok);
    return ok ? value : 0;
}

QString readable(float value, const QString& negative, const QString& positive)
{
    if (value == 0.0f)
        return {};
    const double v = double(value);
    auto orZero = [](const QString& part) { return part.isEmpty() ? QStringLiteral("0") : part; };
    const QString format = RecordSupport::coreString(QStringLiteral("_Coordinate_UserReadableDegree"), QStringLiteral("Coordinate"));
    return Format::stringWithFormat(format, orZero(Coordinate::degreesFromFloat(v)), orZero(Coordinate::minutesFromFloat(v)),
                                    orZero(Coordinate::secondsFromFloat(v)), v < 0 ? negative : positive);
}

} // namespace

QSet<QString> Coordinate::syncedAttributeNames() const
{
    return SyncedObject::syncedAttributeNames()
        + QSet<QString>{QStringLiteral("latitudeDegrees"), kSouth, QStringLiteral("latitudeMinutes"),
                        QStringLiteral("latitudeSeconds"), QStringLiteral("longitudeDegrees"), kWest,
                        QStringLiteral("longitudeMinutes"), QStringLiteral("longitudeSeconds")};
}

QSet<QString> Coordinate::requiredAttributesAfterSyncing() const
{
    return SyncedObject::requiredAttributesAfterSyncing() + QSet<QString>{QStringLiteral("place")};
}

QStringList Coordinate::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == kLatitude)
        return {QStringLiteral("latitudeDegrees"), QStringLiteral("latitudeMinutes"), QStringLiteral("latitudeSeconds"), kSouth};
    if (key == kLongitude)
        return {QStringLiteral("longitudeDegrees"), QStringLiteral("longitudeMinutes"), QStringLiteral("longitudeSeconds"), kWest};
    return SyncedObject::keyPathsForValuesAffectingValueForKey(key);
}

double Coordinate::decimalValue(const QString& prefix, const QString& negativeFlag) const
{
    const double d = wholeNumber(modelValue(prefix + QStringLiteral("Degrees")));
    const double m = wholeNumber(modelValue(prefix + QStringLiteral("Minutes")));
    const double s = wholeNumber(modelValue(prefix + QStringLiteral("Seconds")));
    const double value = s / 60.0 / 60.0 + (m / 60.0 + d);
    return modelValue(negativeFlag).toBool() ? -value : value;
}

void Coordinate::storeDecimalValue(double value, const QString& prefix, const QString& negativeFlag)
{
    // Through the normal setters so that undo and the change log see every part.
    setModelValue(degreesFromFloat(value), prefix + QStringLiteral("Degrees"));
    setModelValue(minutesFromFloat(value), prefix + QStringLiteral("Minutes"));
    setModelValue(secondsFromFloat(value), prefix + QStringLiteral("Seconds"));
    setModelValue(negativeFromFloat(value), negativeFlag);
}

double Coordinate::latitude() const
{
    return decimalValue(kLatitude, kSouth);
}

double Coordinate::longitude() const
{
    return decimalValue(kLongitude, kWest);
}

void Coordinate::setLatitude(double latitude)
{
    storeDecimalValue(latitude, kLatitude, kSouth);
}

void Coordinate::setLongitude(double longitude)
{
    storeDecimalValue(longitude, kLongitude, kWest);
}

bool Coordinate::equalToCoordinate(const Coordinate* other, float p) const
{
    if (!other)
        return false;
    const float lat = float(latitude());
    const float lon = float(longitude());
    const float otherLat = float(other->latitude());
    const float otherLon = float(other->longitude());
    return lat > otherLat - p && lat < otherLat + p && lon > otherLon - p && lon < otherLon + p;
}

QString Coordinate::degreesFromFloat(double value)
{
    const double a = std::fabs(value);
    if (std::floor(float(a)) < 1.0f)
        return QString(QLatin1String(""));
    return QString::number(qint64(std::floor(a)));
}

QString Coordinate::minutesFromFloat(double value)
{
    const double a = std::fabs(value);
    const double f = a - std::floor(a);
    const float m = std::floor(float(f) * 60.0f);
    if (m < 1.0f)
        return QString(QLatin1String(""));
    return QString::number(qint64(m));
}

QString Coordinate::secondsFromFloat(double value)
{
    const double a = std::fabs(value);
    const double x = (a - std::floor(a)) * 60.0;
    const double s = std::floor(60.0 * (x - std::floor(x)));
    if (s < 1.0)
        return QString(QLatin1String(""));
    return QString::number(qint64(s));
}

bool Coordinate::negativeFromFloat(double value)
{
    return value < 0;
}

QString Coordinate::userReadableLatitude(float latitude)
{
    return readable(latitude, QStringLiteral("S"), QStringLiteral("N"));
}

QString Coordinate::userReadableLongitude(float longitude)
{
    return readable(longitude, QStringLiteral("W"), QStringLiteral("E"));
}

void Coordinate::registerAccessors()
{
    const QString c = QStringLiteral("Coordinate");
    ManagedObject::registerAccessor(
        c, QStringLiteral("latitude"), [](const ManagedObject* o) { return QVariant(static_cast<const Coordinate*>(o)->latitude()); },
        [](ManagedObject* o, const QVariant& v) { static_cast<Coordinate*>(o)->setLatitude(v.toDouble()); });
    ManagedObject::registerAccessor(
        c, QStringLiteral("longitude"), [](const ManagedObject* o) { return QVariant(static_cast<const Coordinate*>(o)->longitude()); },
        [](ManagedObject* o, const QVariant& v) { static_cast<Coordinate*>(o)->setLongitude(v.toDouble()); });
}
