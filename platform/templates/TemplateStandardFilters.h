#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// The engine's own filters:
//   upper, lower, capitalized (each word's first letter upper case, the rest lower case)
//   default:text (text when the value is false or empty), length (of a text, list or map)
//   date[:pattern] (an ICU date pattern; the locale's medium date without one)
//   escape (HTML), raw (inserted without escaping), urlencode (a URL component)
//   escapejs (the inside of a JavaScript string literal), join[:separator] (", " by default)
namespace TemplateStandardFilters {

// -1 when `name` is none of them.
[[nodiscard]] int idForName(const QString& name);
[[nodiscard]] QStringList names();

// Applies filter `id`; on failure sets `problem` and returns the value unchanged.
[[nodiscard]] QVariant apply(int id, const QVariant& value, const QStringList& arguments, QString* problem);

} // namespace TemplateStandardFilters
