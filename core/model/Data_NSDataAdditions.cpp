#include "model/Data_NSDataAdditions.h"

namespace NSDataAdditions {

namespace {

const char encodingTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int decodedValue(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

QByteArray dataWithBase64EncodedString(const QString& string)
{
    return initWithBase64EncodedString(string);
}

QByteArray initWithBase64EncodedString(const QString& string)
{
    QByteArray result;
    for (QChar c : string) {
        if (c.unicode() > 0x7f)
            return {};
    }
    const QByteArray ascii = string.toLatin1();
    result.reserve(ascii.size() / 4 * 3);

    int values[4] = {0, 0, 0, 0};
    int collected = 0;
    for (char c : ascii) {
        if (c == '=') {
            // A lone value before "=" is no valid Base64; its low bits are taken as zero.
            if (collected == 1 || collected == 2)
                result.append(char((values[0] << 2) | (values[1] >> 4)));
            if (collected == 3) {
                result.append(char((values[0] << 2) | (values[1] >> 4)));
                result.append(char(((values[1] & 0x0f) << 4) | (values[2] >> 2)));
            }
            return result;
        }
        const int value = decodedValue(c);
        if (value < 0)
            continue;
        values[collected++] = value;
        if (collected == 4) {
            result.append(char((values[0] << 2) | (values[1] >> 4)));
            result.append(char(((values[1] & 0x0f) << 4) | (values[2] >> 2)));
            result.append(char(((values[2] & 0x03) << 6) | values[3]));
            collected = 0;
            values[1] = 0;
        }
    }
    return result;
}

QString base64Encoding(const QByteArray& data)
{
    return base64EncodingWithLineLength(data, 0);
}

QString base64EncodingWithLineLength(const QByteArray& data, unsigned lineLength)
{
    QString result;
    result.reserve((data.size() + 2) / 3 * 4 + (lineLength ? data.size() / qMax(1u, lineLength) + 1 : 0));
    unsigned lineCounter = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    for (qsizetype i = 0; i < data.size(); i += 3) {
        const qsizetype remaining = data.size() - i;
        const unsigned b0 = bytes[i];
        const unsigned b1 = remaining > 1 ? bytes[i + 1] : 0;
        const unsigned b2 = remaining > 2 ? bytes[i + 2] : 0;
        result.append(QLatin1Char(encodingTable[b0 >> 2]));
        result.append(QLatin1Char(encodingTable[((b0 & 0x03) << 4) | (b1 >> 4)]));
        result.append(remaining > 1 ? QLatin1Char(encodingTable[((b1 & 0x0f) << 2) | (b2 >> 6)]) : QLatin1Char('='));
        result.append(remaining > 2 ? QLatin1Char(encodingTable[b2 & 0x3f]) : QLatin1Char('='));
        lineCounter += 4;
        if (lineLength != 0 && lineCounter >= lineLength) {
            result.append(QLatin1Char('\n'));
            lineCounter = 0;
        }
    }
    return result;
}

} // namespace NSDataAdditions
