/*
 * Builds an entity model from line-based text and answers lookups on it. modelFromFile() hands the
 * file's text to modelFromText(), which cuts each line into words, fills entities with the
 * properties they declare themselves and then calls resolve(). That step turns names into
 * pointers, gives properties their slots and computes the version hash; if it fails, no model is
 * returned. Lookups of inherited properties, inverses and join tables rest on it having succeeded.
 * Attribute types also convert values, and defaults in the text pass through the same conversion.
 */
#include "objectstore/ManagedObjectModel.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <limits>

const QString ManagedObjectModel::ErrorDomain = QStringLiteral("ManagedObjectModel");

// ---- AttributeDescription ----

namespace {
// These names are read from model texts and also go into the version hash through typeName(), so
// renaming one breaks existing texts and changes hashes. A new enum value needs an entry here, or
// typeName() returns an empty string for it.
const std::pair<AttributeDescription::Type, const char*> kTypeNames[] = {
    {AttributeDescription::Type::String, "string"}, {AttributeDescription::Type::Int16, "int16"},
    {AttributeDescription::Type::Int32, "int32"},   {AttributeDescription::Type::Int64, "int64"},
    {AttributeDescription::Type::UInt64, "uint64"}, {AttributeDescription::Type::Float, "float"},
    {AttributeDescription::Type::Double, "double"}, {AttributeDescription::Type::Boolean, "bool"},
    {AttributeDescription::Type::Date, "date"},     {AttributeDescription::Type::Binary, "binary"},
};
} // namespace

QString AttributeDescription::typeName(Type type)
{
    for (const auto& [t, n] : kTypeNames)
        if (t == type)
            return QString::fromLatin1(n);
    return {};
}

bool AttributeDescription::typeFromName(const QString& name, Type* type)
{
    for (const auto& [t, n] : kTypeNames) {
        if (name == QLatin1String(n)) {
            *type = t;
            return true;
        }
    }
    // A second accepted spelling. typeName() gives "bool" for both, so the version hash does not
    // depend on which one is used.
    if (name == QLatin1String("boolean")) {
        *type = Type::Boolean;
        return true;
    }
    return false;
}

bool AttributeDescription::coerce(const QVariant& in, QVariant* out) const
{
    return coerce(m_type, in, out);
}

// Works in three stages: no value, a value already of the right type, then a conversion chosen by
// the target type. When it returns false, *out has not been written.
bool AttributeDescription::coerce(Type type, const QVariant& in, QVariant* out)
{
    // Null is accepted for each type; whether the attribute is required is not looked at here. A
    // null QString or QByteArray goes on to the type checks instead of being replaced by an
    // invalid QVariant.
    if (!in.isValid() || (in.isNull() && in.typeId() != QMetaType::QString && in.typeId() != QMetaType::QByteArray)) {
        *out = QVariant();
        return true;
    }
    const int id = in.typeId();
    // A value already in the attribute's own form passes as it is: by far the common case.
    bool same = false;
    switch (type) {
    case Type::String: same = id == QMetaType::QString; break;
    case Type::Int16: same = id == QMetaType::Short; break;
    case Type::Int32: same = id == QMetaType::Int; break;
    case Type::Int64: same = id == QMetaType::LongLong; break;
    case Type::UInt64: same = id == QMetaType::ULongLong; break;
    case Type::Float: same = id == QMetaType::Float; break;
    case Type::Double: same = id == QMetaType::Double; break;
    case Type::Boolean: same = id == QMetaType::Bool; break;
    // The type id is tested first because the cast of constData() checks nothing itself. A
    // QDateTime in local time does not count as the same form, so it goes on to the Date case
    // below and is converted to UTC.
    case Type::Date:
        same = id == QMetaType::QDateTime && static_cast<const QDateTime*>(in.constData())->timeSpec() == Qt::UTC;
        break;
    case Type::Binary: same = id == QMetaType::QByteArray; break;
    }
    if (same) {
        *out = in;
        return true;
    }
    // Shared by the three signed types, with lo and hi as the limits of the target. The result
    // gets the exact width of the type, so the check for an unchanged type accepts it next time.
    // Fractions are cut towards zero: 3.9 becomes 3. Strings are refused even if they hold digits.
    auto integral = [&](qint64 lo, qint64 hi) {
        bool ok = false;
        qint64 v = 0;
        if (id == QMetaType::Double || id == QMetaType::Float) {
            const double d = in.toDouble();
            if (d < double(lo) || d > double(hi))
                return false;
            v = qint64(d);
            ok = true;
        } else if (id == QMetaType::ULongLong || id == QMetaType::ULong) {
            const quint64 u = in.toULongLong(&ok);
            // Must come before the cast: 18446744073709551615 would turn into -1 and then pass the
            // range check even for Int16.
            if (u > quint64(std::numeric_limits<qint64>::max()))
                return false;
            v = qint64(u);
        } else if (id == QMetaType::QString) {
            return false;
        } else {
            v = in.toLongLong(&ok);
        }
        if (!ok || v < lo || v > hi)
            return false;
        if (type == Type::Int16)
            *out = QVariant::fromValue(qint16(v));
        else if (type == Type::Int32)
            *out = QVariant::fromValue(qint32(v));
        else
            *out = QVariant::fromValue(qint64(v));
        return true;
    };
    switch (type) {
    case Type::String:
        if (id != QMetaType::QString && id != QMetaType::QByteArray && id != QMetaType::QChar)
            return false;
        *out = QVariant(in.toString());
        return true;
    case Type::Int16:
        return integral(std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
    case Type::Int32:
        return integral(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    case Type::Int64:
        return integral(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    case Type::UInt64: {
        bool ok = false;
        quint64 v = 0;
        if (id == QMetaType::QString)
            return false;
        // Unsigned input is read directly because values above 9223372036854775807 do not fit the
        // signed path. Other types go through qint64 so that -1 is seen as negative and refused
        // instead of wrapping to 18446744073709551615.
        if (id == QMetaType::ULongLong || id == QMetaType::ULong || id == QMetaType::UInt) {
            v = in.toULongLong(&ok);
        } else {
            const qint64 s = in.toLongLong(&ok);
            if (!ok || s < 0)
                return false;
            v = quint64(s);
        }
        if (!ok)
            return false;
        *out = QVariant::fromValue(quint64(v));
        return true;
    }
    case Type::Float:
    case Type::Double: {
        if (id == QMetaType::QString)
            return false;
        bool ok = false;
        const double d = in.toDouble(&ok);
        if (!ok)
            return false;
        *out = type == Type::Float ? QVariant::fromValue(float(d)) : QVariant::fromValue(d);
        return true;
    }
    case Type::Boolean:
        if (id == QMetaType::QString)
            return false;
        *out = QVariant(in.toBool());
        return true;
    case Type::Date:
        if (id != QMetaType::QDateTime)
            return false;
        *out = QVariant(in.toDateTime().toUTC());
        return true;
    case Type::Binary:
        if (id != QMetaType::QByteArray)
            return false;
        *out = in;
        return true;
    }
    return false;
}

// ---- RelationshipDescription ----

bool RelationshipDescription::isJoinOwner() const
{
    if (!isManyToMany())
        return false;
    // Comparing full names lets both sides reach the same answer on their own: "Note.tags" sorts
    // before "Tag.notes", so Note.tags is the owner and Tag.notes is not.
    const QString mine = m_entity->name() + u'.' + m_name;
    const QString theirs = m_inverse->entity()->name() + u'.' + m_inverse->name();
    // The names are equal when a relationship is its own inverse; with < it would have no owner.
    return mine <= theirs;
}

// Both sides of a pair arrive at the owner's name: for Note.tags and Tag.notes it is J_Note_tags
// from either end. Call it only on a many-to-many relationship of a resolved model, since
// m_inverse is dereferenced when this side is not the owner.
QString RelationshipDescription::joinTableName() const
{
    const RelationshipDescription* owner = isJoinOwner() ? this : m_inverse;
    return QStringLiteral("J_%1_%2").arg(owner->entity()->name(), owner->name());
}

QString RelationshipDescription::deleteRuleName(DeleteRule rule)
{
    switch (rule) {
    case DeleteRule::NoAction: return QStringLiteral("noaction");
    case DeleteRule::Nullify: return QStringLiteral("nullify");
    case DeleteRule::Cascade: return QStringLiteral("cascade");
    case DeleteRule::Deny: return QStringLiteral("deny");
    }
    return {};
}

// ---- EntityDescription ----

quint64 EntityDescription::nextSerial()
{
    // Atomic, so two threads never get the same number. Counting starts at 1.
    static std::atomic<quint64> counter{0};
    return ++counter;
}

// Open addressing with linear probing. A name already present gets its slot replaced and is not
// counted twice. Slots must not be negative, because a negative slot marks an empty entry.
void PropertyNameIndex::insert(const QString& name, int slot)
{
    // Keep the table at most a quarter full so probes stay short.
    if ((m_count + 1) * 4 > m_slots.size()) {
        // An empty table grows to 32 entries; the ninth name, (8 + 1) * 4 = 36 > 32, doubles it to
        // 64. Positions depend on the size, so the old entries are inserted again, and m_count
        // restarts at 0 because those inserts count them. They fill at most an eighth of the
        // doubled table, so the recursion does not grow it again.
        std::vector<Entry> old = std::move(m_slots);
        m_slots.assign(std::max<size_t>(32, old.size() * 2), Entry());
        m_count = 0;
        for (Entry& e : old)
            if (e.slot >= 0)
                insert(e.name, e.slot);
    }
    // The size starts at 32 and doubles, so it is a power of two and the mask can wrap the index.
    // Most entries are free, so the probe ends at either the name or an empty entry.
    const size_t mask = m_slots.size() - 1;
    size_t i = hash(name) & mask;
    while (m_slots[i].slot >= 0 && m_slots[i].name != name)
        i = (i + 1) & mask;
    if (m_slots[i].slot < 0)
        ++m_count;
    m_slots[i] = Entry{name, slot};
}

QList<const EntityDescription*> EntityDescription::selfAndAllSubentities() const
{
    QList<const EntityDescription*> result{this};
    // The list is also the work queue: each entity appends its direct subentities, so they come
    // out level by level after this one. It is indexed, not iterated, because appending can move
    // the elements. The loop ends because resolve() rejects inheritance loops.
    for (qsizetype i = 0; i < result.size(); ++i)
        result += result[i]->m_subentities;
    return result;
}

QList<const EntityDescription*> EntityDescription::concreteEntities(bool includingSubentities) const
{
    QList<const EntityDescription*> result;
    if (!includingSubentities) {
        if (!m_abstract)
            result.append(this);
        return result;
    }
    for (const EntityDescription* e : selfAndAllSubentities())
        if (!e->isAbstract())
            result.append(e);
    return result;
}

// An entity is a kind of itself. Pointers are compared, so an entity of the same name from another
// model does not match, and null gives false.
bool EntityDescription::isKindOfEntity(const EntityDescription* other) const
{
    for (const EntityDescription* e = this; e; e = e->m_superentity)
        if (e == other)
            return true;
    return false;
}

const EntityDescription* EntityDescription::rootEntity() const
{
    const EntityDescription* e = this;
    while (e->m_superentity)
        e = e->m_superentity;
    return e;
}

// The names come in slot order, ancestors' first, so the name at position i is the one whose
// attributeIndex() is i.
QStringList EntityDescription::attributeNames() const
{
    QStringList names;
    for (const auto* a : m_attributes)
        names.append(a->name());
    return names;
}

QStringList EntityDescription::relationshipNames() const
{
    QStringList names;
    for (const auto* r : m_relationships)
        names.append(r->name());
    return names;
}

QStringList EntityDescription::propertyNames() const
{
    return attributeNames() + relationshipNames();
}

// Finds inherited attributes too, since resolve() enters the whole ancestor chain into each
// entity's index. An unknown name gives null.
const AttributeDescription* EntityDescription::attributeNamed(const QString& name) const
{
    const int i = m_attributeIndex.value(name, -1);
    return i < 0 ? nullptr : m_attributes[size_t(i)];
}

const RelationshipDescription* EntityDescription::relationshipNamed(const QString& name) const
{
    const int i = m_relationshipIndex.value(name, -1);
    return i < 0 ? nullptr : m_relationships[size_t(i)];
}

int EntityDescription::attributeIndex(const QString& name) const
{
    return m_attributeIndex.value(name, -1);
}

// Goes by name, not by pointer, so an attribute declared in an ancestor finds its slot here, and
// so does one from an unrelated entity that has the same name.
int EntityDescription::attributeIndex(const AttributeDescription* attribute) const
{
    return attribute ? attributeIndex(attribute->name()) : -1;
}

int EntityDescription::relationshipIndex(const QString& name) const
{
    return m_relationshipIndex.value(name, -1);
}

int EntityDescription::relationshipIndex(const RelationshipDescription* relationship) const
{
    return relationship ? relationshipIndex(relationship->name()) : -1;
}

// ---- ManagedObjectModel ----

ManagedObjectModel::~ManagedObjectModel() = default;

namespace {

Error modelError(int line, const QString& text)
{
    Error e(ManagedObjectModel::ErrorDomain, 1,
            line > 0 ? QStringLiteral("Model line %1: %2").arg(line).arg(text) : text);
    if (line > 0)
        e.setUserInfoValue(QStringLiteral("line"), line);
    return e;
}

// Splits a line into words; a "quoted string" (with \" and \\) is one word that keeps its quotes,
// so a default of "" differs from no default. A # outside quotes ends the line.
bool tokenize(const QString& line, QStringList* words, QString* problem)
{
    QString current;
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Cuts even inside a word: abc#def yields abc.
        if (c == u'#')
            break;
        // Also drops the carriage return that stays at the end of a line when CRLF text is split
        // at newlines.
        if (c.isSpace()) {
            if (inWord) {
                words->append(current);
                current.clear();
                inWord = false;
            }
            continue;
        }
        // A quote opens a string only at the start of a word; in ab"c it is an ordinary character.
        // The closing quote ends the word at once, so "a"b gives two words.
        if (c == u'"' && !inWord) {
            // Only the opening quote is kept in the word, as a mark that it was quoted, and
            // parseDefault() strips that one character. Without the mark the text "nil" could not
            // be told from the bare word nil.
            QString text = QStringLiteral("\"");
            bool closed = false;
            // This loop advances the outer i, so scanning resumes after the closing quote.
            for (++i; i < line.size(); ++i) {
                const QChar d = line[i];
                if (d == u'\\') {
                    if (i + 1 >= line.size()) {
                        *problem = QStringLiteral("unfinished escape in a quoted string");
                        return false;
                    }
                    const QChar n = line[++i];
                    if (n != u'"' && n != u'\\') {
                        *problem = QStringLiteral("unknown escape \\%1").arg(n);
                        return false;
                    }
                    text += n;
                } else if (d == u'"') {
                    closed = true;
                    break;
                } else {
                    text += d;
                }
            }
            if (!closed) {
                *problem = QStringLiteral("unterminated quoted string");
                return false;
            }
            words->append(text);
            continue;
        }
        current += c;
        inWord = true;
    }
    if (inWord)
        words->append(current);
    return true;
}

// A quoted word still carries its opening quote and so never passes as a name. The character set
// is the one ManagedObjectID::parseURI() accepts for entity names, so the two patterns must change
// together.
bool isIdentifier(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

// Strings and dates need quotes, while numbers and booleans must be bare. The bare word nil means
// no default and is accepted for each type; it is the only default a binary attribute can have.
bool parseDefault(AttributeDescription::Type type, const QString& word, QVariant* out, QString* problem)
{
    using T = AttributeDescription::Type;
    if (word == QLatin1String("nil")) {
        *out = QVariant();
        return true;
    }
    if (word.startsWith(u'"')) {
        const QString text = word.mid(1);
        if (type == T::String) {
            *out = QVariant(text);
            return true;
        }
        if (type == T::Date) {
            // ISO text without a zone is taken as local time before the shift to UTC, so a default
            // that must mean the same moment on each machine needs a Z or an offset.
            const QDateTime d = QDateTime::fromString(text, Qt::ISODateWithMs);
            if (d.isValid()) {
                *out = QVariant(d.toUTC());
                return true;
            }
        }
        *problem = QStringLiteral("a quoted default needs a string or date attribute");
        return false;
    }
    bool ok = false;
    QVariant raw;
    switch (type) {
    case T::Boolean:
        if (word == QLatin1String("YES") || word == QLatin1String("true") || word == QLatin1String("1"))
            raw = true;
        else if (word == QLatin1String("NO") || word == QLatin1String("false") || word == QLatin1String("0"))
            raw = false;
        ok = raw.isValid();
        break;
    case T::Int16:
    case T::Int32:
    case T::Int64:
        raw = word.toLongLong(&ok);
        break;
    case T::UInt64:
        raw = word.toULongLong(&ok);
        break;
    case T::Float:
    case T::Double:
        raw = word.toDouble(&ok);
        break;
    default:
        break;
    }
    // The switch above reads only the widest type of each kind; coerce() then checks the real
    // range and sets the exact type. For int16, 40000 parses as a number but exceeds 32767 and is
    // refused.
    if (!ok || !AttributeDescription::coerce(type, raw, out)) {
        *problem = QStringLiteral("default value %1 does not fit type %2")
                       .arg(word, AttributeDescription::typeName(type));
        return false;
    }
    return true;
}

} // namespace

std::shared_ptr<const ManagedObjectModel> ManagedObjectModel::modelFromFile(const QString& path, Error* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Error e(Error::CocoaDomain, Error::FileReadUnknown,
                QStringLiteral("The model file %1 could not be read: %2").arg(path, file.errorString()));
        e.setUserInfoValue(Error::FilePathKey, path);
        if (!file.exists())
            e = Error(Error::CocoaDomain, Error::FileNoSuchFile,
                      QStringLiteral("The model file %1 does not exist.").arg(path), {{Error::FilePathKey, path}});
        setError(error, e);
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    // The parser knows the line but not the file, so its error is collected here, given the path
    // and then passed on.
    Error inner;
    auto model = modelFromText(QString::fromUtf8(bytes), &inner);
    if (!model) {
        inner.setUserInfoValue(Error::FilePathKey, path);
        setError(error, inner);
    }
    return model;
}

// Property lines belong to the latest entity line. Parents, destinations and inverses are kept as
// names at first, so they may refer to entities declared further down; resolve() links them. The
// model line may stand anywhere but must occur exactly once. The first error ends the parse with a
// null result.
std::shared_ptr<const ManagedObjectModel> ManagedObjectModel::modelFromText(const QString& text, Error* error)
{
    std::shared_ptr<ManagedObjectModel> model(new ManagedObjectModel);
    EntityDescription* current = nullptr;
    bool sawHeader = false;
    const QStringList lines = text.split(u'\n');
    for (int n = 0; n < lines.size(); ++n) {
        const int lineNo = n + 1;
        QStringList w;
        QString problem;
        if (!tokenize(lines[n], &w, &problem)) {
            setError(error, modelError(lineNo, problem));
            return nullptr;
        }
        if (w.isEmpty())
            continue;
        const QString& kw = w[0];
        if (kw == QLatin1String("model")) {
            if (sawHeader || w.size() != 4 || w[2] != QLatin1String("version") || !isIdentifier(w[1])) {
                setError(error, modelError(lineNo, QStringLiteral("expected: model <Name> version <number>")));
                return nullptr;
            }
            bool ok = false;
            model->m_version = w[3].toInt(&ok);
            if (!ok) {
                setError(error, modelError(lineNo, QStringLiteral("the version must be a whole number")));
                return nullptr;
            }
            model->m_name = w[1];
            sawHeader = true;
        } else if (kw == QLatin1String("entity")) {
            if (w.size() < 2 || !isIdentifier(w[1])) {
                setError(error, modelError(lineNo, QStringLiteral("expected: entity <Name> [abstract] [parent <Entity>] [class <Class>]")));
                return nullptr;
            }
            if (model->m_entityIndex.contains(w[1])) {
                setError(error, modelError(lineNo, QStringLiteral("entity %1 is declared twice").arg(w[1])));
                return nullptr;
            }
            auto entity = std::make_unique<EntityDescription>();
            entity->m_name = w[1];
            entity->m_className = w[1];
            entity->m_line = lineNo;
            // A plain back pointer that does not keep the model alive. The model owns its
            // entities, so descriptions are valid only while someone holds the shared pointer to
            // it.
            entity->m_model = model.get();
            for (int i = 2; i < w.size(); ++i) {
                if (w[i] == QLatin1String("abstract")) {
                    entity->m_abstract = true;
                } else if ((w[i] == QLatin1String("parent") || w[i] == QLatin1String("class")) && i + 1 < w.size()
                           && isIdentifier(w[i + 1])) {
                    (w[i] == QLatin1String("parent") ? entity->m_parentName : entity->m_className) = w[i + 1];
                    // Skips the argument just used. A parent or class without a valid name after
                    // it lands in the branch below and is reported as an unexpected word.
                    ++i;
                } else {
                    setError(error, modelError(lineNo, QStringLiteral("unexpected word '%1'").arg(w[i])));
                    return nullptr;
                }
            }
            // This raw address, also kept in the index and the list, stays valid when the
            // unique_ptr moves into m_entities, as the entity itself does not move.
            current = entity.get();
            model->m_entityIndex.insert(entity->m_name, entity.get());
            model->m_entityList.push_back(entity.get());
            model->m_entities.push_back(std::move(entity));
        } else if (kw == QLatin1String("attribute")) {
            if (!current) {
                setError(error, modelError(lineNo, QStringLiteral("an attribute must follow an entity line")));
                return nullptr;
            }
            auto a = std::make_unique<AttributeDescription>();
            if (w.size() < 3 || !isIdentifier(w[1]) || !AttributeDescription::typeFromName(w[2], &a->m_type)) {
                setError(error, modelError(lineNo, QStringLiteral("expected: attribute <name> <type> [flags]")));
                return nullptr;
            }
            a->m_name = w[1];
            a->m_entity = current;
            // Flags apply from left to right, so of required and optional the last one counts.
            for (int i = 3; i < w.size(); ++i) {
                if (w[i] == QLatin1String("required")) {
                    a->m_required = true;
                } else if (w[i] == QLatin1String("optional")) {
                    a->m_required = false;
                } else if (w[i] == QLatin1String("indexed")) {
                    a->m_indexed = true;
                } else if (w[i] == QLatin1String("transient")) {
                    a->m_transient = true;
                } else if (w[i] == QLatin1String("default") && i + 1 < w.size()) {
                    if (!parseDefault(a->m_type, w[i + 1], &a->m_defaultValue, &problem)) {
                        setError(error, modelError(lineNo, problem));
                        return nullptr;
                    }
                    ++i;
                } else {
                    setError(error, modelError(lineNo, QStringLiteral("unexpected word '%1'").arg(w[i])));
                    return nullptr;
                }
            }
            // Only this entity's own attributes are compared. A clash with a relationship or an
            // inherited property is found in resolve(), once all entities are known.
            for (const auto& other : current->m_ownAttributes)
                if (other->m_name == a->m_name) {
                    setError(error, modelError(lineNo, QStringLiteral("property %1 is declared twice").arg(a->m_name)));
                    return nullptr;
                }
            current->m_ownAttributes.push_back(std::move(a));
        } else if (kw == QLatin1String("relationship")) {
            if (!current) {
                setError(error, modelError(lineNo, QStringLiteral("a relationship must follow an entity line")));
                return nullptr;
            }
            auto r = std::make_unique<RelationshipDescription>();
            if (w.size() < 6 || !isIdentifier(w[1]) || (w[2] != QLatin1String("to-one") && w[2] != QLatin1String("to-many"))
                || !isIdentifier(w[3]) || w[4] != QLatin1String("inverse") || !isIdentifier(w[5])) {
                setError(error, modelError(lineNo, QStringLiteral("expected: relationship <name> to-one|to-many <Destination> inverse <name> [options]")));
                return nullptr;
            }
            r->m_name = w[1];
            r->m_toMany = w[2] == QLatin1String("to-many");
            r->m_destinationName = w[3];
            r->m_inverseName = w[5];
            r->m_entity = current;
            for (int i = 6; i < w.size(); ++i) {
                const bool hasArg = i + 1 < w.size();
                if (w[i] == QLatin1String("required")) {
                    r->m_required = true;
                } else if (w[i] == QLatin1String("optional")) {
                    r->m_required = false;
                } else if (w[i] == QLatin1String("indexed")) {
                    r->m_indexed = true;
                } else if (w[i] == QLatin1String("delete") && hasArg) {
                    const QString rule = w[++i];
                    if (rule == QLatin1String("nullify"))
                        r->m_deleteRule = RelationshipDescription::DeleteRule::Nullify;
                    else if (rule == QLatin1String("cascade"))
                        r->m_deleteRule = RelationshipDescription::DeleteRule::Cascade;
                    else if (rule == QLatin1String("deny"))
                        r->m_deleteRule = RelationshipDescription::DeleteRule::Deny;
                    else if (rule == QLatin1String("noaction"))
                        r->m_deleteRule = RelationshipDescription::DeleteRule::NoAction;
                    else {
                        setError(error, modelError(lineNo, QStringLiteral("unknown delete rule '%1'").arg(rule)));
                        return nullptr;
                    }
                } else if ((w[i] == QLatin1String("min") || w[i] == QLatin1String("max")) && hasArg) {
                    bool ok = false;
                    // i moves on only after the check, so the message can still name min or max.
                    const int v = w[i + 1].toInt(&ok);
                    if (!ok || v < 0) {
                        setError(error, modelError(lineNo, QStringLiteral("%1 needs a count").arg(w[i])));
                        return nullptr;
                    }
                    (w[i] == QLatin1String("min") ? r->m_minCount : r->m_maxCount) = v;
                    ++i;
                } else {
                    setError(error, modelError(lineNo, QStringLiteral("unexpected word '%1'").arg(w[i])));
                    return nullptr;
                }
            }
            for (const auto& other : current->m_ownRelationships)
                if (other->m_name == r->m_name) {
                    setError(error, modelError(lineNo, QStringLiteral("property %1 is declared twice").arg(r->m_name)));
                    return nullptr;
                }
            current->m_ownRelationships.push_back(std::move(r));
            // Kept in step with m_ownRelationships, index for index, so that resolve() can report
            // the line of a relationship it cannot link.
            current->m_ownRelationshipLines.push_back(lineNo);
        } else {
            setError(error, modelError(lineNo, QStringLiteral("unknown keyword '%1'").arg(kw)));
            return nullptr;
        }
    }
    if (!sawHeader) {
        setError(error, modelError(0, QStringLiteral("The model has no 'model <Name> version <n>' line.")));
        return nullptr;
    }
    if (!model->resolve(error))
        return nullptr;
    return model;
}

// The order of the steps matters: parents, the loop check, slots, then inverses, which are looked
// up in the indexes the slot step fills. The hash comes last. An error leaves the model half
// linked, and modelFromText() then drops it.
bool ManagedObjectModel::resolve(Error* error)
{
    for (size_t i = 0; i < m_entityList.size(); ++i)
        m_entityLookup.insert(m_entityList[i]->name(), int(i));
    // Parents.
    for (auto& e : m_entities) {
        if (e->m_parentName.isEmpty())
            continue;
        auto* parent = const_cast<EntityDescription*>(m_entityIndex.value(e->m_parentName));
        if (!parent)
            return setError(error, modelError(e->m_line, QStringLiteral("unknown parent entity %1").arg(e->m_parentName)));
        e->m_superentity = parent;
        parent->m_subentities.append(e.get());
    }
    for (auto& e : m_entities) {
        int depth = 0;
        // Among n entities a valid chain has at most n - 1 ancestors, so with 3 entities a fourth
        // step can only mean a loop. This must run before slots are given out, as the walk up the
        // chain there would never end in a loop.
        for (const EntityDescription* p = e->m_superentity; p; p = p->m_superentity)
            if (++depth > int(m_entities.size()))
                return setError(error, modelError(e->m_line, QStringLiteral("entity %1 inherits from itself").arg(e->m_name)));
    }
    // Slots: ancestors' properties first.
    for (auto& e : m_entities) {
        // Root first, so an inherited property has the same slot in each subentity. If Base
        // declares x and y and Child adds z, Child has x at 0, y at 1 and z at 2, and a slot taken
        // from Base also fits Child.
        std::vector<const EntityDescription*> chain;
        for (const EntityDescription* p = e.get(); p; p = p->m_superentity)
            chain.insert(chain.begin(), p);
        for (const EntityDescription* p : chain) {
            for (const auto& a : p->m_ownAttributes) {
                // Both indexes are checked because attributes and relationships share one set of
                // names along the whole chain.
                if (e->m_attributeIndex.contains(a->m_name) || e->m_relationshipIndex.contains(a->m_name))
                    return setError(error, modelError(e->m_line, QStringLiteral("entity %1 declares %2 twice (with a parent)").arg(e->m_name, a->m_name)));
                e->m_attributeIndex.insert(a->m_name, int(e->m_attributes.size()));
                e->m_attributes.push_back(a.get());
            }
            for (const auto& r : p->m_ownRelationships) {
                if (e->m_attributeIndex.contains(r->m_name) || e->m_relationshipIndex.contains(r->m_name))
                    return setError(error, modelError(e->m_line, QStringLiteral("entity %1 declares %2 twice (with a parent)").arg(e->m_name, r->m_name)));
                // Subentities share this description object, so only the declaring entity sets its
                // slot. The number holds for them too, because ancestors' relationships come
                // first.
                if (p == e.get())
                    r->m_slot = int(e->m_relationships.size());
                e->m_relationshipIndex.insert(r->m_name, int(e->m_relationships.size()));
                e->m_relationships.push_back(r.get());
                // Each relationship also gets a number within its own kind, stored as a to-one and
                // a to-many index with -1 for the one that does not apply. To-one a, to-many b and
                // to-one c give {0, -1}, {-1, 0} and {1, -1}.
                if (r->m_toMany)
                    e->m_relSubIndex.push_back({-1, e->m_toManyCount++});
                else
                    e->m_relSubIndex.push_back({e->m_toOneCount++, -1});
            }
        }
    }
    // Destinations and inverses.
    for (auto& e : m_entities) {
        for (size_t i = 0; i < e->m_ownRelationships.size(); ++i) {
            auto& r = e->m_ownRelationships[i];
            const int line = e->m_ownRelationshipLines[i];
            r->m_destination = m_entityIndex.value(r->m_destinationName);
            if (!r->m_destination)
                return setError(error, modelError(line, QStringLiteral("unknown destination entity %1").arg(r->m_destinationName)));
            // Also finds a relationship the destination inherits, because the indexes of all
            // entities were filled in the loop before.
            const RelationshipDescription* inverse = r->m_destination->relationshipNamed(r->m_inverseName);
            if (!inverse)
                return setError(error, modelError(line, QStringLiteral("entity %1 has no relationship %2 to be the inverse of %3.%4")
                                                            .arg(r->m_destinationName, r->m_inverseName, e->m_name, r->m_name)));
            // Looked up by name because inverse->m_destination may still be unset while this loop
            // runs. The inverse may point at this entity or at one of its ancestors, so an inverse
            // pair can also be declared against a parent entity.
            const EntityDescription* inverseDestination = m_entityIndex.value(inverse->m_destinationName);
            if (inverse->m_inverseName != r->m_name || !inverseDestination || !e->isKindOfEntity(inverseDestination))
                return setError(error, modelError(line, QStringLiteral("%1.%2 and %3.%4 do not name each other as inverses")
                                                            .arg(e->m_name, r->m_name, r->m_destinationName, r->m_inverseName)));
            r->m_inverse = inverse;
        }
    }
    // Version hash over the stored form, in a fixed order.
    QStringList parts;
    QList<const EntityDescription*> sorted(m_entityList.begin(), m_entityList.end());
    // Sorting the entities here and their properties below makes the hash independent of the order
    // in the text.
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name() < b->name(); });
    parts << QStringLiteral("model:%1").arg(m_name);
    for (const EntityDescription* e : sorted) {
        // The hash covers names, parents, the abstract flag, attribute types and transient flags,
        // and each relationship's destination, cardinality and inverse. The version number, class,
        // defaults, required, indexed, delete rules and counts are left out, so changing them
        // keeps the hash. Changing these string formats gives existing models a new hash.
        parts << QStringLiteral("entity:%1:%2:%3").arg(e->name(), e->m_parentName, e->isAbstract() ? QStringLiteral("a") : QStringLiteral("c"));
        QStringList props;
        for (const auto& a : e->m_ownAttributes)
            props << QStringLiteral("a:%1:%2:%3").arg(a->m_name, AttributeDescription::typeName(a->m_type),
                                                      a->m_transient ? QStringLiteral("t") : QStringLiteral("s"));
        for (const auto& r : e->m_ownRelationships)
            props << QStringLiteral("r:%1:%2:%3:%4").arg(r->m_name, r->m_destinationName, r->m_toMany ? QStringLiteral("n") : QStringLiteral("1"), r->m_inverseName);
        props.sort();
        parts += props;
    }
    m_versionHash = QCryptographicHash::hash(parts.join(u'\n').toUtf8(), QCryptographicHash::Sha256).toHex();
    return true;
}

const EntityDescription* ManagedObjectModel::entityNamed(const QString& name) const
{
    const int i = m_entityLookup.value(name);
    return i < 0 ? nullptr : m_entityList[size_t(i)];
}
