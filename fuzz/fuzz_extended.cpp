// libFuzzer target: the extended arithmetic against the native 64-bit-significand
// long double (x86-64), bit for bit; the production placement (plan_placement and
// its exact steps) and fill fraction against the reference converter's native steps.
//
// It also checks that the placement's double estimate decides a coordinate only as
// the exact steps do, for the extent in bytes 48-55 (four 16-bit bounds) with f and T.
// Byte 47 picks the long axis of the extent made from DL and DS.
//
// The fuzzer's bytes, zero-padded to 56: bytes 0-3 a distance T, 4-7 a divisor DL,
// 8-11 a divisor DS (each a 32-bit integer cut to 19 bits with sign; a divisor of 0
// becomes 1), 12-15 the bits of a float f, 16-23 the bits of a double percent,
// 24-35 and 36-47 two extended values (a 64-bit significand with its top bit set and
// a 16-bit exponent within -1000 to 1000, where neither format's range ends).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "convert/extended.h"
#include "convert/fill_placement.h"
#include "front_end/fill_fraction.h"
#include "reference_conversion.h"

static_assert(std::numeric_limits<long double>::digits == 64, "needs the native 64-bit-significand long double");

namespace {

long double to_native(const Extended& a) {
    const long double magnitude = std::ldexp(static_cast<long double>(a.significand), a.exponent);
    return a.negative ? -magnitude : magnitude;
}

template <typename T>
void same(T software, T native) {
    if (std::memcmp(&software, &native, std::is_same_v<T, long double> ? 10 : sizeof(T)) != 0) std::abort();
}

template <typename T>
T take(const uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

int32_t cut_to_19_bits(int32_t v) { return v % (1 << 18); }

Extended extended_of(const uint8_t* bytes) {
    const auto significand = take<uint64_t>(bytes) | (uint64_t{1} << 63);
    const auto exponent = take<int16_t>(bytes + 8) % 1000;
    return Extended{(bytes[10] & 1) != 0, exponent, significand};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t bytes[56] = {};
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    const int32_t t = cut_to_19_bits(take<int32_t>(bytes));
    int32_t dl = cut_to_19_bits(take<int32_t>(bytes + 4));
    int32_t ds = cut_to_19_bits(take<int32_t>(bytes + 8));
    if (dl == 0) dl = 1;
    if (ds == 0) ds = 1;
    const auto f = take<float>(bytes + 12);
    const auto percent = take<double>(bytes + 16);

    // The production placement against the reference's native steps, for an extent whose
    // long and short divisors are dl and ds (negative ones from wrapped numbers).
    {
        Extent e;
        const int32_t range_long = dl - 1;
        const int32_t range_short = std::min(ds - 1, range_long);
        const bool x_long = (bytes[47] & 1) != 0;
        const int32_t range_x = x_long ? range_long : range_short;
        const int32_t range_y = x_long ? range_short : range_long;
        if (range_x >= -65535 && range_x <= 65535 && range_y >= -65535 && range_y <= 65535) {
            e.min_x = static_cast<int16_t>(range_x >= 0 ? -32768 : 32767);
            e.max_x = static_cast<int16_t>(e.min_x + range_x);
            e.min_y = static_cast<int16_t>(range_y >= 0 ? -32768 : 32767);
            e.max_y = static_cast<int16_t>(e.min_y + range_y);
            const Placement p = plan_placement(e, is_wide(e), f);
            for (const bool x_axis : {true, false}) {
                const int16_t production = map_coordinate_exactly(p, x_axis ? p.centre_x : p.centre_y, t);
                if (production != reference_coordinate(e.min_x, e.max_x, e.min_y, e.max_y, f, x_axis, t)) std::abort();
            }
        }
    }
    if (std::isfinite(percent)) {
        // The production fill fraction of the percent's shortest exact text.
        char text[64];
        *std::to_chars(text, text + sizeof text - 1, percent).ptr = '\0';
        float expected = static_cast<float>(static_cast<long double>(percent) * (1.0L / 100.0L));
        if (expected > 1.0F) expected = 1.0F;
        same(read_fill_fraction(text), expected);
    }
    const Extended a = extended_of(bytes + 24);
    const Extended b = extended_of(bytes + 36);
    same(to_native(extended_add(a, b)), to_native(a) + to_native(b));
    same(to_native(extended_subtract(a, b)), to_native(a) - to_native(b));
    same(to_native(extended_multiply(a, b)), to_native(a) * to_native(b));
    same(extended_to_double(a), static_cast<double>(to_native(a)));
    same(extended_to_float(a), static_cast<float>(to_native(a)));

    const Extent extent{take<int16_t>(bytes + 48), take<int16_t>(bytes + 50), take<int16_t>(bytes + 52),
                        take<int16_t>(bytes + 54)};
    const Placement placement = plan_placement(extent, is_wide(extent), f);
    const int32_t distance = take<int32_t>(bytes) % (DISTANCE_HIGHEST + 1);
    for (const AxisCentre* centre : {&placement.centre_x, &placement.centre_y}) {
        if (map_coordinate(placement, *centre, distance) != map_coordinate_exactly(placement, *centre, distance)) {
            std::abort();
        }
    }
    return 0;
}
