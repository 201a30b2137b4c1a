/*
 * Translates a predicate tree into an SQL condition, and sort descriptors into ORDER BY terms, for
 * SQLite to run over an entity's table. Each comparison is tried in up to three forms: plain SQL
 * on a column, a gnr_eval() call that hands the row's columns to the in-memory evaluator, and a
 * sub-select through a to-one relationship. All of them write into one CompiledPredicate, whose
 * parameters must stand in the order of the question marks in the text. A single comparison that
 * fits no form fails the whole compilation. The function and collations must be registered on a
 * connection before the generated SQL runs there.
 */
#include "objectstore/PredicateSqlCompiler.h"

#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/SortCollation_p.h"

#include <QHash>

#include <sqlite3.h>

namespace {

using Type = AttributeDescription::Type;
using Op = Predicate::Operator;

// Quoting lets a name that is also an SQL keyword, such as "order", serve as a column or table.
// The name must not hold a double quote itself.
QString quoted(const QString& column)
{
    return u'"' + column + u'"';
}

// Null for a path through a relationship, an unknown name or a transient attribute; callers take
// it as a sign to refuse the comparison or try another form.
const AttributeDescription* storedAttribute(const Expression& e, const EntityDescription* entity)
{
    if (e.kind() != Expression::Kind::KeyPath || e.keyPathElements().size() != 1)
        return nullptr;
    const AttributeDescription* a = entity->attributeNamed(e.keyPathElements().first());
    return a && !a->isTransient() ? a : nullptr;
}

// Boolean counts as a number here, in line with bindable(), which binds it as 0 or 1.
bool isNumericType(Type t)
{
    return t != Type::String && t != Type::Date && t != Type::Binary;
}

// Keeps mixed kinds out of plain SQL, where SQLite would rank values by storage class instead of
// following the evaluator's rules. A null value and every Binary attribute are refused too; null
// tests are handled before this is called.
bool kindMatches(Type t, const QVariant& v)
{
    if (!v.isValid())
        return false;
    if (isNumericType(t))
        return PredicateValues::isNumber(v);
    if (t == Type::Date)
        return v.typeId() == QMetaType::QDateTime;
    if (t == Type::String)
        return v.typeId() == QMetaType::QString;
    return false;
}

QVariant bindable(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return QVariant(qint64(v.toBool() ? 1 : 0));
    return v;
}

// The flag tells an empty list, which is a valid operand that matches nothing, from a value that
// is no list at all; both return an empty result.
QVariantList listOf(const QVariant& v, bool* ok)
{
    *ok = true;
    if (v.typeId() == QMetaType::QVariantList)
        return v.toList();
    if (v.typeId() == QMetaType::QStringList) {
        QVariantList l;
        for (const QString& s : v.toStringList())
            l.append(s);
        return l;
    }
    *ok = false;
    return {};
}

// Every key of the expression is a stored attribute and nothing refers to objects.
bool collectKeys(const Expression& e, const EntityDescription* entity, QStringList* keys,
                 std::vector<Type>* types)
{
    // keys and types grow together, and evalFunction relies on entry i of one describing entry i
    // of the other. After a false return both may be partly filled, so the caller has to discard
    // them.
    switch (e.kind()) {
    case Expression::Kind::Self:
        return false;
    case Expression::Kind::Constant: {
        const QVariant& v = e.constantValue();
        // The row that evalFunction rebuilds holds column values only, so a constant that is an
        // object, or a list with one inside, cannot be judged there.
        if (ManagedObject::fromVariant(v))
            return false;
        if (v.typeId() == QMetaType::QVariantList)
            for (const QVariant& x : v.toList())
                if (ManagedObject::fromVariant(x) || x.typeId() == QMetaType::QVariantList || x.typeId() == QMetaType::QVariantMap)
                    return false;
        return v.typeId() != QMetaType::QVariantMap;
    }
    case Expression::Kind::KeyPath: {
        const AttributeDescription* a = storedAttribute(e, entity);
        if (!a || a->attributeType() == Type::Binary)
            return false;
        // A key used on both sides, as in "size == size", is passed to gnr_eval() once; the row
        // map needs it only once.
        if (!keys->contains(a->name())) {
            keys->append(a->name());
            types->push_back(a->attributeType());
        }
        return true;
    }
    case Expression::Kind::Aggregate:
        for (const Expression& x : e.aggregateElements())
            if (!collectKeys(x, entity, keys, types))
                return false;
        return true;
    }
    return false;
}

struct Compiler
{
    const EntityDescription* entity;
    CompiledPredicate* out;

    // Call this in the order in which the placeholders appear in the finished SQL: the first
    // question mark takes params[0], the second params[1], and so on. The value itself stays out
    // of the text.
    QString param(const QVariant& v)
    {
        out->params.append(bindable(v));
        return QStringLiteral("?");
    }

    // Answers false when plain SQL cannot express the comparison or might judge it differently
    // from the evaluator. Parameters may already have been appended by then; compile() takes them
    // off again.
    bool nativeComparison(const Predicate& p, QString* sql)
    {
        if (p.modifier() != Predicate::Modifier::Direct)
            return false;
        const Expression& left = p.leftExpression();
        const Expression& right = p.rightExpression();
        const Op op = p.predicateOperator();
        if (right.kind() != Expression::Kind::Constant)
            return false;
        const QVariant& value = right.constantValue();

        // "rel.@count <op> number": counted in a sub-select against the outer record (aliased t).
        if (left.kind() == Expression::Kind::KeyPath && left.keyPathElements().size() == 2
            && left.keyPathElements().last() == QLatin1String("@count")) {
            const RelationshipDescription* r = entity->relationshipNamed(left.keyPathElements().first());
            if (!r || !r->isToMany() || !PredicateValues::isNumber(value) || p.options() != Predicate::NoOptions)
                return false;
            static const QHash<Op, const char*> ops = {{Op::EqualTo, "="},     {Op::NotEqualTo, "<>"},
                                                        {Op::LessThan, "<"},    {Op::LessThanOrEqualTo, "<="},
                                                        {Op::GreaterThan, ">"}, {Op::GreaterThanOrEqualTo, ">="}};
            // Only the six plain comparisons apply to a count; IN, LIKE and the rest are refused.
            if (!ops.contains(op))
                return false;
            // Each destination table gets its own count and the counts are added up. With two
            // tables the text reads ((SELECT ...) + (SELECT ...) >= ?), so counts of 2 and 1
            // satisfy ">= 3". The value is bound once, however many tables there are.
            QStringList counts;
            // In a join table, column a holds the keys of the owning side and b those of the
            // other, so the outer record is looked up in the column of its own side.
            if (r->isManyToMany()) {
                counts << QStringLiteral("(SELECT count(*) FROM %1 WHERE %2 = t.pk)")
                              .arg(quoted(r->joinTableName()), r->isJoinOwner() ? QStringLiteral("a") : QStringLiteral("b"));
            } else {
                // For one-to-many the link is stored on the destination rows, in the column of the
                // inverse to-one, so that column is compared with the outer key.
                const QString fk = quoted(PersistentStore::columnForToOne(r->inverseRelationship()));
                for (const EntityDescription* d : r->destinationEntity()->concreteEntities(true))
                    counts << QStringLiteral("(SELECT count(*) FROM %1 WHERE %2 = t.pk)")
                                  .arg(quoted(PersistentStore::tableForEntity(d)), fk);
            }
            if (counts.isEmpty())
                counts << QStringLiteral("0");
            *sql = QStringLiteral("((%1) %2 %3)").arg(counts.join(QStringLiteral(" + ")), QLatin1String(ops.value(op)), param(value));
            return true;
        }

        // SELF and to-one relationships against objects of this store.
        const RelationshipDescription* toOne = nullptr;
        if (left.kind() == Expression::Kind::KeyPath && left.keyPathElements().size() == 1) {
            toOne = entity->relationshipNamed(left.keyPathElements().first());
            if (toOne && toOne->isToMany())
                return false;
        }
        if (left.kind() == Expression::Kind::Self || toOne) {
            // SELF is compared by the row's own key, a to-one relationship by the key stored in
            // its column. From here on both are the same problem.
            const QString column = toOne ? quoted(PersistentStore::columnForToOne(toOne)) : QStringLiteral("pk");
            auto objectKey = [](const QVariant& v, qint64* pk) {
                ManagedObject* o = ManagedObject::fromVariant(v);
                if (!o)
                    return false;
                *pk = o->primaryKey();
                return true;
            };
            qint64 pk = 0;
            // In SQL, NULL <> 5 is NULL and would drop the row, although a record without a
            // destination does differ from object 5. Hence the explicit NULL branches: "not equal"
            // lets NULL through, "equal" shuts it out.
            if (op == Op::EqualTo || op == Op::NotEqualTo) {
                const bool eq = op == Op::EqualTo;
                if (!value.isValid()) {
                    *sql = column + (eq ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
                    return true;
                }
                if (!objectKey(value, &pk))
                    return false;
                *sql = eq ? QStringLiteral("(%1 IS NOT NULL AND %1 = %2)").arg(column, param(pk))
                          : QStringLiteral("(%1 IS NULL OR %1 <> %2)").arg(column, param(pk));
                return true;
            }
            if (op == Op::In) {
                bool ok = false;
                const QVariantList list = listOf(value, &ok);
                if (!ok)
                    return false;
                QStringList marks;
                // One element that is not an object, null included, refuses the whole list. An
                // empty list leaves no marks and becomes the constant 0, as nothing is contained
                // in it.
                for (const QVariant& v : list) {
                    if (!objectKey(v, &pk))
                        return false;
                    marks << param(pk);
                }
                *sql = marks.isEmpty() ? QStringLiteral("0")
                                       : QStringLiteral("(%1 IS NOT NULL AND %1 IN (%2))").arg(column, marks.join(u','));
                return true;
            }
            return false;
        }

        // Options change how values compare, so a comparison that carries any is left to
        // gnr_eval().
        const AttributeDescription* a = storedAttribute(left, entity);
        if (!a || p.options() != Predicate::NoOptions)
            return false;
        const Type t = a->attributeType();
        const QString column = quoted(PersistentStore::columnForAttribute(a));
        switch (op) {
        case Op::EqualTo:
        case Op::NotEqualTo: {
            const bool eq = op == Op::EqualTo;
            if (!value.isValid()) {
                *sql = column + (eq ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
                return true;
            }
            // UInt64 columns are read back from signed 64-bit integers (see valueOf), which end at
            // about 9.22e18. Larger numbers are not compared natively; the slightly lower limit
            // leaves room for rounding in the conversion to double.
            if (!kindMatches(t, value) || (t == Type::UInt64 && value.toDouble() > 9.2e18))
                return false;
            *sql = eq ? QStringLiteral("(%1 IS NOT NULL AND %1 = %2)").arg(column, param(value))
                      : QStringLiteral("(%1 IS NULL OR %1 <> %2)").arg(column, param(value));
            return true;
        }
        // UInt64 is refused along with text: from 2^63 upwards the signed column value is
        // negative, so SQLite would put such a number below 1.
        case Op::LessThan:
        case Op::LessThanOrEqualTo:
        case Op::GreaterThan:
        case Op::GreaterThanOrEqualTo: {
            // Text order is left to the evaluator (UTF-16 order, folding).
            if (t == Type::String || t == Type::UInt64 || !kindMatches(t, value))
                return false;
            const char* sqlOp = op == Op::LessThan ? "<" : op == Op::LessThanOrEqualTo ? "<=" : op == Op::GreaterThan ? ">" : ">=";
            *sql = QStringLiteral("(%1 IS NOT NULL AND %1 %2 %3)").arg(column, QLatin1String(sqlOp), param(value));
            return true;
        }
        case Op::In: {
            bool ok = false;
            const QVariantList list = listOf(value, &ok);
            if (!ok || t == Type::UInt64)
                return false;
            QStringList marks;
            // A null or an element of another kind sends the whole list to the evaluator, even if
            // earlier elements have been bound already.
            for (const QVariant& v : list) {
                if (!kindMatches(t, v))
                    return false;
                marks << param(v);
            }
            *sql = marks.isEmpty() ? QStringLiteral("0")
                                   : QStringLiteral("(%1 IS NOT NULL AND %1 IN (%2))").arg(column, marks.join(u','));
            return true;
        }
        default:
            return false;
        }
    }

    // Builds gnr_eval(?, column, ...), where the placeholder carries a pointer to the spec and the
    // columns follow in the order of spec->keys. It also covers what nativeComparison turns away
    // at once, such as comparing two attributes of the same record.
    bool evaluatedComparison(const Predicate& p, QString* sql)
    {
        auto spec = std::make_unique<SqlEvalSpec>();
        // Only a raw pointer is kept, so the predicate has to stay alive and in place until the
        // query has finished.
        spec->predicate = &p;
        if (!collectKeys(p.leftExpression(), entity, &spec->keys, &spec->types)
            || !collectKeys(p.rightExpression(), entity, &spec->keys, &spec->types))
            return false;
        QStringList args{param(QVariant::fromValue(SqlPointerParam{spec.get()}))};
        for (const QString& key : spec->keys)
            args << quoted(PersistentStore::columnForAttribute(entity->attributeNamed(key)));
        *sql = QStringLiteral("gnr_eval(%1)").arg(args.join(QStringLiteral(", ")));
        // Moving the unique_ptr leaves the spec at its address, so the pointer bound above stays
        // good, even when the vector reallocates.
        out->specs.push_back(std::move(spec));
        return true;
    }

    // "rel.attribute <op> constant" over a to-one relationship: the keys of the matching destinations.
    bool throughToOne(const Predicate& p, QString* sql)
    {
        const Expression& left = p.leftExpression();
        if (p.modifier() != Predicate::Modifier::Direct || left.kind() != Expression::Kind::KeyPath
            || left.keyPathElements().size() != 2)
            return false;
        const Expression& right = p.rightExpression();
        QStringList rightKeys;
        std::vector<Type> rightTypes;
        // A key or SELF on the right refers to the outer record, but the inner predicate is judged
        // against the destination. Only constants mean the same in both places.
        if (right.kind() == Expression::Kind::KeyPath || right.kind() == Expression::Kind::Self)
            return false;
        if (right.kind() == Expression::Kind::Aggregate)
            for (const Expression& e : right.aggregateElements())
                if (e.kind() != Expression::Kind::Constant)
                    return false;
        const RelationshipDescription* r = entity->relationshipNamed(left.keyPathElements().first());
        if (!r || r->isToMany())
            return false;
        // "owner.age > 30" is cut down to "age > 30" and compiled against each concrete
        // destination entity. The outer condition then asks whether the stored foreign key is
        // among the selected keys.
        PredicatePtr inner = Predicate::comparison(Expression::keyPath(QStringList{left.keyPathElements().last()}),
                                                   p.predicateOperator(), right, Predicate::Modifier::Direct, p.options());
        if (!inner)
            return false;
        // An empty map stands in for a missing destination, with no value for the key. If the
        // comparison holds even then, as a test for null may, records whose foreign key is NULL
        // have to match as well, which the IN test alone would not allow.
        static const VariantMapObjectAccess mapAccess;
        const bool matchesWithoutDestination = inner->evaluateWithObject(QVariantMap(), mapAccess);
        QStringList selects;
        for (const EntityDescription* destination : r->destinationEntity()->concreteEntities(true)) {
            // The nested compiler writes to the same output, so its parameters and specs join the
            // outer ones in text order. If it fails, what it has added stays until the outermost
            // compile() clears everything.
            Compiler sub{destination, out};
            QString condition;
            if (!sub.compile(*inner, &condition))
                return false;
            selects << QStringLiteral("SELECT pk FROM %1 WHERE %2").arg(quoted(PersistentStore::tableForEntity(destination)), condition);
            if (!out->otherEntities.contains(destination))
                out->otherEntities.append(destination);
        }
        const QString column = quoted(PersistentStore::columnForToOne(r));
        QString in = selects.isEmpty() ? QStringLiteral("0")
                                       : QStringLiteral("(%1 IS NOT NULL AND %1 IN (%2))").arg(column, selects.join(QStringLiteral(" UNION ALL ")));
        *sql = matchesWithoutDestination ? QStringLiteral("(%1 IS NULL OR %2)").arg(column, in) : in;
        // Specs made by the nested compiler point at this predicate, so it must live as long as
        // they do. Moving the pointer does not move the predicate.
        out->derived.push_back(std::move(inner));
        return true;
    }

    // The conditions built here are meant to yield 0 or 1, not NULL. NOT, AND and OR can then be
    // wrapped around them as in two-valued logic; NOT over a NULL would still be NULL and lose the
    // row.
    bool compile(const Predicate& p, QString* sql)
    {
        switch (p.kind()) {
        case Predicate::Kind::True:
            *sql = QStringLiteral("1");
            return true;
        case Predicate::Kind::False:
            *sql = QStringLiteral("0");
            return true;
        case Predicate::Kind::Not: {
            QString inner;
            if (p.subpredicates().empty() || !compile(*p.subpredicates().front(), &inner))
                return false;
            *sql = QStringLiteral("(NOT %1)").arg(inner);
            return true;
        }
        case Predicate::Kind::And:
        case Predicate::Kind::Or: {
            QStringList parts;
            for (const PredicatePtr& sub : p.subpredicates()) {
                QString inner;
                if (!sub || !compile(*sub, &inner))
                    return false;
                parts << inner;
            }
            // With no parts, AND holds and OR does not. Joining nothing would give "()", which is
            // not valid SQL.
            if (parts.isEmpty()) {
                *sql = p.kind() == Predicate::Kind::And ? QStringLiteral("1") : QStringLiteral("0");
                return true;
            }
            *sql = u'(' + parts.join(p.kind() == Predicate::Kind::And ? QStringLiteral(" AND ") : QStringLiteral(" OR ")) + u')';
            return true;
        }
        case Predicate::Kind::Comparison: {
            // A failed attempt can leave values behind: for a numeric attribute IN {1, "a"}, the 1
            // is bound before "a" is refused. Without cutting back to this mark, every later
            // placeholder would receive the wrong value.
            const qsizetype mark = out->params.size();
            if (nativeComparison(p, sql))
                return true;
            while (out->params.size() > mark)
                out->params.removeLast();
            // The remaining forms judge a single value per record, so ANY, ALL and NONE stop here.
            if (p.modifier() != Predicate::Modifier::Direct)
                return false;
            if (evaluatedComparison(p, sql))
                return true;
            while (out->params.size() > mark)
                out->params.removeLast();
            return throughToOne(p, sql);
        }
        }
        return false;
    }
};

// Restores the type the attribute declares, so the evaluator sees a typed value instead of
// SQLite's storage class. A stored -1 in a UInt64 column becomes 18446744073709551615, any nonzero
// integer is true, and dates are milliseconds since the epoch in UTC. NULL becomes an invalid
// QVariant.
QVariant valueOf(sqlite3_value* v, Type type)
{
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return {};
    switch (type) {
    case Type::String:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
    case Type::Int16: return QVariant::fromValue(qint16(sqlite3_value_int64(v)));
    case Type::Int32: return QVariant::fromValue(qint32(sqlite3_value_int64(v)));
    case Type::Int64: return QVariant::fromValue(qint64(sqlite3_value_int64(v)));
    case Type::UInt64: return QVariant::fromValue(quint64(sqlite3_value_int64(v)));
    case Type::Boolean: return QVariant(sqlite3_value_int64(v) != 0);
    case Type::Float: return QVariant::fromValue(float(sqlite3_value_double(v)));
    case Type::Double: return QVariant::fromValue(sqlite3_value_double(v));
    case Type::Date: return QDateTime::fromMSecsSinceEpoch(sqlite3_value_int64(v), Qt::UTC);
    case Type::Binary: return {};
    }
    return {};
}

void evalFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // SQLite returns null here unless the argument was bound as a pointer under the same type
    // name, so ordinary SQL values end in the error below. The argument count is checked next
    // because the loop indexes argv by key.
    const auto* spec = argc > 0 ? static_cast<const SqlEvalSpec*>(sqlite3_value_pointer(argv[0], PredicateSqlCompiler::PointerType))
                                : nullptr;
    if (!spec || int(spec->keys.size()) != argc - 1) {
        sqlite3_result_error(ctx, "gnr_eval: bad arguments", -1);
        return;
    }
    QVariantMap row;
    for (int i = 0; i < spec->keys.size(); ++i)
        row.insert(spec->keys[i], valueOf(argv[i + 1], spec->types[size_t(i)]));
    static const VariantMapObjectAccess access;
    sqlite3_result_int(ctx, spec->predicate->evaluateWithObject(row, access) ? 1 : 0);
}

// The selector is the pointer given at registration. Lengths are in bytes and the text need not
// end in a NUL, hence the sized views.
int collate(void* selector, int n1, const void* s1, int n2, const void* s2)
{
    // Called for every comparison of a sort: compared as UTF-8, no strings made.
    return SortCollation::compareUtf8(QByteArrayView(static_cast<const char*>(s1), n1),
                                       QByteArrayView(static_cast<const char*>(s2), n2),
                                       *static_cast<const SortDescriptor::Selector*>(selector));
}

// compileSort and registerFunctions both take their names from here, which keeps them in step.
// Null stands for SQLite's default order, which needs no COLLATE clause.
const char* collationName(SortDescriptor::Selector s)
{
    switch (s) {
    case SortDescriptor::Selector::Compare: return nullptr;
    case SortDescriptor::Selector::CaseInsensitiveCompare: return "GNR_CI";
    case SortDescriptor::Selector::LocalizedCompare: return "GNR_LOC";
    case SortDescriptor::Selector::LocalizedCaseInsensitiveCompare: return "GNR_LOCCI";
    case SortDescriptor::Selector::LocalizedStandardCompare: return "GNR_STD";
    }
    return nullptr;
}

} // namespace

namespace PredicateSqlCompiler {

// Pass an empty output: parameters are appended, and any left from before would shift the values
// of all placeholders. After a failure the lists are cleared while the condition text is left as
// it was.
bool compile(const Predicate& predicate, const EntityDescription* entity, CompiledPredicate* out)
{
    Compiler c{entity, out};
    QString sql;
    if (!c.compile(predicate, &sql)) {
        out->params.clear();
        out->specs.clear();
        out->derived.clear();
        out->otherEntities.clear();
        return false;
    }
    out->where = sql;
    return true;
}

// The order is written only once every descriptor has compiled, since a partial list would sort
// differently. No descriptors gives an empty list and success.
bool compileSort(const QList<SortDescriptor>& descriptors, const EntityDescription* entity, QStringList* order)
{
    QStringList terms;
    for (const SortDescriptor& d : descriptors) {
        if (d.keyPath().size() != 1)
            return false;
        // UInt64 is refused because its signed column values would sort the largest numbers first.
        const AttributeDescription* a = entity->attributeNamed(d.key());
        if (!a || a->isTransient() || a->attributeType() == Type::Binary || a->attributeType() == Type::UInt64)
            return false;
        QString term = quoted(PersistentStore::columnForAttribute(a));
        if (a->attributeType() == Type::String) {
            // BINARY on UTF-8 is plain compare's order (they part only on characters beyond U+FFFF).
            if (const char* name = collationName(d.selector()))
                term += QStringLiteral(" COLLATE ") + QLatin1String(name);
        }
        term += d.ascending() ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
        terms << term;
    }
    *order = terms;
    return true;
}

void registerFunctions(sqlite3* db)
{
    // The count of -1 admits any number of arguments, as it varies with the keys.
    // SQLITE_DIRECTONLY bars the function from triggers and views in the schema.
    sqlite3_create_function_v2(db, "gnr_eval", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                               evalFunction, nullptr, nullptr, nullptr);
    static const SortDescriptor::Selector selectors[] = {
        SortDescriptor::Selector::CaseInsensitiveCompare, SortDescriptor::Selector::LocalizedCompare,
        SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, SortDescriptor::Selector::LocalizedStandardCompare};
    // Iterated by reference because SQLite keeps the address and passes it to collate() on each
    // comparison. The array is static for the same reason; a loop copy would be gone by then.
    for (const auto& s : selectors)
        sqlite3_create_collation_v2(db, collationName(s), SQLITE_UTF8, const_cast<SortDescriptor::Selector*>(&s), collate,
                                    nullptr);
}

} // namespace PredicateSqlCompiler
