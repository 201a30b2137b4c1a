/*
 * Turns a tree of values and Archivable objects into a keyed archive: a flat object table whose
 * entries refer to each other by index, plus a top dictionary for the caller's root keys. Encoding
 * an object reserves its table slot, makes its dictionary the current target and calls its
 * encodeWithCoder, which calls back into the archiver to fill that dictionary. Strings, class
 * descriptions and Archivable objects are stored once and shared. The first error is kept, further
 * values encode as nil, and encodedData then returns that error in place of data.
 */
#include "KeyedArchiver.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStringList>

#include <vector>

namespace {

const QString ArchiverName = QStringLiteral("NSKeyedArchiver");
constexpr qint64 ArchiveVersion = 100000;
// Start of 2001 in UTC, in milliseconds since 1970. Archived dates count seconds from here, so
// that instant is written as 0.
constexpr qint64 ReferenceDateMSecs = 978307200000LL;

// Keys of our own start with "$"; a caller's key that does too is escaped with one more.
QString escapedKey(const QString& key)
{
    return key.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + key : key;
}

QString number(double d)
{
    // The shortest text that reads back as the same double: 0.1 gives "0.1", not a long run of
    // digits.
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

} // namespace

struct KeyedArchiver::Private
{
    PropertyList::Format format;
    // Slot 0 is taken from the start, so a reference to index 0 means nil throughout.
    QVariantList objects{QStringLiteral("$null")};
    QVariantMap top;
    // The pointers refer to local dictionaries in encode() calls still on the stack, so each must
    // be popped before its call returns.
    std::vector<QVariantMap*> current; // object dictionaries being filled, innermost last
    QHash<QString, quint64> strings;
    QHash<QString, quint64> classes;
    QHash<const Archivable*, quint64> archived;
    // Objects are told apart by address: those made only for the archive must outlive it, or a later
    // one at a freed address would be taken for the earlier.
    std::vector<ArchivablePtr> keptAlive;
    // Counts objects and containers together, so a mix of the two cannot exceed the limit either.
    int depth = 0;
    Error error;

    void fail(const QString& detail)
    {
        // Only the first failure is kept; later ones are usually its consequences.
        if (error.isNull())
            error = Error(Error::CocoaDomain, CoderInvalidValue,
                          QStringLiteral("The object could not be archived: %1.").arg(detail));
    }

    // With no object being encoded, values go to the top dictionary; otherwise to the innermost
    // object's.
    QVariantMap& target() { return current.empty() ? top : *current.back(); }

    void set(const QString& key, const QVariant& value) { target().insert(escapedKey(key), value); }

    PlistUID append(const QVariant& plain)
    {
        objects.append(plain);
        return PlistUID{quint64(objects.size() - 1)};
    }

    PlistUID stringUid(const QString& s)
    {
        const auto it = strings.constFind(s);
        if (it != strings.constEnd())
            return PlistUID{*it};
        const PlistUID uid = append(s);
        strings.insert(s, uid.value);
        return uid;
    }

    PlistUID classUid(const QString& name, const QStringList& chain)
    {
        // Looked up by name alone, so the chain given with the first use of a name is the one
        // written.
        const auto it = classes.constFind(name);
        if (it != classes.constEnd())
            return PlistUID{*it};
        QVariantList chainList;
        for (const QString& c : chain)
            chainList.append(c);
        const PlistUID uid = append(QVariantMap{{QStringLiteral("$classname"), name}, {QStringLiteral("$classes"), chainList}});
        classes.insert(name, uid.value);
        return uid;
    }

    // Appends an object dictionary whose members are filled by `fill` (which may append more objects).
    template <class Fill>
    PlistUID object(const QString& className, const QStringList& chain, Fill fill)
    {
        // The slot is reserved first, as fill may append more objects. The dictionary is built
        // locally and stored by index at the end, because appending can move the table's elements.
        const PlistUID uid = append(QVariant());
        QVariantMap dict;
        fill(dict);
        dict.insert(QStringLiteral("$class"), QVariant::fromValue(classUid(className, chain)));
        objects[qsizetype(uid.value)] = dict;
        return uid;
    }

    PlistUID encode(const ArchivablePtr& object)
    {
        if (!object)
            return PlistUID{0};
        const auto it = archived.constFind(object.get());
        // Finds finished objects and those still being encoded. In a cycle the inner reference
        // gets the index of a slot that is filled in later.
        if (it != archived.constEnd())
            return PlistUID{*it};
        // Checked before a slot is reserved. Sharing stops cycles, but a long chain of distinct
        // objects would still recurse without this limit.
        if (depth >= PropertyList::MaximumDepth) {
            fail(QStringLiteral("objects nest deeper than %1 levels").arg(PropertyList::MaximumDepth));
            return PlistUID{0};
        }
        // Registered before its members are encoded, so references back to it find it.
        const PlistUID uid = append(QVariant());
        archived.insert(object.get(), uid.value);
        keptAlive.push_back(object);
        QVariantMap dict;
        // From here on, the encode calls made by the object land in its own dictionary. Nested
        // objects push theirs on top and remove them again.
        current.push_back(&dict);
        ++depth;
        object->encodeWithCoder(*owner);
        --depth;
        current.pop_back();
        // Inserted directly, not through set(), so the key is not escaped. A caller's own "$class"
        // is stored as "$$class" and cannot collide with it.
        dict.insert(QStringLiteral("$class"), QVariant::fromValue(classUid(object->archiveClassName(), object->archiveClassChain())));
        objects[qsizetype(uid.value)] = dict;
        return uid;
    }

    // A set of strings as NSSet; its members sorted so that equal sets give equal archives.
    PlistUID encodeStringSet(const QSet<QString>& set)
    {
        // QSet iterates in no fixed order, so sorting is what makes the output repeatable.
        QStringList members(set.begin(), set.end());
        members.sort();
        return object(QStringLiteral("NSSet"), {QStringLiteral("NSSet"), QStringLiteral("NSObject")},
                      [&](QVariantMap& dict) {
                          QVariantList refs;
                          for (const QString& member : std::as_const(members))
                              refs.append(QVariant::fromValue(stringUid(member)));
                          dict.insert(QStringLiteral("NS.objects"), refs);
                      });
    }

    PlistUID encode(const QVariant& v)
    {
        // After a failure nothing more is added; the nil reference only lets callers finish
        // without special handling.
        if (!error.isNull())
            return PlistUID{0};
        if (!v.isValid())
            return PlistUID{0};
        // Registered custom types have no case in the switch below, so they must be recognised
        // before it.
        if (v.metaType() == QMetaType::fromType<ArchivablePtr>())
            return encode(v.value<ArchivablePtr>());
        if (v.metaType() == QMetaType::fromType<QSet<QString>>())
            return encodeStringSet(v.value<QSet<QString>>());
        switch (v.typeId()) {
        case QMetaType::QString:
            return stringUid(v.toString());
        case QMetaType::Bool:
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
        case QMetaType::QByteArray:
            // Numbers and data get a new slot each time; unlike strings, equal values are not
            // shared.
            return append(v);
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            if (!dt.isValid()) {
                fail(QStringLiteral("an invalid date"));
                return PlistUID{0};
            }
            // Milliseconds become fractional seconds: 1500 ms after the reference date gives 1.5.
            const double time = double(dt.toMSecsSinceEpoch() - ReferenceDateMSecs) / 1000.0;
            return object(QStringLiteral("NSDate"), {QStringLiteral("NSDate"), QStringLiteral("NSObject")},
                          [&](QVariantMap& dict) { dict.insert(QStringLiteral("NS.time"), time); });
        }
        // Containers leave the switch for the code below, which needs the depth check; the plain
        // values above do not nest.
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
            break;
        default:
            fail(QStringLiteral("values of type %1 cannot be archived").arg(QString::fromLatin1(v.typeName())));
            return PlistUID{0};
        }

        if (depth >= PropertyList::MaximumDepth) {
            fail(QStringLiteral("objects nest deeper than %1 levels").arg(PropertyList::MaximumDepth));
            return PlistUID{0};
        }
        ++depth;
        PlistUID uid;
        if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) {
            uid = object(QStringLiteral("NSArray"), {QStringLiteral("NSArray"), QStringLiteral("NSObject")},
                         [&](QVariantMap& dict) {
                             QVariantList refs;
                             const QVariantList list = v.toList();
                             for (const QVariant& item : list)
                                 refs.append(QVariant::fromValue(encode(item)));
                             dict.insert(QStringLiteral("NS.objects"), refs);
                         });
        } else {
            QVariantMap map = v.toMap();
            // Copying a hash into a map puts its keys in sorted order, so the archive does not
            // depend on hash order.
            if (v.typeId() == QMetaType::QVariantHash) {
                const QVariantHash hash = v.toHash();
                for (auto it = hash.begin(); it != hash.end(); ++it)
                    map.insert(it.key(), it.value());
            }
            uid = object(QStringLiteral("NSDictionary"), {QStringLiteral("NSDictionary"), QStringLiteral("NSObject")},
                         [&](QVariantMap& dict) {
                             QVariantList keys;
                             QVariantList values;
                             for (auto it = map.begin(); it != map.end(); ++it) {
                                 // Keys and values are parallel lists: entry i of one belongs to
                                 // entry i of the other, so each pass must append to both.
                                 keys.append(QVariant::fromValue(stringUid(it.key())));
                                 values.append(QVariant::fromValue(encode(it.value())));
                             }
                             dict.insert(QStringLiteral("NS.keys"), keys);
                             dict.insert(QStringLiteral("NS.objects"), values);
                         });
        }
        --depth;
        return uid;
    }

    // Passed to encodeWithCoder, so the constructor sets it before anything can be encoded.
    KeyedArchiver* owner = nullptr;
};

KeyedArchiver::KeyedArchiver(PropertyList::Format format) : d(std::make_unique<Private>())
{
    d->format = format;
    d->owner = this;
}

KeyedArchiver::~KeyedArchiver() = default;

std::optional<QByteArray> KeyedArchiver::archivedDataWithRootObject(const QVariant& rootObject, Error* error,
                                                                    PropertyList::Format format)
{
    // Encoding failures need no check here: the archiver remembers them and encodedData reports
    // them.
    KeyedArchiver archiver(format);
    archiver.encodeObject(rootObject, QStringLiteral("root"));
    return archiver.encodedData(error);
}

std::optional<QByteArray> KeyedArchiver::archivedDataWithRootObject(const ArchivablePtr& rootObject, Error* error,
                                                                    PropertyList::Format format)
{
    KeyedArchiver archiver(format);
    archiver.encodeObject(rootObject, QStringLiteral("root"));
    return archiver.encodedData(error);
}

void KeyedArchiver::encodeObject(const QVariant& object, const QString& key)
{
    // Encoded before the key is set. Nested objects have been popped by then, so the reference
    // lands in the dictionary that was current at the call.
    const PlistUID uid = d->encode(object);
    d->set(key, QVariant::fromValue(uid));
}

void KeyedArchiver::encodeObject(const ArchivablePtr& object, const QString& key)
{
    const PlistUID uid = d->encode(object);
    d->set(key, QVariant::fromValue(uid));
}

void KeyedArchiver::encodeBool(bool value, const QString& key)
{
    d->set(key, value);
}

void KeyedArchiver::encodeInt32(qint32 value, const QString& key)
{
    // Numbers passed with a key are stored in the dictionary itself, not as a table entry, and
    // 32-bit ones are widened to 64 bits.
    d->set(key, qint64(value));
}

void KeyedArchiver::encodeInt64(qint64 value, const QString& key)
{
    d->set(key, value);
}

void KeyedArchiver::encodeDouble(double value, const QString& key)
{
    d->set(key, value);
}

void KeyedArchiver::encodeFloat(float value, const QString& key)
{
    d->set(key, double(value));
}

void KeyedArchiver::encodeData(const QByteArray& value, const QString& key)
{
    // Stored inline, whereas a QByteArray passed to encodeObject gets a slot in the object table.
    d->set(key, value);
}

void KeyedArchiver::encodeString(const QString& value, const QString& key)
{
    // A null string is nil, as a missing string object would be.
    d->set(key, QVariant::fromValue(value.isNull() ? PlistUID{0} : d->stringUid(value)));
}

void KeyedArchiver::encodePoint(const QPointF& value, const QString& key)
{
    // Geometry is stored as text, so equal points share one string entry.
    encodeString(stringFromPoint(value), key);
}

void KeyedArchiver::encodeSize(const QSizeF& value, const QString& key)
{
    encodeString(stringFromSize(value), key);
}

void KeyedArchiver::encodeRect(const QRectF& value, const QString& key)
{
    encodeString(stringFromRect(value), key);
}

// Changes nothing in the archiver, so it can be called again. Besides a stored encoding error, it
// can pass on a failure from writing the property list.
std::optional<QByteArray> KeyedArchiver::encodedData(Error* error) const
{
    if (!d->error.isNull()) {
        setError(error, d->error);
        return std::nullopt;
    }
    const QVariantMap archive{
        {QStringLiteral("$archiver"), ArchiverName},
        {QStringLiteral("$version"), ArchiveVersion},
        {QStringLiteral("$top"), d->top},
        {QStringLiteral("$objects"), d->objects},
    };
    return PropertyList::dataFromPropertyList(archive, d->format, error);
}

bool KeyedArchiver::hasError() const
{
    return !d->error.isNull();
}

Error KeyedArchiver::error() const
{
    return d->error;
}

QString KeyedArchiver::stringFromPoint(const QPointF& point)
{
    return QStringLiteral("{%1, %2}").arg(number(point.x()), number(point.y()));
}

QString KeyedArchiver::stringFromSize(const QSizeF& size)
{
    return QStringLiteral("{%1, %2}").arg(number(size.width()), number(size.height()));
}

QString KeyedArchiver::stringFromRect(const QRectF& rect)
{
    // Nests the two forms above: origin (1.5, 2) with size 3 by 4 gives "{{1.5, 2}, {3, 4}}".
    return QStringLiteral("{%1, %2}").arg(stringFromPoint(rect.topLeft()), stringFromSize(rect.size()));
}
