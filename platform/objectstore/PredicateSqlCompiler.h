#pragma once

#include "objectstore/AttributeDescription.h"
#include "objectstore/Predicate.h"
#include "objectstore/SortDescriptor.h"

#include <QMetaType>
#include <QString>
#include <QVariantList>

#include <memory>
#include <vector>

class EntityDescription;
struct sqlite3;

// A comparison that SQL hands back to the in-memory evaluator, row by row, so both paths agree on
// case and diacritic folding, LIKE and regular expressions.
struct SqlEvalSpec
{
    const Predicate* predicate = nullptr;
    QStringList keys;
    std::vector<AttributeDescription::Type> types;
};

// A pointer bound as an SQLite pointer parameter (never as text).
struct SqlPointerParam
{
    const void* pointer = nullptr;
};
Q_DECLARE_METATYPE(SqlPointerParam)

struct CompiledPredicate
{
    QString where;
    QVariantList params;
    std::vector<std::unique_ptr<SqlEvalSpec>> specs;   // must outlive the query
    std::vector<PredicatePtr> derived;                 // predicates made while compiling, same
    // Other entities whose stored values the condition reads (through to-one relationships); unsaved
    // changes there make the caller evaluate in memory.
    QList<const EntityDescription*> otherEntities;
};

// Turns a predicate into an SQL condition over the columns of an entity's tables, with every value
// bound as a parameter. Comparisons the evaluator must judge itself go through gnr_eval(); a key path
// through one to-one relationship and "rel.@count" become sub-selects; longer key paths, ANY/ALL/NONE
// and derived keys are not compiled (the caller evaluates in memory then). The outer table is named t.
namespace PredicateSqlCompiler {

[[nodiscard]] bool compile(const Predicate& predicate, const EntityDescription* entity, CompiledPredicate* out);
// "column [COLLATE name] ASC|DESC" terms; false when a key is not a stored attribute.
[[nodiscard]] bool compileSort(const QList<SortDescriptor>& descriptors, const EntityDescription* entity,
                               QStringList* order);
// The gnr_eval() function and the GNR_* collations, on every connection.
void registerFunctions(sqlite3* db);

inline constexpr const char* PointerType = "gnr_eval_spec";

} // namespace PredicateSqlCompiler
