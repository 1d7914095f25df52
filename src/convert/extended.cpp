#include "convert/extended.h"

#include <cmath>
#include <cstring>

namespace {

// The bits of from as a To of the same size (std::bit_cast, which not every library
// this is built with has).
template <typename To, typename From>
To same_bits(const From& from) {
    static_assert(sizeof(To) == sizeof(From), "a value's bits as another type of the same size");
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

__extension__ typedef unsigned __int128 Wide;

int top_bit(Wide value) {
    const auto high = static_cast<uint64_t>(value >> 64);
    if (high != 0) return 127 - __builtin_clzll(high);
    return 63 - __builtin_clzll(static_cast<uint64_t>(value));
}

// Rounds mantissa * 2^exponent to 64 bits. sticky tells that nonzero bits were lost
// below the mantissa's last bit; callers set it only when the mantissa is wider than
// 64 bits, so that the lost bits lie below the rounding position.
Extended round_wide(bool negative, Wide mantissa, int32_t exponent, bool sticky) {
    if (mantissa == 0) return Extended{negative, 0, 0};
    const int top = top_bit(mantissa);
    if (top <= 63) {
        const int shift = 63 - top;
        return Extended{negative, exponent - shift, static_cast<uint64_t>(mantissa << shift)};
    }
    const int shift = top - 63;
    Wide kept = mantissa >> shift;
    const Wide rest = mantissa & ((Wide{1} << shift) - 1);
    const Wide half = Wide{1} << (shift - 1);
    if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) ++kept;
    int32_t result_exponent = exponent + shift;
    if (kept >> 64 != 0) {
        kept >>= 1;
        ++result_exponent;
    }
    return Extended{negative, result_exponent, static_cast<uint64_t>(kept)};
}

bool magnitude_less(const Extended& a, const Extended& b) {
    if (a.exponent != b.exponent) return a.exponent < b.exponent;
    return a.significand < b.significand;
}

// The value k * 2^exponent after rounding to a binary format, or an infinity.
struct Rounded {
    bool negative;
    bool infinite;
    uint64_t k;
    int32_t exponent;
};

// precision bits, normal numbers from 2^min_exponent, finite ones below 2^(max_exponent+1).
Rounded round_to_format(const Extended& a, int precision, int min_exponent, int max_exponent) {
    if (a.significand == 0) return Rounded{a.negative, false, 0, 0};
    const int32_t leading = a.exponent + 63;
    int64_t keep = precision;
    if (leading < min_exponent) keep -= static_cast<int64_t>(min_exponent) - leading;
    if (keep < 0) return Rounded{a.negative, false, 0, 0};
    const int shift = 64 - static_cast<int>(keep);
    const Wide significand = a.significand;
    Wide kept = significand >> shift;
    const Wide rest = significand & ((Wide{1} << shift) - 1);
    const Wide half = Wide{1} << (shift - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    const int32_t exponent = a.exponent + shift;
    if (kept != 0 && top_bit(kept) + static_cast<int64_t>(exponent) > max_exponent) {
        return Rounded{a.negative, true, 0, 0};
    }
    return Rounded{a.negative, false, static_cast<uint64_t>(kept), exponent};
}

}  // namespace

Extended extended_from_int(int64_t value) {
    const bool negative = value < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return round_wide(negative, magnitude, 0, false);
}

// IEEE 754 doubles and floats are taken apart and put together from their bits.
Extended extended_from_double(double value) {
    const auto bits = same_bits<uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const auto biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0) return round_wide(negative, fraction, -1074, false);  // zero and subnormals
    return round_wide(negative, fraction | (uint64_t{1} << 52), biased - 1075, false);
}

Extended extended_from_float(float value) { return extended_from_double(value); }

Extended extended_divide(int32_t numerator, int32_t denominator) {
    const bool negative = (numerator < 0) != (denominator < 0);
    const uint64_t n = numerator < 0 ? 0 - static_cast<uint64_t>(numerator) : static_cast<uint64_t>(numerator);
    const uint64_t d = denominator < 0 ? 0 - static_cast<uint64_t>(denominator) : static_cast<uint64_t>(denominator);
    // n <= 2^31, so the shifted numerator fits; d <= 2^31, so a nonzero quotient has
    // at least 65 bits and the remainder only ever decides the sticky bit.
    const Wide shifted = Wide{n} << 96;
    const Wide quotient = shifted / d;
    const bool sticky = shifted % d != 0;
    return round_wide(negative, quotient, -96, sticky);
}

Extended extended_multiply(const Extended& a, const Extended& b) {
    const bool negative = a.negative != b.negative;
    if (a.significand == 0 || b.significand == 0) return Extended{negative, 0, 0};
    const Wide product = Wide{a.significand} * b.significand;
    return round_wide(negative, product, a.exponent + b.exponent, false);
}

Extended extended_add(const Extended& a, const Extended& b) {
    if (a.significand == 0 && b.significand == 0) return Extended{a.negative && b.negative, 0, 0};
    if (a.significand == 0) return b;
    if (b.significand == 0) return a;
    const Extended& big = magnitude_less(a, b) ? b : a;
    const Extended& small = magnitude_less(a, b) ? a : b;
    // 62 spare bits below each significand: shifts up to 62 lose nothing; beyond that
    // the lost bits are folded into the last bit, far below the rounding position.
    const Wide big_bits = Wide{big.significand} << 62;
    Wide small_bits = Wide{small.significand} << 62;
    const int64_t distance = static_cast<int64_t>(big.exponent) - small.exponent;
    if (distance >= 126) {
        small_bits = 1;
    } else if (distance > 0) {
        const bool lost = (small_bits & ((Wide{1} << distance) - 1)) != 0;
        small_bits >>= distance;
        if (lost) small_bits |= 1;
    }
    const bool same_sign = a.negative == b.negative;
    const Wide sum = same_sign ? big_bits + small_bits : big_bits - small_bits;
    if (sum == 0) return Extended{false, 0, 0};
    return round_wide(big.negative, sum, big.exponent - 62, false);
}

Extended extended_subtract(const Extended& a, const Extended& b) {
    Extended negated = b;
    negated.negative = !b.negative;
    return extended_add(a, negated);
}

Extended extended_scale(const Extended& a, int32_t power) {
    if (a.significand == 0) return a;
    return Extended{a.negative, a.exponent + power, a.significand};
}

namespace {

// The bits of r in a binary format of precision bits whose exponent field is
// exponent_bits wide; r comes from round_to_format with the same format.
uint64_t format_bits(const Rounded& r, int precision, int exponent_bits) {
    const uint64_t sign = uint64_t{r.negative} << (precision - 1 + exponent_bits);
    const int32_t bias = (1 << (exponent_bits - 1)) - 1;
    const uint64_t all_ones = (uint64_t{1} << exponent_bits) - 1;
    if (r.infinite) return sign | all_ones << (precision - 1);
    if (r.k == 0) return sign;
    // k holds at most precision significant bits, so moving them is exact.
    const int top = 63 - __builtin_clzll(r.k);
    const int64_t leading = static_cast<int64_t>(r.exponent) + top;
    const int32_t min_exponent = 1 - bias;
    if (leading < min_exponent) {  // subnormal: the field holds k in units of the smallest one
        return sign | r.k << (r.exponent - (min_exponent - (precision - 1)));
    }
    const uint64_t k = top >= precision - 1 ? r.k >> (top - (precision - 1)) : r.k << ((precision - 1) - top);
    const auto biased = static_cast<uint64_t>(leading + bias);
    return sign | biased << (precision - 1) | (k & ((uint64_t{1} << (precision - 1)) - 1));
}

}  // namespace

double extended_to_double(const Extended& a) {
    return same_bits<double>(format_bits(round_to_format(a, 53, -1022, 1023), 53, 11));
}

float extended_to_float(const Extended& a) {
    return same_bits<float>(static_cast<uint32_t>(format_bits(round_to_format(a, 24, -126, 127), 24, 8)));
}
