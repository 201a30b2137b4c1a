#pragma once

#include <QChar>
#include <QString>

#include <functional>

// Soundex codes of names and places, used to find similar spellings. This variant keeps the first
// letter in lower case, lets "h" and "w" separate equal digits like vowels, and does not let the
// first letter's own group suppress an equal digit after it ("Pfister" is p123, "Ashcraft" a226).
namespace SoundexSupport {

// Builds the seven letter groups; called by the functions below, harmless to call again.
void initSoundex();
// The index of the first letter group holding `c`, else 0.
[[nodiscard]] int soundexValueForCharacter(QChar c);
// Four characters: the lower-cased first character and three digits; empty for a blank text.
[[nodiscard]] QString soundexString(const QString& string);
[[nodiscard]] bool soundsLikeString(const QString& string, const QString& other);
// 0 to 1; the two codes compared position by position.
[[nodiscard]] float relativeSoundsLikeString(const QString& string, const QString& other);
// Over the shorter length n: 0.4 for an equal first position, 0.6 / (n - 1) for each other one.
[[nodiscard]] float relativeCompareToSoundexString(const QString& code, const QString& otherCode);

using CharacterSet = std::function<bool(char32_t)>;
enum SearchOption {
    NoSearchOptions = 0,
    AnchoredSearch = 1, // only characters at the start are removed
    BackwardsSearch = 2, // ignored
};
[[nodiscard]] QString stringByRemovingCharactersInSet(const QString& string, const CharacterSet& set,
                                                      int options = NoSearchOptions);
// White space and line breaks.
[[nodiscard]] bool isWhitespaceOrNewline(char32_t c);

} // namespace SoundexSupport
