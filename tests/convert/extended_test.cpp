#include "convert/extended.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

constexpr bool NATIVE_64_BIT = std::numeric_limits<long double>::digits == 64;

long double to_native(const Extended& a) {
    const long double magnitude = std::ldexp(static_cast<long double>(a.significand), a.exponent);
    return a.negative ? -magnitude : magnitude;
}

// The ten bytes of the x86 extended format: its whole value, sign of zero included.
bool same_bits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Extended, ExactConversionsKeepEveryBit) {
    for (double v : {1.0, -1.0, 0.1, 1e-310, -4.9e-324, 1.7976931348623157e308, 1024.0, -0.0}) {
        const Extended e = extended_from_double(v);
        EXPECT_TRUE(same_bits(extended_to_double(e), v)) << v;
    }
    for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-32768}, int64_t{98302}, INT64_MAX, INT64_MIN}) {
        const Extended e = extended_from_int(v);
        EXPECT_EQ(std::ldexp(static_cast<long double>(e.significand), e.exponent) * (e.negative ? -1 : 1),
                  static_cast<long double>(v));
    }
}

TEST(Extended, RoundsTiesToEvenAndKnownQuotients) {
    // At 2^64 the last place is 2: odd offsets are ties, each going to the even significand.
    const Extended two_64 = extended_scale(extended_from_int(1), 64);
    const std::pair<int64_t, uint64_t> ties[] = {{1, 0}, {3, 2}, {5, 2}, {7, 4}, {-1, UINT64_MAX}};
    for (const auto& [offset, significand_above_2_63] : ties) {
        const Extended sum = extended_add(two_64, extended_from_int(offset));
        const uint64_t expected = offset < 0 ? significand_above_2_63 : (uint64_t{1} << 63) + significand_above_2_63;
        EXPECT_EQ(sum.significand, expected) << offset;
    }
    const Extended one_third = extended_divide(1, 3);
    EXPECT_EQ(one_third.significand, 0xAAAAAAAAAAAAAAABULL);
    EXPECT_EQ(one_third.exponent, -65);
    // The hundredth used for the fill fraction: nearest extended value to 0.01.
    const Extended hundredth = extended_divide(1, 100);
    EXPECT_EQ(hundredth.significand, 0xA3D70A3D70A3D70AULL);
    EXPECT_EQ(hundredth.exponent, -70);
}

TEST(Extended, SingleRoundingCoversSubnormalsAndOverflow) {
    struct Case {
        double value;
        float expected;
    };
    const Case cases[] = {
        {1.401298464324817e-45, 1.401298464324817e-45F},   // smallest subnormal
        {0.7006492321624085e-45, 0.0F},                    // half of it: ties to even, zero
        {0.7006492321624087e-45, 1.401298464324817e-45F},  // just above half
        {3.4028235677973366e38, std::numeric_limits<float>::infinity()},
        {3.4028234663852886e38, 3.4028234663852886e38F},
        {-1e39, -std::numeric_limits<float>::infinity()},
        {1.1754942106924411e-38, 1.1754942106924411e-38F},  // largest subnormal
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(same_bits(extended_to_float(extended_from_double(c.value)), c.expected)) << c.value;
    }
}

// Random operands over the ranges the placement and the fill fraction meet,
// every step compared bit for bit with the native 64-bit-significand long double.
TEST(Extended, MatchesNativeExtendedOnAMillionOperandSets) {
    if (!NATIVE_64_BIT) GTEST_SKIP() << "long double here has no 64-bit significand; nothing to compare with";
    std::mt19937_64 random(20261222);
    std::uniform_int_distribution<int32_t> distance(-(1 << 18), 1 << 18);
    std::uniform_int_distribution<int32_t> divisor(1, 65536);
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_real_distribution<float> unit(0.0F, 1.0F);
    std::uniform_int_distribution<uint32_t> bits;
    const Extended hundredth = extended_divide(1, 100);
    const long double native_hundredth = 1.0L / 100.0L;
    long mismatches = 0;
    for (int i = 0; i < 1'000'000 && mismatches < 10; ++i) {
        const int32_t t = distance(random);
        const int32_t dl = divisor(random) * (kind(random) == 0 ? -1 : 1);
        const int32_t ds = divisor(random);
        float f = 0.0F;
        switch (kind(random)) {
            case 0:
                f = unit(random);
                break;
            case 1:
                f = -unit(random);
                break;
            case 2: {
                uint32_t b = bits(random) & 0x807FFFFFU;  // subnormals and zeros of both signs
                std::memcpy(&f, &b, sizeof f);
                break;
            }
            case 3:
                f = std::ldexp(unit(random), -int(bits(random) % 140));
                break;
            case 4:
                f = 1.0F;
                break;
            default:
                f = std::round(unit(random) * 100.0F) / 100.0F;
                break;
        }
        const Extended ef = extended_from_float(f);

        const Extended q = extended_multiply(extended_scale(extended_divide(t, dl), 10), ef);
        long double nq = static_cast<long double>(t) / dl;
        nq = nq * 1024;
        nq = nq * f;
        const double scaled = extended_to_double(q);
        const Extended long_centre =
            extended_scale(extended_scale(extended_subtract(extended_from_int(1), ef), 10), -1);
        const long double n_long_centre = (1.0L - f) * 1024 * 0.5L;
        const Extended span = extended_multiply(extended_scale(extended_divide(ds, dl), 10), ef);
        long double n_span = static_cast<long double>(ds) / dl;
        n_span = n_span * 1024 * f;
        const Extended short_centre = extended_scale(extended_subtract(extended_from_int(1024), span), -1);
        const long double n_short_centre = (1024.0L - n_span) * 0.5L;
        const Extended sum = extended_add(short_centre, extended_from_double(scaled));
        const long double n_sum = n_short_centre + static_cast<long double>(static_cast<double>(nq));
        const Extended sum2 = extended_add(long_centre, extended_from_double(scaled));
        const long double n_sum2 = n_long_centre + static_cast<long double>(static_cast<double>(nq));

        // A double drawn from the whole range, as a percent: the fill fraction's product.
        uint64_t raw = (uint64_t{bits(random)} << 32) | bits(random);
        double percent = 0;
        std::memcpy(&percent, &raw, sizeof percent);
        if (!std::isfinite(percent)) percent = 1.0;
        const float fraction = extended_to_float(extended_multiply(extended_from_double(percent), hundredth));
        const auto n_fraction = static_cast<float>(static_cast<long double>(percent) * native_hundredth);

        const bool ok =
            same_bits(to_native(q), nq) && same_bits(scaled, static_cast<double>(nq)) &&
            same_bits(to_native(long_centre), n_long_centre) && same_bits(to_native(short_centre), n_short_centre) &&
            same_bits(to_native(sum), n_sum) && same_bits(to_native(sum2), n_sum2) &&
            same_bits(extended_to_double(sum), static_cast<double>(n_sum)) && same_bits(fraction, n_fraction);
        if (!ok) {
            ++mismatches;
            ADD_FAILURE() << "t=" << t << " dl=" << dl << " ds=" << ds << " f=" << f << " percent=" << percent;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Sums, differences and products of arbitrary extended values, exponents far apart
// and close together, against the native format.
TEST(Extended, ArbitraryOperandsMatchNative) {
    if (!NATIVE_64_BIT) GTEST_SKIP() << "long double here has no 64-bit significand; nothing to compare with";
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int32_t> exponent(-200, 100);
    std::uniform_int_distribution<int> near(0, 3);
    long mismatches = 0;
    for (int i = 0; i < 1'000'000 && mismatches < 10; ++i) {
        Extended a{(random() & 1) != 0, exponent(random), random() | (uint64_t{1} << 63)};
        Extended b{(random() & 1) != 0, exponent(random), random() | (uint64_t{1} << 63)};
        if (near(random) == 0) b.exponent = a.exponent + near(random) - 1;
        if (near(random) == 0) b.significand = a.significand ^ (random() & 0xFF);
        const long double na = to_native(a);
        const long double nb = to_native(b);
        const bool ok = same_bits(to_native(extended_add(a, b)), na + nb) &&
                        same_bits(to_native(extended_subtract(a, b)), na - nb) &&
                        same_bits(to_native(extended_multiply(a, b)), na * nb) &&
                        same_bits(extended_to_double(a), static_cast<double>(na)) &&
                        same_bits(extended_to_float(a), static_cast<float>(na));
        if (!ok) {
            ++mismatches;
            ADD_FAILURE() << "case " << i;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
