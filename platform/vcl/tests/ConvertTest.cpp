/*
 * Checks the conversions between text and numbers, which read a process-wide decimal separator.
 * StrToInt is run over a table of rows: each row either gives its value or must throw ConvertError
 * with a message that quotes the text. StrToFloat, FloatToStr and FormatFloat are then checked
 * under a separator set through a scoped guard.
 */
#include "platform/vcl/Convert.h"
#include "platform/vcl/Errors.h"

#include "testing/RowName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace platform::vcl;

namespace {

// Puts back the separator it found even when an expectation fails, so no test leaves the shared
// setting changed for the next.
class SeparatorGuard {
public:
    explicit SeparatorGuard(char sep) : m_old(decimalSeparator()) { setDecimalSeparator(sep); }
    ~SeparatorGuard() { setDecimalSeparator(m_old); }

private:
    char m_old;
};

struct IntCase {
    const char* name;
    const char* text;
    bool ok;
    std::int32_t value;
};

// Leading blanks pass but a trailing one fails, and 2147483647 converts while 2147483648 is
// rejected rather than wrapped.
const IntCase kIntCases[] = {
    {"plain", "42", true, 42},
    {"leadingBlanks", "  7", true, 7},
    {"negative", "-12", true, -12},
    {"plus", "+5", true, 5},
    {"hexDollar", "$1F", true, 31},
    {"hex0x", "0x10", true, 16},
    {"max", "2147483647", true, 2147483647},
    {"min", "-2147483648", true, std::numeric_limits<std::int32_t>::min()},
    {"overflow", "2147483648", false, 0},
    {"empty", "", false, 0},
    {"word", "\xd1\x81", false, 0},
    {"trailingBlank", "5 ", false, 0},
    {"doubleSign", "--5", false, 0},
    {"real", "1.5", false, 0},
};

class StrToIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(StrToIntTest, ConvertsOrNamesTheText) {
    const IntCase& c = GetParam();
    if (c.ok) {
        EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
        try {
            StrToInt(c.text);
            FAIL() << "no error";
        } catch (const ConvertError& e) {
            // The text goes into the message unchanged between single quotes, e.g. "5 " gives '5 '
            // is not a valid integer value.
            EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' is not a valid integer value");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StrToIntTest, ::testing::ValuesIn(kIntCases), testing_support::RowName());

TEST(StrToFloat, FollowsTheDecimalSeparator) {
    {
        SeparatorGuard g(',');
        EXPECT_DOUBLE_EQ(StrToFloat("2,5"), 2.5);
        // Blanks on both sides are accepted and the exponent applies: -1,25 × 10² = -125.
        EXPECT_DOUBLE_EQ(StrToFloat(" -1,25E2 "), -125.0);
        EXPECT_THROW(StrToFloat("2.5"), ConvertError);
    }
    // Set only after the inner guard has put the old separator back, so this guard restores that
    // one.
    SeparatorGuard g('.');
    EXPECT_DOUBLE_EQ(StrToFloat("10"), 10.0);
    EXPECT_DOUBLE_EQ(StrToFloat(".5"), 0.5);
    for (const char* bad : {"", " ", "1e", "e5", "1.2.3", "abc", "1e999"}) {
        try {
            StrToFloat(bad);
            ADD_FAILURE() << bad;
        } catch (const ConvertError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + std::string(bad) + "' is not a valid floating point value");
        }
    }
}

TEST(FloatToStr, GeneralFormWithTheSeparator) {
    SeparatorGuard g(',');
    EXPECT_EQ(FloatToStr(10), "10");
    EXPECT_EQ(FloatToStr(2.5), "2,5");
    // The general form keeps 15 significant digits, a 3 followed by fourteen more threes, and
    // 0.99999999999999989 below rounds up to 1 for the same reason.
    EXPECT_EQ(FloatToStr(10.0 / 3.0), "3,33333333333333");
    EXPECT_EQ(FloatToStr(0.00001), "0,00001");
    // Below 0.00001 the output switches to exponent form.
    EXPECT_EQ(FloatToStr(0.000001), "1E-6");
    EXPECT_EQ(FloatToStr(1.5e20), "1,5E20");
    EXPECT_EQ(FloatToStr(-0.625), "-0,625");
    EXPECT_EQ(FloatToStr(0.99999999999999989), "1");
}

TEST(FormatFloat, FixedPatterns) {
    SeparatorGuard g('.');
    EXPECT_EQ(FormatFloat("0.00", 3.14159), "3.14");
    EXPECT_EQ(FormatFloat("0.##", 2.5), "2.5");
    // A half rounds up: 2.5 gives 3, and 1234567.25 gives 1,234,567.3, with ',' in the pattern
    // grouping thousands.
    EXPECT_EQ(FormatFloat("0", 2.5), "3");
    EXPECT_EQ(FormatFloat("#,##0.0", 1234567.25), "1,234,567.3");
    // A negative value that rounds to zero loses its minus sign.
    EXPECT_EQ(FormatFloat("0.00", -0.001), "0.00");
    EXPECT_EQ(FormatFloat("0.000", -1.5), "-1.500");
}

} // namespace
