#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

// One card of a contacts file as the import needs it.
struct VCardContact
{
    QString firstName; // given name of N, or null
    QString lastName;  // family name of N, or null
    QString organization;
    // BDAY: the date when it names a day of a year; `birthdayHasNoYear` when it names only day and month.
    QDate birthday;
    bool birthdayHasNoYear = false;
};

// Reads vCard files (versions 2.1, 3.0 and 4.0): folded lines, groups, parameters with and without
// names, backslash escapes, quoted-printable values with soft line breaks, and CHARSET. Lines, cards
// and the file are bounded, so a hostile file costs neither unbounded memory nor time.
class VCardReader
{
public:
    static constexpr qint64 MaximumFileSize = 64 * 1024 * 1024;
    static constexpr qsizetype MaximumLineLength = 256 * 1024; // one unfolded property
    static constexpr qsizetype MaximumCards = 100000;

    // Every card of the bytes, in file order. `truncated` tells whether cards past the limit were left.
    [[nodiscard]] static QList<VCardContact> contactsFromData(const QByteArray& data, bool* truncated = nullptr);
    // The cards of a file; false with a readable reason when it cannot be read or is too large.
    [[nodiscard]] static bool readFile(const QString& path, QList<VCardContact>* contacts, QString* errorText,
                                       bool* truncated = nullptr);

    // Helpers, public for tests.
    [[nodiscard]] static QByteArray decodeQuotedPrintable(const QByteArray& value);
    [[nodiscard]] static QString unescapeText(const QString& value);
    // Splits at unescaped `separator` and unescapes each part.
    [[nodiscard]] static QStringList splitStructured(const QString& value, QChar separator = QLatin1Char(';'));
    // 19850412, 1985-04-12, 1985-04-12T10:00:00Z, --0412, --04-12; `noYear` for the last two.
    [[nodiscard]] static QDate parseBirthday(const QString& value, bool* noYear);
};
