#pragma once

#include <QChar>
#include <QFont>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

// Text helpers of the interface: embossed titles, measuring, a character test, event names and
// the escaping of a text that goes into a web query.
namespace StringAdditions {

// Draws the string centred in the rectangle and cut at the tail when too long: first in white at
// `embossStrength` alpha, then in black one point lower.
void drawWithEmbossEffectInRect(QPainter* painter, const QString& string, const QRectF& rect, const QFont& andFont,
                                float embossStrength);

// True when every UTF-16 unit of the string is in the set; true for the empty string.
[[nodiscard]] bool conformsWithCharacterSet(const QString& string, const std::function<bool(QChar)>& characterSet);

// Height of the string laid out line by line in a box of that width.
[[nodiscard]] float heightOfStringWhenDrawingWithWidth(const QString& string, float width, const QFont& withAttributes);
// One-line width plus 1.
[[nodiscard]] float widthOfStringWithAttributes(const QString& string, const QFont& attributes);

// The event name for an event key from the string table "EventStrings"; the key when it has none.
[[nodiscard]] QString localizedStringFromEventsStringTable(const QString& key);

// The text with its percent escapes decoded (UTF-8), then made safe as one query value: "%", "/",
// "&", "?", "#" and "+" become escapes; spaces and other characters stay. Escapes that do not decode
// as UTF-8 are left undecoded (and their "%" escaped).
[[nodiscard]] QString stringByReplacingCharactersNotAllowedInURLQueryString(const QString& string);

} // namespace StringAdditions
