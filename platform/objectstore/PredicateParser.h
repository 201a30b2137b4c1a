#pragma once

#include "Predicate.h"

// The format-language reader behind Predicate::predicateWithFormat.
namespace PredicateParser {

// Deepest nesting of parentheses, NOT and aggregates accepted.
constexpr int MaximumDepth = 128;

[[nodiscard]] PredicatePtr parse(const QString& format, const QVariantList& args, Error* error);

// Words that cannot be bare keys (they need a leading '#').
[[nodiscard]] bool isReservedWord(const QString& word);

} // namespace PredicateParser
