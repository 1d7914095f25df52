// libFuzzer target: the extended arithmetic against the native 64-bit-significand
// long double (x86-64), bit for bit.
//
// It also checks that the placement's double estimate decides a coordinate only as
// the exact steps do, for the extent in bytes 48-55 (four 16-bit bounds) with f and T.
//
// The fuzzer's bytes, zero-padded to 56: bytes 0-3 a distance T, 4-7 a divisor DL,
// 8-11 a divisor DS (each a 32-bit integer cut to 19 bits with sign; a divisor of 0
// becomes 1), 12-15 the bits of a float f, 16-23 the bits of a double percent,
// 24-35 and 36-47 two extended values (a 64-bit significand with its top bit set and
// a 16-bit exponent within -1000 to 1000, where neither format's range ends).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "convert/extended.h"
#include "convert/fill_placement.h"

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

    if (std::isfinite(f)) {
        const Extended ef = extended_from_float(f);
        const Extended q = extended_multiply(extended_scale(extended_divide(t, dl), 10), ef);
        const long double nq = static_cast<long double>(t) / dl * 1024 * f;
        same(to_native(q), nq);
        same(extended_to_double(q), static_cast<double>(nq));
        const Extended span = extended_multiply(extended_scale(extended_divide(ds, dl), 10), ef);
        const long double n_span = static_cast<long double>(ds) / dl * 1024 * f;
        const Extended centre = extended_scale(extended_subtract(extended_from_int(1024), span), -1);
        const long double n_centre = (1024.0L - n_span) * 0.5L;
        same(to_native(centre), n_centre);
        const Extended long_centre =
            extended_scale(extended_scale(extended_subtract(extended_from_int(1), ef), 10), -1);
        same(to_native(long_centre), (1.0L - f) * 1024 * 0.5L);
        const Extended sum = extended_add(centre, extended_from_double(extended_to_double(q)));
        const long double n_sum = n_centre + static_cast<long double>(static_cast<double>(nq));
        same(to_native(sum), n_sum);
        same(extended_to_double(sum), static_cast<double>(n_sum));
    }
    if (std::isfinite(percent)) {
        const float fraction =
            extended_to_float(extended_multiply(extended_from_double(percent), extended_divide(1, 100)));
        same(fraction, static_cast<float>(static_cast<long double>(percent) * (1.0L / 100.0L)));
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
