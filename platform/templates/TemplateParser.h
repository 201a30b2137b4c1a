#pragma once

#include "templates/TemplateSyntax.h"

#include <memory>

// Turns template text into its tree. Structural faults (an unclosed marker, a block that never closes
// or an end marker with no block) end parsing with a fatal issue; unknown markers and filters and bad
// expressions are issues after which rendering goes on without them.
namespace TemplateParser {

inline constexpr int MaximumNesting = 100;

[[nodiscard]] std::shared_ptr<const ParsedTemplate> parse(const QString& text, const TemplateGrammar& grammar,
                                                          const QString& path = {});

// The parse of a file, from a process-wide cache keyed by path, grammar, modification time and size.
// Null when the file cannot be read.
[[nodiscard]] std::shared_ptr<const ParsedTemplate> parseFile(const QString& path, const TemplateGrammar& grammar);
void clearCache();

// "a.b", "'text'", "12", "true": the operand as the engine reads it in markers and expressions.
[[nodiscard]] TemplateOperand parseOperand(const QString& text, bool quoted = false);

} // namespace TemplateParser
