#pragma once

#include "foundation/Error.h"

#include <QHash>
#include <QString>

#include <optional>

// Localized string tables: ".strings" files (UTF-8, `"key" = "value";`, comments allowed) at
// ":/<bundle>/strings/<lang>/<Table>.strings". Lookup goes language -> English -> the key itself.
// Parsed tables are cached process-wide; every function is thread-safe.
namespace StringTables {

// "english", "English", "en", "en_US" -> "en"; "german", "German", "de", "de_DE" -> "de".
// Anything else: its lower-cased language part.
[[nodiscard]] QString normalizedLanguage(const QString& identifier);

// The user's interface language ("en" or "de"); settable for tests and the preference.
[[nodiscard]] QString currentLanguage();
void setCurrentLanguage(const QString& identifier);

// Looks `key` up in `table`; an empty bundle searches every bundle in load order, an empty
// language means currentLanguage().
[[nodiscard]] QString localizedString(const QString& key, const QString& table, const QString& bundle = {},
                                      const QString& language = {});

// Whether `key` exists in the table for exactly that language (no fallback).
[[nodiscard]] bool hasKey(const QString& key, const QString& table, const QString& bundle,
                          const QString& language);

// The whole table of one bundle and language (no fallback); empty when absent.
[[nodiscard]] QHash<QString, QString> table(const QString& table, const QString& bundle, const QString& language);

// Parses the text of a ".strings" file. Malformed input gives nullopt and an Error naming the line.
[[nodiscard]] std::optional<QHash<QString, QString>> parseStrings(const QByteArray& data, Error* error = nullptr);

} // namespace StringTables
