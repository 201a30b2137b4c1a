#include "model/String_SoundexSupport.h"

#include <QHash>

#include <array>

namespace SoundexSupport {

namespace {

const std::array<QString, 7>& soundexCharSets()
{
    // Index = digit. Built once; thread-safe by static initialisation.
    static const std::array<QString, 7> sets{
        QStringLiteral("aeiouhw"), QStringLiteral("bfpv"), QStringLiteral("cgjkqsxz"), QStringLiteral("dt"),
        QStringLiteral("l"),       QStringLiteral("mn"),   QStringLiteral("r"),
    };
    return sets;
}

} // namespace

void initSoundex()
{
    (void)soundexCharSets();
}

int soundexValueForCharacter(QChar c)
{
    // The sets hold lower-case ASCII letters only: a table of them answers for every character.
    static const std::array<signed char, 128> table = [] {
        std::array<signed char, 128> t{};
        const auto& sets = soundexCharSets();
        for (int i = int(sets.size()) - 1; i >= 0; --i)
            for (QChar member : sets[size_t(i)])
                t[member.unicode()] = static_cast<signed char>(i);
        return t;
    }();
    return c.unicode() < table.size() ? table[c.unicode()] : 0;
}

bool isWhitespaceOrNewline(char32_t c)
{
    return QChar::isSpace(c);
}

namespace {

QString computeSoundexString(const QString& string);

} // namespace

QString soundexString(const QString& string)
{
    if (string.isEmpty())
        return {};
    // Name parts repeat across a database (an import sets two codes per person): the codes of the
    // recent texts are remembered per thread, and a remembered code shares its text with the others.
    constexpr qsizetype kRemembered = 4096;
    thread_local QHash<QString, QString> remembered;
    const auto known = remembered.constFind(string);
    if (known != remembered.constEnd())
        return *known;
    if (remembered.size() >= kRemembered)
        remembered.clear();
    const QString code = computeSoundexString(string);
    remembered.insert(string, code);
    return code;
}

namespace {

QString computeSoundexString(const QString& string)
{
    initSoundex();
    const QString text = stringByRemovingCharactersInSet(string.toLower(), isWhitespaceOrNewline);
    if (text.isEmpty())
        return {};

    // The first character stays as it is, a surrogate pair included.
    const qsizetype firstLength = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    QString code = text.left(firstLength);
    int codeLength = 1;
    int previous = 0;
    for (qsizetype i = firstLength; i < text.size() && codeLength < 4; ++i) {
        const int value = soundexValueForCharacter(text.at(i));
        if (value != 0 && value != previous) {
            code.append(QChar(u'0' + value));
            ++codeLength;
        }
        previous = value;
    }
    for (; codeLength < 4; ++codeLength)
        code.append(QLatin1Char('0'));
    return code;
}

} // namespace

bool soundsLikeString(const QString& string, const QString& other)
{
    return soundexString(string) == soundexString(other);
}

float relativeSoundsLikeString(const QString& string, const QString& other)
{
    return relativeCompareToSoundexString(soundexString(string), soundexString(other));
}

float relativeCompareToSoundexString(const QString& code, const QString& otherCode)
{
    const qsizetype n = qMin(code.size(), otherCode.size());
    if (n == 0)
        return 0.0f;
    const float step = n > 1 ? 0.6f / float(n - 1) : 0.0f;
    float sum = 0.0f;
    for (qsizetype i = 0; i < n; ++i) {
        if (code.at(i) == otherCode.at(i))
            sum += i == 0 ? 0.4f : step;
    }
    return sum;
}

QString stringByRemovingCharactersInSet(const QString& string, const CharacterSet& set, int options)
{
    QString result;
    result.reserve(string.size());
    bool leading = true;
    for (qsizetype i = 0; i < string.size();) {
        const qsizetype length =
            string.at(i).isHighSurrogate() && i + 1 < string.size() && string.at(i + 1).isLowSurrogate() ? 2 : 1;
        const char32_t c =
            length == 2 ? QChar::surrogateToUcs4(string.at(i), string.at(i + 1)) : char32_t(string.at(i).unicode());
        const bool remove = set(c) && (leading || !(options & AnchoredSearch));
        if (!remove) {
            leading = false;
            result.append(QStringView(string).mid(i, length));
        }
        i += length;
    }
    return result;
}

} // namespace SoundexSupport
