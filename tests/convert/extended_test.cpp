#include "convert/extended.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "convert/fill_placement.h"
#include "front_end/fill_fraction.h"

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

// The placement's steps in the native 64-bit-significand long double, written out
// from the formula, for one coordinate at distance t on an axis of the extent: the
// reference the production steps are compared with.
int16_t native_coordinate(const Extent& e, bool wide, float f, bool x_axis, int32_t t) {
    const int32_t range_x = int32_t{e.max_x} - e.min_x;
    const int32_t range_y = int32_t{e.max_y} - e.min_y;
    const int32_t dl = (wide ? range_x : range_y) + 1;
    const int32_t ds = (wide ? range_y : range_x) + 1;
    if (dl == 0 || !std::isfinite(f)) return 0;
    long double scaled = static_cast<long double>(t) / dl;
    scaled = scaled * 1024;
    scaled = scaled * f;
    long double centre = 0;
    if (x_axis == wide) {
        centre = (1.0L - f) * 1024 * 0.5L;
    } else {
        long double span = static_cast<long double>(ds) / dl;
        span = span * 1024 * f;
        centre = (1024.0L - span) * 0.5L;
    }
    const auto value = static_cast<double>(centre + static_cast<long double>(static_cast<double>(scaled)));
    if (!(value >= -0x1p63 && value < 0x1p63)) return 0;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(value)));
}

// Extents of every shape, ranges negative too, distances beyond the 16-bit ones and
// fill fractions of every kind: the production placement (plan_placement and the
// exact steps) against the native reference, and the production fill fraction of a
// random double's text against the native product, on a million sets.
TEST(Extended, PlacementMatchesNativeExtendedOnAMillionOperandSets) {
    if (!NATIVE_64_BIT) GTEST_SKIP() << "long double here has no 64-bit significand; nothing to compare with";
    std::mt19937_64 random(20261222);
    std::uniform_int_distribution<int32_t> distance(-(1 << 18), 1 << 18);
    std::uniform_int_distribution<int32_t> range(0, 65535);
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_real_distribution<float> unit(0.0F, 1.0F);
    std::uniform_int_distribution<uint32_t> bits;
    long mismatches = 0;
    for (int i = 0; i < 1'000'000 && mismatches < 10; ++i) {
        // Ranges of both signs (negative ones come from numbers beyond 16 bits), each
        // axis anchored where its range fits the 16-bit bounds.
        int32_t range_x = range(random);
        int32_t range_y = range(random);
        if (kind(random) == 0) range_x = -range_x;
        if (kind(random) == 0) range_y = -range_y;
        Extent e;
        e.min_x = static_cast<int16_t>(range_x >= 0 ? -32768 : 32767);
        e.max_x = static_cast<int16_t>(e.min_x + range_x);
        e.min_y = static_cast<int16_t>(range_y >= 0 ? -32768 : 32767);
        e.max_y = static_cast<int16_t>(e.min_y + range_y);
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
        const bool wide = is_wide(e);
        const Placement p = plan_placement(e, wide, f);
        const int32_t t = distance(random);
        const int16_t x = map_coordinate_exactly(p, p.centre_x, t);
        const int16_t y = map_coordinate_exactly(p, p.centre_y, t);

        // A double drawn from the whole range, as the text of a percent.
        uint64_t raw = (uint64_t{bits(random)} << 32) | bits(random);
        double percent = 0;
        std::memcpy(&percent, &raw, sizeof percent);
        if (!std::isfinite(percent)) percent = 1.0;
        char text[64];
        *std::to_chars(text, text + sizeof text - 1, percent).ptr = '\0';
        const float fraction = read_fill_fraction(text);
        float n_fraction = static_cast<float>(static_cast<long double>(percent) * (1.0L / 100.0L));
        if (n_fraction > 1.0F) n_fraction = 1.0F;

        const bool ok = x == native_coordinate(e, wide, f, true, t) && y == native_coordinate(e, wide, f, false, t) &&
                        same_bits(fraction, n_fraction);
        if (!ok) {
            ++mismatches;
            ADD_FAILURE() << "extent " << e.min_x << ".." << e.max_x << ", " << e.min_y << ".." << e.max_y << " f=" << f
                          << " t=" << t << " percent=" << text;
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
