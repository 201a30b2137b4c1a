#include "gedcom/String_AnselEncoding.h"

#include "gedcom/Data_AnselEncoding.h"

#include <QHash>

#include <mutex>

namespace {

struct Tables
{
    QHash<char16_t, quint8> single;     // unit -> ANSEL byte (letters, symbols, diacritics)
    QHash<char16_t, quint16> composed;  // precomposed unit -> diacritic * 256 + base
};

const Tables& tables()
{
    static Tables t;
    static std::once_flag once;
    std::call_once(once, [] {
        // Built from the reader's tables, so both directions agree byte for byte.
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            const quint32 unit = NSData_AnselEncoding_convert1(byte);
            if (unit != 0xFFFD && !t.single.contains(char16_t(unit)))
                t.single.insert(char16_t(unit), quint8(byte));
        }
        // The capital eth looks like the capital D with stroke and has no byte of its own.
        t.single.insert(char16_t(0x00D0), quint8(0xA3));
        for (int diacritic = 0xE0; diacritic <= 0xFE; ++diacritic) {
            for (int base = 0; base < 0x100; ++base) {
                const quint32 unit = NSData_AnselEncoding_convert2(diacritic * 256 + base);
                if (unit != 0xFFFFFFFF && !t.composed.contains(char16_t(unit)))
                    t.composed.insert(char16_t(unit), quint16(diacritic * 256 + base));
            }
        }
    });
    return t;
}

// One base character and its marks, or nothing when a part has no ANSEL byte.
bool appendDecomposed(const QString& decomposed, const Tables& t, QByteArray& out)
{
    if (decomposed.isEmpty())
        return false;
    QByteArray base;
    const char16_t first = decomposed.front().unicode();
    if (first < 0x80)
        base.append(char(first));
    else if (auto it = t.single.constFind(first); it != t.single.constEnd() && *it < 0xE0)
        base.append(char(*it));
    else
        return false;
    QByteArray marks;
    for (qsizetype i = 1; i < decomposed.size(); ++i) {
        const auto it = t.single.constFind(decomposed[i].unicode());
        if (it == t.single.constEnd() || *it < 0xE0)
            return false;
        marks.append(char(*it));
    }
    out += marks;
    out += base;
    return true;
}

} // namespace

QByteArray AnselEncoding::anselEncodedDataFromString(const QString& text)
{
    const Tables& t = tables();
    QByteArray out;
    out.reserve(text.size());
    // Where the last character's base byte stands: ANSEL writes its marks before it, each further
    // mark after those already there. -1 when the last character has none.
    qsizetype baseAt = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            out.append(char(unit));
            baseAt = out.size() - 1;
            continue;
        }
        if (auto it = t.single.constFind(unit); it != t.single.constEnd()) {
            // A lone combining mark stands before the letter it follows in Unicode.
            if (*it >= 0xE0 && baseAt >= 0 && baseAt == out.size() - 1) {
                out.insert(baseAt, char(*it));
                ++baseAt;
                continue;
            }
            out.append(char(*it));
            baseAt = *it >= 0xE0 ? -1 : out.size() - 1;
            continue;
        }
        if (auto it = t.composed.constFind(unit); it != t.composed.constEnd()) {
            out.append(char(*it >> 8));
            out.append(char(*it & 0xFF));
            baseAt = out.size() - 1;
            continue;
        }
        baseAt = -1;
        // A surrogate pair is one character that ANSEL has not.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            out.append('?');
            continue;
        }
        if (appendDecomposed(QString(QChar(unit)).normalized(QString::NormalizationForm_D), t, out))
            baseAt = out.size() - 1;
        else
            out.append('?');
    }
    return out;
}
