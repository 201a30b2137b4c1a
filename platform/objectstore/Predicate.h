#pragma once

#include "foundation/Error.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class Predicate;
using PredicatePtr = std::shared_ptr<const Predicate>;

// How predicates and sort descriptors reach into objects. The object store implements it for managed
// objects; VariantMapObjectAccess serves plain QVariantMap trees.
class PredicateObjectAccess
{
public:
    virtual ~PredicateObjectAccess() = default;

    // The value of one key; to-many relationships answer a QVariantList of objects, nil is an invalid QVariant.
    [[nodiscard]] virtual QVariant valueForKey(const QVariant& object, const QString& key) const = 0;
    [[nodiscard]] virtual bool isObject(const QVariant& value) const = 0;
    [[nodiscard]] virtual bool sameObject(const QVariant& a, const QVariant& b) const = 0;

    // Follows a key path. Lists met on the way are mapped element by element (and flattened), so
    // "events.date" on a person answers the list of its events' dates. "@count", "@sum", "@min", "@max"
    // and "@avg" apply to the collection reached so far.
    [[nodiscard]] virtual QVariant valueForKeyPath(const QVariant& object, const QStringList& keyPath) const;
};

// QVariantMap values are objects; two objects are the same when their contents are equal.
class VariantMapObjectAccess final : public PredicateObjectAccess
{
public:
    [[nodiscard]] QVariant valueForKey(const QVariant& object, const QString& key) const override;
    [[nodiscard]] bool isObject(const QVariant& value) const override;
    [[nodiscard]] bool sameObject(const QVariant& a, const QVariant& b) const override;
};

// One side of a comparison.
class Expression
{
public:
    enum class Kind {
        Constant,   // a value: nil (invalid QVariant), number, string, bool, date, object or a list given as %@
        KeyPath,    // "a.b.@count"; %K arguments become key paths too
        Self,       // SELF
        Aggregate,  // { a, b, ... }
    };

    Expression() = default;  // nil constant
    static Expression constant(const QVariant& value);
    static Expression keyPath(const QStringList& elements);
    static Expression keyPath(const QString& dottedPath);
    static Expression self();
    static Expression aggregate(std::vector<Expression> elements);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QVariant& constantValue() const { return m_constant; }
    [[nodiscard]] const QStringList& keyPathElements() const { return m_keyPath; }
    [[nodiscard]] QString keyPathString() const { return m_keyPath.join(QLatin1Char('.')); }
    [[nodiscard]] const std::vector<Expression>& aggregateElements() const { return m_aggregate; }
    [[nodiscard]] bool isNilConstant() const { return m_kind == Kind::Constant && !m_constant.isValid(); }

    [[nodiscard]] QVariant evaluate(const QVariant& object, const PredicateObjectAccess& access) const;

    // Text form. With `arguments`, values that have no literal form (dates, objects, binary data, lists that
    // hold any of those) are written as %@ and appended there; without it dates are written as CAST(...)
    // and objects as a description that does not parse.
    [[nodiscard]] QString expressionFormat(QVariantList* arguments = nullptr) const;

    friend bool operator==(const Expression& a, const Expression& b);
    friend bool operator!=(const Expression& a, const Expression& b) { return !(a == b); }

private:
    Kind m_kind = Kind::Constant;
    QVariant m_constant;
    QStringList m_keyPath;
    std::vector<Expression> m_aggregate;
};

// A parsed predicate: an immutable tree, shared freely between threads once built.
class Predicate
{
public:
    enum class Kind { True, False, And, Or, Not, Comparison };

    enum class Operator {
        EqualTo,
        NotEqualTo,
        LessThan,
        LessThanOrEqualTo,
        GreaterThan,
        GreaterThanOrEqualTo,
        In,
        Contains,
        BeginsWith,
        EndsWith,
        Like,
        Matches,
        Between,
    };

    // ANY, ALL and NONE apply the comparison to each element of the collection on the left.
    enum class Modifier { Direct, Any, All, None };

    enum Option : int {
        NoOptions = 0,
        CaseInsensitive = 1,       // [c]
        DiacriticInsensitive = 2,  // [d]
    };

    // Parse errors: Error(ErrorDomain, ParseError) with ErrorPositionKey (character offset into the format)
    // and ErrorFormatKey in the user info.
    static const QString ErrorDomain;
    static const QString ErrorPositionKey;
    static const QString ErrorFormatKey;
    enum ErrorCode : qint64 { ParseError = 1, ArgumentError = 2 };

    // Parses `format`, taking %@ %K %d %i %ld %lld %u %lu %qu %f %g and %% in order from `args`.
    // Null with `error` set on bad input.
    [[nodiscard]] static PredicatePtr predicateWithFormat(const QString& format, const QVariantList& args = {},
                                                          Error* error = nullptr);

    [[nodiscard]] static PredicatePtr truePredicate();
    [[nodiscard]] static PredicatePtr falsePredicate();
    [[nodiscard]] static PredicatePtr andPredicate(std::vector<PredicatePtr> subpredicates);
    [[nodiscard]] static PredicatePtr orPredicate(std::vector<PredicatePtr> subpredicates);
    [[nodiscard]] static PredicatePtr notPredicate(PredicatePtr subpredicate);
    [[nodiscard]] static PredicatePtr comparison(Expression left, Operator op, Expression right,
                                                 Modifier modifier = Modifier::Direct, int options = NoOptions);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool isCompound() const { return m_kind == Kind::And || m_kind == Kind::Or || m_kind == Kind::Not; }
    // And/Or: two or more; Not: one.
    [[nodiscard]] const std::vector<PredicatePtr>& subpredicates() const { return m_subpredicates; }

    // Comparison only.
    [[nodiscard]] Operator predicateOperator() const { return m_operator; }
    [[nodiscard]] Modifier modifier() const { return m_modifier; }
    [[nodiscard]] int options() const { return m_options; }
    [[nodiscard]] const Expression& leftExpression() const { return m_left; }
    [[nodiscard]] const Expression& rightExpression() const { return m_right; }

    // Rules, which any other evaluator (SQL) must follow: nil equals only nil (so "a != 1" holds when a is nil)
    // and is never ordered, nor does it contain, begin or match anything; numbers
    // and flags compare numerically, strings by UTF-16 code units ([c] folds case, [d] drops combining marks
    // after decomposition), dates by time; values of different kinds are unequal and unordered. A key path
    // through a to-many relationship yields the list of non-nil values reached; without a modifier that list
    // compares as ANY would, except that it is never == nil (always != nil) and CONTAINS tests membership.
    // IN takes a list (membership) or a string (substring). ALL holds, and NONE holds, for an empty list.
    [[nodiscard]] bool evaluateWithObject(const QVariant& object, const PredicateObjectAccess& access) const;

    // A format that parses back to an equal tree (see Expression::expressionFormat for `arguments`).
    [[nodiscard]] QString predicateFormat(QVariantList* arguments = nullptr) const;

    [[nodiscard]] static QString operatorName(Operator op);

    friend bool operator==(const Predicate& a, const Predicate& b);
    friend bool operator!=(const Predicate& a, const Predicate& b) { return !(a == b); }

    // Work precomputed from constant right-hand sides (folded strings, LIKE patterns, regular expressions).
    struct Prepared;

    Predicate(const Predicate&) = delete;
    Predicate& operator=(const Predicate&) = delete;
    ~Predicate();

private:
    explicit Predicate(Kind kind);

    bool evaluateComparison(const QVariant& object, const PredicateObjectAccess& access) const;

    Kind m_kind;
    std::vector<PredicatePtr> m_subpredicates;
    Operator m_operator = Operator::EqualTo;
    Modifier m_modifier = Modifier::Direct;
    int m_options = NoOptions;
    Expression m_left;
    Expression m_right;
    std::unique_ptr<Prepared> m_prepared;
};

// The value rules that evaluation uses, public so that other evaluators (SQL functions) agree with it.
namespace PredicateValues {
// Case folding ([c]) and removal of combining marks after canonical decomposition ([d]).
[[nodiscard]] QString foldedString(const QString& text, int options);
// LIKE: `*` any run, `?` one character, `\\` escapes the next character; whole string.
[[nodiscard]] bool matchesLikePattern(const QString& text, const QString& pattern, int options);
// Ordering of two non-nil values of comparable kinds (numbers and bools, strings, dates); nullopt when the
// kinds do not compare.
[[nodiscard]] std::optional<int> compareValues(const QVariant& a, const QVariant& b, int options = 0);
[[nodiscard]] bool isNumber(const QVariant& value);
}

// Null-safe tree comparison.
[[nodiscard]] bool predicatesEqual(const PredicatePtr& a, const PredicatePtr& b);
