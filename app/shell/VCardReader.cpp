#include "shell/VCardReader.h"

#include "foundation/StringTables.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

struct Property
{
    QByteArray name;                  // upper case, without group
    QList<QPair<QByteArray, QByteArray>> params; // names upper case; a bare 2.1 parameter has an empty name
    QByteArray rawValue;
};

QByteArray paramValue(const Property& p, const QByteArray& name)
{
    for (const auto& [key, value] : p.params)
        if (key == name)
            return value;
    return {};
}

bool hasBareParam(const Property& p, const QByteArray& value)
{
    for (const auto& [key, v] : p.params)
        if (key.isEmpty() && v.compare(value, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isQuotedPrintable(const Property& p)
{
    return paramValue(p, "ENCODING").compare("QUOTED-PRINTABLE", Qt::CaseInsensitive) == 0
           || hasBareParam(p, "QUOTED-PRINTABLE");
}

QString decodeBytes(const QByteArray& bytes, const QByteArray& charset)
{
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text;
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Older phones write their own 8-bit set without saying so.
    return QString::fromLatin1(bytes);
}

// Splits "group.NAME;P=V;BARE:value" at the first colon outside quotes.
bool parseProperty(const QByteArray& line, Property* out)
{
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return false;
    const QByteArray head = line.left(colon);
    out->rawValue = line.mid(colon + 1);
    const QList<QByteArray> parts = head.split(';');
    QByteArray name = parts.constFirst().trimmed();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.mid(dot + 1);
    out->name = name.toUpper();
    out->params.clear();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        if (eq < 0) {
            out->params.append({QByteArray(), part});
            continue;
        }
        QByteArray value = part.mid(eq + 1);
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        out->params.append({part.left(eq).trimmed().toUpper(), value});
    }
    return true;
}

QString propertyText(const Property& p)
{
    QByteArray bytes = p.rawValue;
    if (isQuotedPrintable(p))
        bytes = VCardReader::decodeQuotedPrintable(bytes);
    return decodeBytes(bytes, paramValue(p, "CHARSET"));
}

} // namespace

QByteArray VCardReader::decodeQuotedPrintable(const QByteArray& value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        if (c != '=') {
            out.append(c);
            continue;
        }
        // A soft line break left inside the value.
        if (i + 1 < value.size() && (value.at(i + 1) == '\r' || value.at(i + 1) == '\n')) {
            ++i;
            if (value.at(i) == '\r' && i + 1 < value.size() && value.at(i + 1) == '\n')
                ++i;
            continue;
        }
        if (i + 2 < value.size()) {
            bool ok = false;
            const int byte = value.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(byte));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

QString VCardReader::unescapeText(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out.append(c);
            continue;
        }
        const QChar n = value.at(++i);
        if (n == QLatin1Char('n') || n == QLatin1Char('N'))
            out.append(QLatin1Char('\n'));
        else
            out.append(n);
    }
    return out;
}

QStringList VCardReader::splitStructured(const QString& value, QChar separator)
{
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            current.append(c);
            current.append(value.at(++i));
        } else if (c == separator) {
            parts.append(unescapeText(current));
            current.clear();
        } else {
            current.append(c);
        }
    }
    parts.append(unescapeText(current));
    return parts;
}

QDate VCardReader::parseBirthday(const QString& text, bool* noYear)
{
    if (noYear)
        *noYear = false;
    QString value = text.trimmed();
    if (const qsizetype t = value.indexOf(QLatin1Char('T')); t > 0)
        value.truncate(t);
    static const QRegularExpression full(QStringLiteral("^(\\d{4})-?(\\d{2})-?(\\d{2})$"));
    static const QRegularExpression yearless(QStringLiteral("^--(\\d{2})-?(\\d{2})$"));
    if (const auto m = full.match(value); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (const auto m = yearless.match(value); m.hasMatch()) {
        if (noYear)
            *noYear = QDate(2000, m.captured(1).toInt(), m.captured(2).toInt()).isValid();
        return {};
    }
    return {};
}

QList<VCardContact> VCardReader::contactsFromData(const QByteArray& data, bool* truncated)
{
    if (truncated)
        *truncated = false;
    QList<VCardContact> contacts;
    // Physical lines, either line end.
    QList<QByteArray> physical;
    {
        qsizetype start = 0;
        for (qsizetype i = 0; i <= data.size(); ++i) {
            if (i == data.size() || data.at(i) == '\n' || data.at(i) == '\r') {
                if (i < data.size() || start < i)
                    physical.append(data.mid(start, i - start));
                if (i < data.size() && data.at(i) == '\r' && i + 1 < data.size() && data.at(i + 1) == '\n')
                    ++i;
                start = i + 1;
            }
        }
    }
    bool inCard = false;
    VCardContact card;
    bool hasName = false;
    for (qsizetype i = 0; i < physical.size(); ++i) {
        QByteArray line = physical.at(i);
        bool tooLong = false;
        // Folded continuation lines start with a blank.
        while (i + 1 < physical.size() && !physical.at(i + 1).isEmpty()
               && (physical.at(i + 1).at(0) == ' ' || physical.at(i + 1).at(0) == '\t')) {
            if (line.size() < MaximumLineLength)
                line += physical.at(i + 1).mid(1);
            else
                tooLong = true;
            ++i;
        }
        if (line.trimmed().isEmpty())
            continue;
        Property property;
        if (!parseProperty(line, &property))
            continue;
        // Quoted-printable values continue after a trailing "=" on the next line.
        if (isQuotedPrintable(property)) {
            while (property.rawValue.endsWith('=') && i + 1 < physical.size()) {
                if (property.rawValue.size() >= MaximumLineLength) {
                    tooLong = true;
                    break;
                }
                property.rawValue.chop(1);
                property.rawValue += physical.at(++i);
            }
        }
        if (line.size() > MaximumLineLength)
            tooLong = true;
        if (property.name == "BEGIN" && property.rawValue.trimmed().compare("VCARD", Qt::CaseInsensitive) == 0) {
            inCard = true;
            card = VCardContact();
            hasName = false;
            continue;
        }
        if (!inCard)
            continue;
        if (property.name == "END") {
            inCard = false;
            if (hasName) {
                if (contacts.size() >= MaximumCards) {
                    if (truncated)
                        *truncated = true;
                    return contacts;
                }
                contacts.append(card);
            }
            continue;
        }
        if (tooLong)
            continue;
        if (property.name == "N") {
            const QStringList parts = splitStructured(propertyText(property));
            const QString family = parts.value(0).trimmed();
            const QString given = parts.value(1).trimmed();
            card.lastName = family.isEmpty() ? QString() : family;
            card.firstName = given.isEmpty() ? QString() : given;
            hasName = !family.isEmpty() || !given.isEmpty();
        } else if (property.name == "ORG") {
            card.organization = splitStructured(propertyText(property)).value(0);
        } else if (property.name == "BDAY") {
            card.birthday = parseBirthday(unescapeText(propertyText(property)), &card.birthdayHasNoYear);
        }
    }
    return contacts;
}

bool VCardReader::readFile(const QString& path, QList<VCardContact>* contacts, QString* errorText, bool* truncated)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    if (file.size() > MaximumFileSize) {
        if (errorText)
            *errorText = StringTables::localizedString(QStringLiteral("_AdressBookImportDialog_FileTooLarge"), QStringLiteral("Localizable"));
        return false;
    }
    const QByteArray data = file.read(MaximumFileSize + 1);
    if (data.size() > MaximumFileSize) {
        if (errorText)
            *errorText = StringTables::localizedString(QStringLiteral("_AdressBookImportDialog_FileTooLarge"), QStringLiteral("Localizable"));
        return false;
    }
    *contacts = contactsFromData(data, truncated);
    return true;
}
