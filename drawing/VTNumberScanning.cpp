/*
 * Pulls numbers out of stored text with std::from_chars through one shared reader, which signals
 * success by returning a position past its start.
 */
#include "VTNumberScanning.h"

#include <QByteArray>

#include <charconv>
#include <cmath>

namespace {

// Reads one number at `begin` ('+' allowed, unlike from_chars); returns the end, or begin when none.
const char* readNumber(const char* begin, const char* end, double& value)
{
    const char* start = begin;
    if (start < end && *start == '+')
        ++start;
    // This check keeps the words "inf" and "nan" from being read as numbers; "-inf" passes it and
    // becomes 0 at the isfinite test below.
    if (start == end || !(*start == '-' || *start == '.' || (*start >= '0' && *start <= '9')))
        return begin;
    double parsed = 0;
    const auto result = std::from_chars(start, end, parsed, std::chars_format::general);
    // The characters are consumed although the value does not fit a double, so "1e999, 5" gives 0
    // and 5 and later numbers keep their places in the list.
    if (result.ec == std::errc::result_out_of_range) {
        value = 0;
        return result.ptr;
    }
    if (result.ec != std::errc() || result.ptr == start)
        return begin;
    value = std::isfinite(parsed) ? parsed : 0.0;
    return result.ptr;
}

} // namespace

namespace VTNumberScanning {

double leadingNumber(QStringView text)
{
    const QByteArray latin = text.trimmed().toLatin1();
    double value = 0;
    readNumber(latin.constData(), latin.constData() + latin.size(), value);
    return value;
}

QList<double> numbersInText(QStringView text)
{
    const QByteArray latin = text.toLatin1();
    const char* p = latin.constData();
    const char* end = p + latin.size();
    QList<double> numbers;
    while (p < end) {
        double value = 0;
        const char* next = readNumber(p, end, value);
        if (next == p) {
            ++p;
            continue;
        }
        numbers.append(value);
        p = next;
    }
    return numbers;
}

} // namespace VTNumberScanning
