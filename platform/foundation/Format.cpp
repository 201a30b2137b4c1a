/*
 * Expands printf-style formats with values from a list of QVariants. stringWithFormat walks the
 * format once, copies plain text and reads each conversion into a Spec, part by part in the order
 * printf sets. Text goes through describe and pad, characters through pad alone, and numbers
 * through formatNumber, which leaves flags and width to snprintf. Inserted text is not scanned
 * again, so a '%' in an argument stays one. An absent argument acts as an invalid QVariant:
 * "(null)" for %@, 0 for %d.
 */
#include "Format.h"

#include <QDateTime>

#include <cstdio>

namespace {

struct Spec
{
    // Counted from 0, although formats count from 1. Here and in width and precision, -1 means not
    // given.
    int position = -1;
    QString flags;
    int width = -1;
    int precision = -1;
    QChar conversion;
};

QString describe(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("(null)");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits show 0.1 as "0.1"; seventeen would show 0.10000000000000001.
        return QString::number(value.toDouble(), 'g', 17 - 2);
    case QMetaType::QDateTime:
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    case QMetaType::QVariantList: {
        QStringList parts;
        // Elements follow the same rules, so an inner list gets its own parentheses, as in "(1,
        // (2, 3))".
        for (const QVariant& v : value.toList())
            parts << describe(v);
        return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    default:
        return value.toString();
    }
}

QString pad(QString text, const Spec& spec, bool numeric)
{
    // The width is a minimum: longer text is not cut, and a zero or negative width adds nothing.
    if (spec.width <= 0 || text.size() >= spec.width)
        return text;
    const int missing = spec.width - int(text.size());
    if (spec.flags.contains(QLatin1Char('-')))
        return text + QString(missing, QLatin1Char(' '));
    if (numeric && spec.flags.contains(QLatin1Char('0')) && spec.precision < 0) {
        int signLength = (!text.isEmpty() && (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+')
                                              || text[0] == QLatin1Char(' ')))
                             ? 1 : 0;
        return text.left(signLength) + QString(missing, QLatin1Char('0')) + text.mid(signLength);
    }
    return QString(missing, QLatin1Char(' ')) + text;
}

QString formatNumber(const Spec& spec, const QVariant& value)
{
    const char conv = spec.conversion.toLatin1();
    // Rebuilds a C format from the Spec with a length modifier of its own, as the one in the
    // source was skipped: "%-8.3hd" becomes "%-8.3lld".
    QByteArray cfmt = "%";
    for (QChar f : spec.flags)
        cfmt += f.toLatin1();
    if (spec.width >= 0)
        cfmt += QByteArray::number(spec.width);
    if (spec.precision >= 0)
        cfmt += '.' + QByteArray::number(spec.precision);
    // snprintf stops at 511 characters and the terminator, so a longer result is cut there.
    char buffer[512];
    switch (conv) {
    case 'd':
    case 'i': {
        cfmt += "lld";
        // A double is cut toward zero: 2.7 gives 2 and -2.7 gives -2.
        const long long v = value.typeId() == QMetaType::Double ? static_cast<long long>(value.toDouble())
                                                                : value.toLongLong();
        std::snprintf(buffer, sizeof buffer, cfmt.constData(), v);
        break;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
        cfmt += "ll";
        cfmt += conv;
        // The "ll" in the format has to match the 64-bit value passed here.
        std::snprintf(buffer, sizeof buffer, cfmt.constData(), value.toULongLong());
        break;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
        cfmt += conv;
        std::snprintf(buffer, sizeof buffer, cfmt.constData(), value.toDouble());
        break;
    }
    default:
        return {};
    }
    return QString::fromLatin1(buffer);
}

} // namespace

namespace Format {

QString stringWithFormat(const QString& format, const QVariantList& arguments)
{
    QString out;
    out.reserve(format.size() + 16 * arguments.size());
    int nextArgument = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        if (j < n && format[j] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = j;
            continue;
        }
        Spec spec;
        // Positional argument: digits followed by '$'.
        qsizetype k = j;
        // Looks ahead without moving `j`, because the digits may be flags and width instead: in
        // "%05d" no '$' follows, and they are read again below as flag 0 and width 5.
        while (k < n && format[k].isDigit())
            ++k;
        if (k > j && k < n && format[k] == QLatin1Char('$')) {
            spec.position = format.mid(j, k - j).toInt() - 1;
            j = k + 1;
        }
        while (j < n && QStringLiteral("-+ 0#'").contains(format[j]))
            spec.flags += format[j++];
        // The grouping flag is accepted but has no effect.
        spec.flags.remove(QLatin1Char('\''));
        if (j < n && format[j] == QLatin1Char('*')) {
            // The width is taken from the list before the value: "%*d" with 5 and 42 gives 42
            // padded to five places. A negative one counts as no width.
            spec.width = arguments.value(nextArgument++).toInt();
            ++j;
        } else {
            qsizetype w = j;
            while (j < n && format[j].isDigit())
                ++j;
            if (j > w)
                spec.width = format.mid(w, j - w).toInt();
        }
        if (j < n && format[j] == QLatin1Char('.')) {
            ++j;
            qsizetype p = j;
            while (j < n && format[j].isDigit())
                ++j;
            // A dot without digits means precision 0, as in C.
            spec.precision = j > p ? format.mid(p, j - p).toInt() : 0;
        }
        // Length modifiers carry no meaning here: every integer is 64-bit inside a QVariant.
        while (j < n && QStringLiteral("hlqLzjt").contains(format[j]))
            ++j;
        // The format ended inside a conversion, so its text is kept: "50%" stays "50%".
        if (j >= n) {
            out += format.mid(i);
            break;
        }
        spec.conversion = format[j];
        const QChar conv = spec.conversion;
        if (!QStringLiteral("@dDiuUxXoOfFeEgGcCsS").contains(conv)) {
            // Not a conversion we know: keep the text as it stands.
            out += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        // A positional argument does not advance the counter, so "%2$@ %@" shows the second
        // argument and then the first.
        const int index = spec.position >= 0 ? spec.position : nextArgument++;
        const QVariant arg = arguments.value(index);
        QString piece;
        if (conv == QLatin1Char('@') || conv == QLatin1Char('s') || conv == QLatin1Char('S')) {
            piece = describe(arg);
            // Precision shortens %s before padding, so "%5.3s" of "abcdef" is two spaces and
            // "abc". %@ ignores it.
            if (spec.precision >= 0 && conv != QLatin1Char('@'))
                piece.truncate(spec.precision);
            piece = pad(piece, spec, false);
        } else if (conv == QLatin1Char('c') || conv == QLatin1Char('C')) {
            piece = pad(arg.typeId() == QMetaType::QString ? arg.toString().left(1) : QString(QChar(arg.toUInt())),
                        spec, false);
        } else {
            Spec s = spec;
            // The capitals are older spellings for long integers; with every integer passed as 64
            // bits they equal the small letters.
            if (conv == QLatin1Char('D'))
                s.conversion = QLatin1Char('d');
            else if (conv == QLatin1Char('U'))
                s.conversion = QLatin1Char('u');
            else if (conv == QLatin1Char('O'))
                s.conversion = QLatin1Char('o');
            piece = formatNumber(s, arg);
        }
        out += piece;
        i = j;
    }
    return out;
}

} // namespace Format
