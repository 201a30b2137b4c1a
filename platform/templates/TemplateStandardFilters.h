#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class TemplateTextBuffer;

// The engine's own filters:
//   upper, lower, capitalized (each word's first letter upper case, the rest lower case)
//   default:text (text when the value is false or empty), length (of a text, list or map)
//   date[:pattern] (an ICU date pattern; the locale's medium date without one)
//   escape (HTML), raw (inserted without escaping), urlencode (a URL component)
//   escapejs (the inside of a JavaScript string literal), join[:separator] (", " by default)
namespace TemplateStandardFilters {

enum Id { Upper, Lower, Capitalized, Default, Length, Date, Escape, Raw, URLEncode, EscapeJS, Join, Count };

// -1 when `name` is none of them.
[[nodiscard]] int idForName(const QString& name);
[[nodiscard]] QStringList names();

// Applies filter `id`; on failure sets `problem` and returns the value unchanged.
[[nodiscard]] QVariant apply(int id, const QVariant& value, const QStringList& arguments, QString* problem);

// True for the filters that only transform the value's text: upper, lower, capitalized, urlencode,
// escapejs and escape (whose result is safe HTML unless the value already was).
[[nodiscard]] Q_DECL_HIDDEN bool isTextFilter(int id);
// Replaces the contents of `out` with text filter `id` applied to `text`. `text` must not point
// into `out`.
Q_DECL_HIDDEN void applyTextFilter(int id, QStringView text, TemplateTextBuffer& out);

} // namespace TemplateStandardFilters
