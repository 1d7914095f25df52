/*
 * Checks how a percent argument becomes a fill fraction, in two stages: read_percent turns the
 * text into a double, and read_fill_fraction gives a hundredth of it as a float, capped at 1.
 * Tables of inputs pin both stages, with infinities, NaN and signed zero checked apart where a
 * plain comparison falls short. The last test repeats a few readings under a comma locale, which
 * it sets for the whole process and then puts back.
 */
#include "front_end/fill_fraction.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Stricter than ==, which takes 0.0F and -0.0F as equal.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FillFraction, ReadsTheGrammar) {
    struct Case {
        std::string percent;
        double value;
    };
    // An infinity or NaN needs a sign and capitals: "inf", "INF" and "+Infinity" all read as 0.
    // Text after a number is ignored, so "5ex" gives 5.
    const Case cases[] = {
        {"95", 95},
        {"  \t\n\v\f\r95", 95},
        {"+95", 95},
        {"-50", -50},
        {"5.", 5},
        {".5", 0.5},
        {"1e2", 100},
        {"1E+2", 100},
        {"25e-1", 2.5},
        {"95%", 95},
        {"1,5", 1},
        {"0x10", 0},
        {"5e", 5},
        {"5e+", 5},
        {"5ex", 5},
        {"", 0},
        {"word", 0},
        {".", 0},
        {"e5", 0},
        {"- 5", 0},
        {"+.e5", 0},
        {"1.2.3", 1.2},
        {"--5", 0},
        {"inf", 0},
        {"INF", 0},
        {"nan", 0},
        {"+inf", 0},
        {"+IN", 0},
        {"-NA", 0},
        {"+Infinity", 0},
        {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL},
        {"1e-400", 0},
        {"0.000000000000000000000000001e-300", 0},
        {"1" + std::string(400, '0'), HUGE_VAL},
        {"0." + std::string(400, '0') + "1e400", 0.1},
        {"1e99999999999999999999999", HUGE_VAL},
        {"4.9e-324", 4.9406564584124654e-324},
        {"1e-310", 1e-310},
        {"999999999999999", 999999999999999.0},  // the most digits read as a whole number
        {"9007199254740993", 9007199254740992.0},  // 2^53 + 1, rounded to even
        {"000000000000000000095", 95},
    };
    for (const Case& c : cases) EXPECT_EQ(read_percent(c.percent), c.value) << "'" << c.percent << "'";
    EXPECT_EQ(read_percent("+INF"), HUGE_VAL);
    EXPECT_EQ(read_percent("-INFINITY"), -HUGE_VAL);
    // NaN equals nothing, itself included, and -0 == 0 holds, so neither could be checked in the
    // table above.
    EXPECT_TRUE(std::isnan(read_percent("+NAN")));
    EXPECT_TRUE(std::isnan(read_percent("-NANx")));
    EXPECT_TRUE(std::signbit(read_percent("-0")));
}

TEST(FillFraction, HundredthInExtendedThenSingle) {
    struct Case {
        const char* percent;
        float fraction;
    };
    // Only the top is capped: "150" gives 1, but "-50" stays -0.5 and "-1e300" overflows a float
    // to minus infinity.
    const Case cases[] = {
        {"100", 1.0F},
        {"95", 0.949999988079071044921875F},
        {"50", 0.5F},
        {"0.5", 0.005F},
        {"150", 1.0F},
        {"1e9", 1.0F},
        {"+INF", 1.0F},
        {"100.0000001", 1.0F},
        {"0", 0.0F},
        {"word", 0.0F},
        {"", 0.0F},
        {"-50", -0.5F},
        {"-1e300", -std::numeric_limits<float>::infinity()},
        {"1e-43", 1.0e-45F},  // a subnormal single
        {"1e-50", 0.0F},
    };
    for (const Case& c : cases) EXPECT_TRUE(same_bits(read_fill_fraction(c.percent), c.fraction)) << c.percent;
    EXPECT_TRUE(std::isinf(read_fill_fraction("-INF")));
    EXPECT_TRUE(std::isnan(read_fill_fraction("+NAN")));
    EXPECT_TRUE(std::isnan(read_fill_fraction("-NAN")));
}

// The grammar's decimal point is a full stop whatever the locale: under one with a
// decimal comma (tests/front_end/comma_locale_test.sh makes one and names it) the
// numbers read the same, and a comma still ends the number.
TEST(FillFraction, TheLocalesDecimalPointIsNotRead) {
    const char* name = std::getenv("QUENDRIL_TEST_COMMA_LOCALE");
    if (name == nullptr) GTEST_SKIP() << "QUENDRIL_TEST_COMMA_LOCALE names no locale (comma_locale_test.sh sets it)";
    // Copied into a string, since the next setlocale call may overwrite the text returned here.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, name), nullptr) << name;
    // Under a locale with a full stop the checks below would prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(read_percent("95.5"), 95.5);
    EXPECT_EQ(read_percent("1,5"), 1);
    EXPECT_EQ(read_percent(".5e1"), 5);
    EXPECT_EQ(read_percent("0.1"), 0.1);
    // A reader that stopped at the full stop would see 12 and give 0.12.
    EXPECT_TRUE(same_bits(read_fill_fraction("12.5"), 0.125F));
    std::setlocale(LC_NUMERIC, before.c_str());
}

}  // namespace
