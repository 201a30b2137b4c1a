/*
 * Checks that a property list is a keyed archive and turns its table of numbered objects into
 * QVariant trees and registered objects on demand. The constructor runs Private::open, which fills
 * the table; a getter then looks up its key in "$top" or in the object being built, and decode
 * follows references, using a state and a cache per object so that a shared one is built once.
 * Registered objects call the same getters from initWithCoder, so decoding recurses. The first
 * error is kept and stops further object decoding. A failed getter returns a plain fallback value,
 * so callers must check isValid().
 */
#include "KeyedUnarchiver.h"

#include "plist/PropertyList.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Milliseconds from the Unix epoch to 2001-01-01 00:00 UTC, the moment from which NSDate counts
// its seconds.
constexpr qint64 ReferenceDateMSecs = 978307200000LL;

// Doubles a leading "$" so that a caller's key cannot collide with the archive's own entries:
// "$class" is looked up as "$$class", while "name" stays as it is.
QString escapedKey(const QString& key)
{
    return key.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + key : key;
}

// Booleans do not count as integers here, so getters that accept them test for Bool separately.
bool isInteger(const QVariant& v)
{
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::Int
        || v.typeId() == QMetaType::UInt;
}

bool isReal(const QVariant& v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// Compares the exact type, so a plain integer is not taken for an object reference.
bool isUid(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<PlistUID>();
}

// Sets share the array path: their members keep the stored order and duplicates are not removed.
const QStringList ArrayClasses{QStringLiteral("NSArray"), QStringLiteral("NSMutableArray"), QStringLiteral("NSSet"),
                               QStringLiteral("NSMutableSet")};
const QStringList DictionaryClasses{QStringLiteral("NSDictionary"), QStringLiteral("NSMutableDictionary")};
const QStringList StringClasses{QStringLiteral("NSString"), QStringLiteral("NSMutableString")};
const QStringList DataClasses{QStringLiteral("NSData"), QStringLiteral("NSMutableData")};

std::optional<std::pair<double, double>> pairFromString(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*\\{\\s*([^,{}\\s]+)\\s*,\\s*([^,{}\\s]+)\\s*\\}\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    bool okA = false;
    bool okB = false;
    const double a = QLocale::c().toDouble(m.captured(1), &okA);
    const double b = QLocale::c().toDouble(m.captured(2), &okB);
    if (!okA || !okB)
        return std::nullopt;
    return std::make_pair(a, b);
}

} // namespace

struct KeyedUnarchiver::Private
{
    // An object moves from Unread to Reading when its decoding starts and to Done when it
    // succeeds. After a failure it stays in Reading, which does no harm because the recorded error
    // makes decode return before it looks at the state.
    enum class State : quint8 { Unread, Reading, Done };

    KeyedUnarchiver* owner = nullptr;
    QStringList allowed;
    // Indexed by reference number, as are state, cache and height. Their sizes stay fixed after
    // open succeeds, so a single range check in decode covers all four.
    QVariantList objects;
    QVariantMap top;
    std::vector<QVariantMap> current; // dictionaries of the objects being decoded, innermost last
    std::vector<State> state;
    std::vector<QVariant> cache;
    std::vector<int> height; // container nesting below each decoded object, so shared ones keep the limit
    // Number of object decodes in progress, one inside the other.
    int depth = 0;
    Error error;

    // Records the error unless there is one already, so the innermost and most exact cause
    // survives while callers unwind. The nullopt result lets functions returning an optional fail
    // in one statement; open discards it with a comma and returns false.
    std::nullopt_t corrupt(const QString& detail)
    {
        if (error.isNull())
            error = Error(Error::CocoaDomain, Error::CoderReadCorrupt,
                          QStringLiteral("The archive could not be read: %1.").arg(detail));
        return std::nullopt;
    }

    const QVariantMap& target() const { return current.empty() ? top : current.back(); }

    // Returns a copy, so the value outlives any growth of the stack of current dictionaries during
    // nested decoding. An absent key gives an invalid QVariant.
    QVariant raw(const QString& key) const { return target().value(escapedKey(key)); }

    bool open(const QByteArray& data)
    {
        Error plistError;
        const std::optional<QVariant> plist = PropertyList::propertyListFromData(data, &plistError);
        if (!plist) {
            QString detail = plistError.localizedDescription();
            // The final full stop goes because corrupt adds its own after the detail.
            if (detail.endsWith(QLatin1Char('.')))
                detail.chop(1);
            corrupt(detail);
            // Attached after corrupt has created the error. This works because open runs from the
            // constructor, before anything else could have recorded one.
            error.setUserInfoValue(Error::UnderlyingErrorKey, plistError.toString());
            return false;
        }
        if (plist->typeId() != QMetaType::QVariantMap)
            return corrupt(QStringLiteral("the top level is not a dictionary")), false;
        const QVariantMap archive = plist->toMap();
        if (archive.value(QStringLiteral("$archiver")).toString() != QLatin1String("NSKeyedArchiver"))
            return corrupt(QStringLiteral("\"$archiver\" is missing or unknown")), false;
        if (!isInteger(archive.value(QStringLiteral("$version"))))
            return corrupt(QStringLiteral("\"$version\" is missing")), false;
        const QVariant topValue = archive.value(QStringLiteral("$top"));
        const QVariant objectsValue = archive.value(QStringLiteral("$objects"));
        if (topValue.typeId() != QMetaType::QVariantMap || objectsValue.typeId() != QMetaType::QVariantList)
            return corrupt(QStringLiteral("\"$top\" or \"$objects\" is missing")), false;
        top = topValue.toMap();
        objects = objectsValue.toList();
        // Entry 0 must be the nil marker, since decode treats reference 0 as nil without looking
        // at the table.
        if (objects.isEmpty() || objects.first() != QVariant(QStringLiteral("$null")))
            return corrupt(QStringLiteral("\"$objects\" does not start with \"$null\"")), false;
        state.assign(size_t(objects.size()), State::Unread);
        cache.resize(size_t(objects.size()));
        height.assign(size_t(objects.size()), 0);
        return true;
    }

    // Decodes the object a reference names.
    std::optional<QVariant> decode(const QVariant& ref)
    {
        // Once anything has failed, no further object is built, and the state and cache are not
        // consulted again.
        if (!error.isNull())
            return std::nullopt;
        if (!isUid(ref))
            return corrupt(QStringLiteral("a value that should be an object reference is not one"));
        const quint64 uid = ref.value<PlistUID>().value;
        // Nil is a success: the optional holds an invalid QVariant. An empty optional means
        // failure, and callers must keep the two apart.
        if (uid == 0)
            return QVariant();
        // Must come before the number is used as an index. With 5 objects, references 1 to 4 pass
        // and 5 fails.
        if (uid >= quint64(objects.size()))
            return corrupt(QStringLiteral("object reference %1 is out of range").arg(uid));
        switch (state[uid]) {
        case State::Reading:
            // An object under construction may be referred to again; a container cannot hold itself.
            if (cache[uid].isValid())
                return cache[uid];
            // Only registered objects enter the cache before they are finished. An array or
            // dictionary has no value yet at this point, so an array 1 that lists reference 1
            // among its members ends here.
            return corrupt(QStringLiteral("object %1 contains itself").arg(uid));
        case State::Done:
            // A cached object is not walked again, so its stored height stands in for the levels
            // below it. One of height 3 is accepted at depth MaximumDepth - 3 and refused one
            // level further down.
            if (depth + height[uid] > PropertyList::MaximumDepth)
                return corrupt(QStringLiteral("objects nest deeper than %1 levels").arg(PropertyList::MaximumDepth));
            return cache[uid];
        case State::Unread:
            break;
        }
        // Bounds the recursion, and with it the call stack, before another level is entered.
        if (depth >= PropertyList::MaximumDepth)
            return corrupt(QStringLiteral("objects nest deeper than %1 levels").arg(PropertyList::MaximumDepth));

        // Must be set before the recursion, as this is how a reference back to the same object is
        // recognised.
        state[uid] = State::Reading;
        ++depth;
        int h = 0;
        std::optional<QVariant> v = decodeObject(uid, &h);
        --depth;
        if (!v)
            return std::nullopt;
        state[uid] = State::Done;
        cache[uid] = *v;
        height[uid] = h;
        return v;
    }

    std::optional<QVariant> decodeObject(quint64 uid, int* h)
    {
        const QVariant& object = objects.at(qsizetype(uid));
        // Plain values carry no class, so they are returned without consulting the allowed list
        // and keep height 0.
        switch (object.typeId()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::QByteArray:
            return object;
        case QMetaType::QVariantMap:
            break;
        default:
            return corrupt(QStringLiteral("object %1 has an unexpected type").arg(uid));
        }
        const QVariantMap dict = object.toMap();
        const QVariant classRef = dict.value(QStringLiteral("$class"));
        if (!isUid(classRef) || classRef.value<PlistUID>().value >= quint64(objects.size()))
            return corrupt(QStringLiteral("object %1 has no valid \"$class\"").arg(uid));
        // Read straight from the table, because decode would demand a "$class" of the class record
        // as well.
        const QVariant classObject = objects.at(qsizetype(classRef.value<PlistUID>().value));
        const QVariant classNameValue = classObject.toMap().value(QStringLiteral("$classname"));
        // Also catches a "$class" of 0: it passes the range check but names the "$null" string,
        // which is not a dictionary.
        if (classObject.typeId() != QMetaType::QVariantMap || classNameValue.typeId() != QMetaType::QString)
            return corrupt(QStringLiteral("the class of object %1 has no \"$classname\"").arg(uid));
        const QString className = classNameValue.toString();
        // Comes before any class-specific work, so no factory runs for an unlisted name. Only
        // "$classname" is compared, not its superclasses: listing "NSArray" does not admit
        // "NSMutableArray".
        if (!allowed.contains(className)) {
            if (error.isNull())
                error = Error(Error::CocoaDomain, Error::CoderReadCorrupt,
                              QStringLiteral("The archive could not be read: the class \"%1\" is not allowed here.").arg(className),
                              {{QStringLiteral("className"), className}});
            return std::nullopt;
        }

        if (ArrayClasses.contains(className)) {
            const QVariant members = dict.value(QStringLiteral("NS.objects"));
            if (members.typeId() != QMetaType::QVariantList)
                return corrupt(QStringLiteral("the %1 %2 has no \"NS.objects\"").arg(className).arg(uid));
            const QVariantList refs = members.toList();
            QVariantList list;
            list.reserve(refs.size());
            // A nil member stays in the list as an invalid QVariant, so positions are preserved.
            // One failed member fails the whole list.
            for (const QVariant& ref : refs) {
                std::optional<QVariant> item = decode(ref);
                if (!item)
                    return std::nullopt;
                list.append(std::move(*item));
                noteChild(ref, h);
            }
            *h = std::max(*h, 1);
            return QVariant(list);
        }
        if (DictionaryClasses.contains(className)) {
            const QVariant keysValue = dict.value(QStringLiteral("NS.keys"));
            const QVariant valuesValue = dict.value(QStringLiteral("NS.objects"));
            if (keysValue.typeId() != QMetaType::QVariantList || valuesValue.typeId() != QMetaType::QVariantList)
                return corrupt(QStringLiteral("the %1 %2 has no \"NS.keys\" or \"NS.objects\"").arg(className).arg(uid));
            const QVariantList keys = keysValue.toList();
            const QVariantList values = valuesValue.toList();
            // Keys and values are paired by position, so the lengths must agree before the loop
            // indexes both.
            if (keys.size() != values.size())
                return corrupt(QStringLiteral("the %1 %2 has %3 keys but %4 values").arg(className).arg(uid).arg(keys.size()).arg(values.size()));
            QVariantMap map;
            for (qsizetype i = 0; i < keys.size(); ++i) {
                std::optional<QVariant> key = decode(keys.at(i));
                if (!key)
                    return std::nullopt;
                // A nil key is refused here too, since it decodes to an invalid QVariant.
                if (key->typeId() != QMetaType::QString)
                    return corrupt(QStringLiteral("the %1 %2 has a key that is not a string").arg(className).arg(uid));
                std::optional<QVariant> value = decode(values.at(i));
                if (!value)
                    return std::nullopt;
                // If a key occurs twice, the later value replaces the earlier one.
                map.insert(key->toString(), std::move(*value));
                noteChild(values.at(i), h);
            }
            *h = std::max(*h, 1);
            return QVariant(map);
        }
        if (className == QLatin1String("NSDate")) {
            const QVariant time = dict.value(QStringLiteral("NS.time"));
            if (!isReal(time) && !isInteger(time))
                return corrupt(QStringLiteral("the NSDate %1 has no \"NS.time\"").arg(uid));
            const double seconds = time.toDouble();
            // Keeps the conversion below in range: 8.8e12 seconds is 8.8e15 milliseconds, well
            // within qint64. NaN and infinity must be stopped before llround.
            if (!std::isfinite(seconds) || std::fabs(seconds) > 8.8e12)
                return corrupt(QStringLiteral("the NSDate %1 is out of range").arg(uid));
            // An "NS.time" of 1.5 gives 1500 + 978307200000 = 978307201500, which is 2001-01-01
            // 00:00:01.500 UTC.
            return QVariant(QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)) + ReferenceDateMSecs, Qt::UTC));
        }
        // The text must sit in the dictionary itself; a reference under "NS.string" is not
        // followed. The data classes below work the same way.
        if (StringClasses.contains(className)) {
            const QVariant s = dict.value(QStringLiteral("NS.string"));
            if (s.typeId() != QMetaType::QString)
                return corrupt(QStringLiteral("the %1 %2 has no \"NS.string\"").arg(className).arg(uid));
            return s;
        }
        if (DataClasses.contains(className)) {
            const QVariant data = dict.value(QStringLiteral("NS.data"));
            if (data.typeId() != QMetaType::QByteArray)
                return corrupt(QStringLiteral("the %1 %2 has no \"NS.data\"").arg(className).arg(uid));
            return data;
        }

        // Reached only for allowed names that no branch above handled, so a factory registered
        // under a standard class name is not used.
        const ArchivableRegistry::Factory factory = ArchivableRegistry::factoryForClass(className);
        ArchivablePtr instance = factory ? factory() : nullptr;
        if (!instance)
            return corrupt(QStringLiteral("no decoder is registered for the class \"%1\"").arg(className));
        // Known before its members are read, so members that point back get this same object.
        cache[uid] = archivableVariant(instance);
        // Makes the getters read this object's members while initWithCoder runs. Nested objects
        // push and pop their own, so each push needs its pop before control returns to the outer
        // object.
        current.push_back(dict);
        const bool ok = instance->initWithCoder(*owner);
        current.pop_back();
        // Both tests are needed: initWithCoder may return true although one of its getters failed.
        // The half-built object is dropped from the cache, and corrupt leaves an earlier error in
        // place.
        if (!ok || !error.isNull()) {
            cache[uid] = QVariant();
            return corrupt(QStringLiteral("an object of class \"%1\" could not be decoded").arg(className));
        }
        return archivableVariant(instance);
    }

    void noteChild(const QVariant& ref, int* h) const
    {
        // Call only after decode has accepted the reference, when the child's height is known. For
        // an array holding an array of strings, the strings have height 0, the inner array 1 and
        // the outer array 2.
        const quint64 uid = ref.value<PlistUID>().value;
        if (uid < quint64(objects.size()))
            *h = std::max(*h, 1 + height[uid]);
    }

    // Typed reads: the raw value, or nullopt when the key is absent (no error).
    template <class T>
    T failType(const QString& key, const char* expected, T fallback)
    {
        // Both arguments go in with one call, so a key that itself contains "%2" is not expanded
        // again.
        corrupt(QStringLiteral("the value for \"%1\" is not %2").arg(key, QLatin1String(expected)));
        return fallback;
    }
};

KeyedUnarchiver::KeyedUnarchiver(const QByteArray& data, QStringList allowedClasses) : d(std::make_unique<Private>())
{
    // Needed before any decoding, because registered objects receive *owner as their coder.
    d->owner = this;
    d->allowed = std::move(allowedClasses);
    // The result can be ignored: a failure is already in the error that isValid() tests.
    d->open(data);
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

std::optional<QVariant> KeyedUnarchiver::unarchiveObjectWithData(const QByteArray& data, const QStringList& allowedClasses,
                                                                 Error* error)
{
    KeyedUnarchiver unarchiver(data, allowedClasses);
    // Checked only for a readable archive, so that a damaged one reports its own error and not a
    // missing root.
    if (unarchiver.isValid() && !unarchiver.containsValueForKey(QStringLiteral("root"))) {
        setError(error, Error(Error::CocoaDomain, Error::CoderValueNotFound,
                              QStringLiteral("The archive has no root object.")));
        return std::nullopt;
    }
    QVariant root = unarchiver.decodeObjectForKey(QStringLiteral("root"));
    // A nil root and a failed decode both come back as an invalid QVariant; only the error
    // separates them. A nil root is therefore returned as a filled optional.
    if (!unarchiver.isValid()) {
        setError(error, unarchiver.error());
        return std::nullopt;
    }
    return root;
}

bool KeyedUnarchiver::isValid() const
{
    return d->error.isNull();
}

Error KeyedUnarchiver::error() const
{
    return d->error;
}

// Only records the error and does not interrupt the caller. Later object reads give nil, and the
// object whose initWithCoder is running is rejected when that returns.
void KeyedUnarchiver::failWithError(const Error& error)
{
    if (d->error.isNull())
        d->error = error;
}

void KeyedUnarchiver::failWithCorruptData(const QString& detail)
{
    d->corrupt(detail);
}

const QStringList& KeyedUnarchiver::allowedClasses() const
{
    return d->allowed;
}

// True for a stored nil as well, since the key is there and holds reference 0.
bool KeyedUnarchiver::containsValueForKey(const QString& key) const
{
    return d->target().contains(escapedKey(key));
}

QVariant KeyedUnarchiver::decodeObjectForKey(const QString& key)
{
    if (!isValid() || !containsValueForKey(key))
        return {};
    // Nil, an absent key and a failure look alike to the caller; containsValueForKey and isValid
    // tell them apart.
    return d->decode(d->raw(key)).value_or(QVariant());
}

bool KeyedUnarchiver::decodeBoolForKey(const QString& key)
{
    const QVariant v = d->raw(key);
    if (!v.isValid())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // Any non-zero integer is true, so 2 is true; a real such as 1.0 is refused as the wrong type.
    if (isInteger(v))
        return v.toLongLong() != 0 || v.toULongLong() != 0;
    return d->failType(key, "a boolean", false);
}

qint64 KeyedUnarchiver::decodeInt64ForKey(const QString& key)
{
    const QVariant v = d->raw(key);
    if (!v.isValid())
        return 0;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    // Must precede the general integer case, which would convert an unsigned value above the
    // qint64 maximum to a wrong number.
    if (v.typeId() == QMetaType::ULongLong && v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
        return d->failType<qint64>(key, "a 64-bit integer", 0);
    if (isInteger(v))
        return v.toLongLong();
    // Drops the fraction towards zero: 3.9 gives 3 and -3.9 gives -3. The limit lies just under
    // 2^63 (about 9.223e18), because casting a real outside the qint64 range is undefined.
    if (isReal(v) && std::isfinite(v.toDouble()) && std::fabs(v.toDouble()) < 9.2e18)
        return qint64(v.toDouble());
    return d->failType<qint64>(key, "an integer", 0);
}

qint32 KeyedUnarchiver::decodeInt32ForKey(const QString& key)
{
    const qint64 v = decodeInt64ForKey(key);
    // 2147483648 fails here and yields 0. If the 64-bit read already failed, its 0 passes and the
    // first error stands.
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return d->failType<qint32>(key, "a 32-bit integer", 0);
    return qint32(v);
}

double KeyedUnarchiver::decodeDoubleForKey(const QString& key)
{
    const QVariant v = d->raw(key);
    if (!v.isValid())
        return 0.0;
    // Booleans are refused, unlike in the integer getters. Integers beyond 2^53 may be rounded:
    // 9007199254740993 becomes 9007199254740992.
    if (isReal(v) || isInteger(v))
        return v.toDouble();
    return d->failType(key, "a number", 0.0);
}

float KeyedUnarchiver::decodeFloatForKey(const QString& key)
{
    return float(decodeDoubleForKey(key));
}

QByteArray KeyedUnarchiver::decodeDataForKey(const QString& key)
{
    const QVariant v = d->raw(key);
    if (!v.isValid())
        return {};
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    // Data may be stored in place or behind a reference; a nil reference gives an empty array. A
    // failed decode falls through to failType, which keeps the earlier error.
    if (isUid(v)) {
        const std::optional<QVariant> object = d->decode(v);
        if (object && (object->typeId() == QMetaType::QByteArray || !object->isValid()))
            return object->toByteArray();
    }
    return d->failType(key, "data", QByteArray());
}

QString KeyedUnarchiver::decodeStringForKey(const QString& key)
{
    const QVariant v = d->raw(key);
    if (!v.isValid())
        return {};
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (isUid(v)) {
        const std::optional<QVariant> object = d->decode(v);
        // The error is already recorded, so the null string is returned directly.
        if (!object)
            return {};
        if (object->typeId() == QMetaType::QString || !object->isValid())
            return object->toString();
    }
    return d->failType(key, "a string", QString());
}

QPointF KeyedUnarchiver::decodePointForKey(const QString& key)
{
    const QString text = decodeStringForKey(key);
    // Null covers an absent key, a nil reference and a failed string read. Text that is empty but
    // not null goes on to the parser and fails there.
    if (text.isNull())
        return {};
    if (const std::optional<QPointF> p = pointFromString(text))
        return *p;
    return d->failType(key, "a point", QPointF());
}

QSizeF KeyedUnarchiver::decodeSizeForKey(const QString& key)
{
    const QString text = decodeStringForKey(key);
    // The result here is a default QSizeF, whose width and height are -1, so its isValid()
    // distinguishes it from a stored "{0, 0}".
    if (text.isNull())
        return {};
    if (const std::optional<QSizeF> s = sizeFromString(text))
        return *s;
    return d->failType(key, "a size", QSizeF());
}

QRectF KeyedUnarchiver::decodeRectForKey(const QString& key)
{
    const QString text = decodeStringForKey(key);
    if (text.isNull())
        return {};
    if (const std::optional<QRectF> r = rectFromString(text))
        return *r;
    return d->failType(key, "a rectangle", QRectF());
}

std::optional<QPointF> KeyedUnarchiver::pointFromString(const QString& text)
{
    const auto pair = pairFromString(text);
    if (!pair)
        return std::nullopt;
    return QPointF(pair->first, pair->second);
}

std::optional<QSizeF> KeyedUnarchiver::sizeFromString(const QString& text)
{
    const auto pair = pairFromString(text);
    if (!pair)
        return std::nullopt;
    return QSizeF(pair->first, pair->second);
}

std::optional<QRectF> KeyedUnarchiver::rectFromString(const QString& text)
{
    // Splits only the outer braces and leaves each inner pair to the point and size parsers. "{{1,
    // 2}, {30, 40}}" gives "{1, 2}" and "{30, 40}", hence a rectangle at (1, 2), 30 wide and 40
    // high.
    static const QRegularExpression re(QStringLiteral("^\\s*\\{\\s*(\\{[^{}]*\\})\\s*,\\s*(\\{[^{}]*\\})\\s*\\}\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const std::optional<QPointF> origin = pointFromString(m.captured(1));
    const std::optional<QSizeF> size = sizeFromString(m.captured(2));
    if (!origin || !size)
        return std::nullopt;
    return QRectF(*origin, *size);
}
