#include "panes/String_Additions.h"

#include "foundation/StringTables.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStringDecoder>
#include <QTextLayout>
#include <QTextOption>

#include <cctype>

namespace {

// Decodes "%XX" only where both X are hex digits; any other "%" stays as it is.
QByteArray strictPercentDecoding(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == '%' && i + 2 < text.size() && isxdigit(uchar(text.at(i + 1)))
            && isxdigit(uchar(text.at(i + 2)))) {
            out.append(char(QByteArray::fromHex(text.mid(i + 1, 2)).at(0)));
            i += 2;
        } else {
            out.append(text.at(i));
        }
    }
    return out;
}

} // namespace

void StringAdditions::drawWithEmbossEffectInRect(QPainter* painter, const QString& string, const QRectF& rect,
                                                 const QFont& andFont, float embossStrength)
{
    if (!painter || string.isEmpty())
        return;
    const QFontMetricsF metrics(andFont);
    const QString shown = metrics.elidedText(string, Qt::ElideRight, rect.width());
    painter->save();
    painter->setFont(andFont);
    QColor white = Qt::white;
    white.setAlphaF(std::clamp(embossStrength, 0.0f, 1.0f));
    painter->setPen(white);
    painter->drawText(rect, Qt::AlignCenter, shown);
    painter->setPen(Qt::black);
    painter->drawText(rect.translated(0, 1), Qt::AlignCenter, shown);
    painter->restore();
}

bool StringAdditions::conformsWithCharacterSet(const QString& string, const std::function<bool(QChar)>& characterSet)
{
    if (!characterSet)
        return string.isEmpty();
    for (const QChar c : string)
        if (!characterSet(c))
            return false;
    return true;
}

float StringAdditions::heightOfStringWhenDrawingWithWidth(const QString& string, float width, const QFont& withAttributes)
{
    const QFontMetricsF metrics(withAttributes);
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 100000), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                               string);
    return float(bounds.height());
}

float StringAdditions::widthOfStringWithAttributes(const QString& string, const QFont& attributes)
{
    return float(QFontMetricsF(attributes).horizontalAdvance(string)) + 1.0f;
}

QString StringAdditions::localizedStringFromEventsStringTable(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("EventStrings"));
}

QString StringAdditions::stringByReplacingCharactersNotAllowedInURLQueryString(const QString& string)
{
    // Decode the escapes only when the whole text decodes as UTF-8; otherwise keep it as typed.
    QString decoded = string;
    if (string.contains(QLatin1Char('%'))) {
        const QByteArray bytes = strictPercentDecoding(string.toUtf8());
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString candidate = decoder.decode(bytes);
        if (!decoder.hasError())
            decoded = candidate;
    }
    QString result;
    result.reserve(decoded.size() + 8);
    for (const QChar c : std::as_const(decoded)) {
        switch (c.unicode()) {
        case '%': result += QLatin1String("%25"); break;
        case '/': result += QLatin1String("%2f"); break;
        case '&': result += QLatin1String("%26"); break;
        case '?': result += QLatin1String("%3f"); break;
        case '#': result += QLatin1String("%23"); break;
        case '+': result += QLatin1String("%2b"); break;
        default: result += c;
        }
    }
    return result;
}
