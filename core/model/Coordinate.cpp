#include "model/Coordinate.h"

#include "model/RecordSupport_p.h"

#include "foundation/Format.h"

#include <algorithm>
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

// Seconds may keep a fraction: coordinates read from a file keep the precision they were written in.
double seconds(const QVariant& text)
{
    bool ok = false;
    const double value = text.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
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
    const double s = seconds(modelValue(prefix + QStringLiteral("Seconds")));
    const double value = s / 60.0 / 60.0 + (m / 60.0 + d);
    return modelValue(negativeFlag).toBool() ? -value : value;
}

void Coordinate::storeDecimalValue(double value, const QString& prefix, const QString& negativeFlag)
{
    // Through the normal setters so that undo and the change log see every part; a part that stays
    // as it is is not written, so storing the value shown changes nothing.
    const auto store = [this](const QVariant& part, const QString& key) {
        const QVariant current = modelValue(key);
        // A flag may come back from the store as a number.
        const bool same = part.typeId() == QMetaType::Bool ? current.isValid() && !current.isNull() && current.toBool() == part.toBool()
                                                           : current.isValid() && !current.isNull() && current.toString() == part.toString();
        if (same)
            return;
        setModelValue(part, key);
    };
    store(degreesFromFloat(value), prefix + QStringLiteral("Degrees"));
    store(minutesFromFloat(value), prefix + QStringLiteral("Minutes"));
    store(secondsFromFloat(value), prefix + QStringLiteral("Seconds"));
    store(negativeFromFloat(value), negativeFlag);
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

namespace {

// The value's absolute value in whole seconds of arc, rounded: a value read back from its parts and
// stored again gives the same parts (truncating lost a second each time, 53.0667 drifting to 53.066111).
qint64 wholeSeconds(double value)
{
    const double a = std::fabs(value);
    if (!std::isfinite(a))
        return 0;
    // Far beyond any coordinate; keeps the rounding defined.
    return std::llround(std::min(a, 1e12) * 3600.0);
}

QString partText(qint64 part)
{
    return part < 1 ? QString(QLatin1String("")) : QString::number(part);
}

} // namespace

QString Coordinate::degreesFromFloat(double value)
{
    return partText(wholeSeconds(value) / 3600);
}

QString Coordinate::minutesFromFloat(double value)
{
    return partText(wholeSeconds(value) % 3600 / 60);
}

QString Coordinate::secondsFromFloat(double value)
{
    return partText(wholeSeconds(value) % 60);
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
