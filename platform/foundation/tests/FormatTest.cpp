/*
 * Checks Format::stringWithFormat, which fills printf conversions as well as %@ for an object and
 * positions such as %2$@. A table covers the form that takes a list of arguments; one more test
 * passes them directly and expects the same kind of result.
 */
#include "foundation/Format.h"

#include <TestSupport.h>
#include <gtest/gtest.h>

namespace {

// The arguments are variants and so carry their own types. Both strings are read as UTF-8.
struct FormatCase
{
    const char* name;
    const char* format;
    QVariantList args;
    const char* expected;
};

class FormatTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTable, FormatsLikeThePlatform)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(Format::stringWithFormat(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected));
}

// Some rows sit on an edge: 2.25 lies exactly between two results and goes to the even 2.2, 1 <<
// 40 needs more than 32 bits, a missing argument prints "(null)", and an unknown or unfinished
// conversion stays as written.
const FormatCase kCases[] = {
    {"object", "Hello %@!", {QStringLiteral("World")}, "Hello World!"},
    {"positional_swapped", "%2$@ %1$@", {QStringLiteral("a"), QStringLiteral("b")}, "b a"},
    {"positional_mixed_types", "%2$d of %1$@", {QStringLiteral("x"), 3}, "3 of x"},
    {"int_d", "%d", {-42}, "-42"},
    {"int_i", "%i", {7}, "7"},
    {"unsigned_u", "%u", {4000000000u}, "4000000000"},
    {"long_ld", "%ld", {qint64(1) << 40}, "1099511627776"},
    {"longlong_lld", "%lld", {qint64(-5)}, "-5"},
    {"quad_qu", "%qu", {quint64(18446744073709551615ull)}, "18446744073709551615"},
    {"float_f", "%f", {1.5}, "1.500000"},
    {"float_precision", "%.1f", {2.25}, "2.2"},
    {"float_precision_2", "%.2f%%", {99.5}, "99.50%"},
    {"zero_padded", "%02d:%02d", {7, 5}, "07:05"},
    {"width_right", "[%5d]", {42}, "[   42]"},
    {"width_left", "[%-4d]", {42}, "[42  ]"},
    {"percent", "100%%", {}, "100%"},
    {"number_as_object", "%@", {3.0}, "3"},
    {"fraction_as_object", "%@", {2.5}, "2.5"},
    {"missing_argument", "a%@b", {}, "a(null)b"},
    {"unknown_conversion_kept", "%k", {}, "%k"},
    {"trailing_percent", "50%", {}, "50%"},
    {"utf8_text", "Größe %@", {QStringLiteral("ä")}, "Größe ä"},
    {"hex", "%x/%X", {255, 255}, "ff/FF"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FormatTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Format, VariadicHelperMatchesList)
{
    EXPECT_EQ(Format::stringWithFormat(QStringLiteral("%@ has %d"), QStringLiteral("Ann"), 3),
              QStringLiteral("Ann has 3"));
}

} // namespace
