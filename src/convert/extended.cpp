#include "convert/extended.h"

#include <cmath>

namespace {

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

Extended extended_from_double(double value) {
    const bool negative = std::signbit(value);
    if (value == 0) return Extended{negative, 0, 0};
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);
    const auto significand = static_cast<uint64_t>(std::ldexp(fraction, 64));
    return Extended{negative, exponent - 64, significand};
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

double extended_to_double(const Extended& a) {
    const Rounded r = round_to_format(a, 53, -1022, 1023);
    const double magnitude = r.infinite ? HUGE_VAL : std::ldexp(static_cast<double>(r.k), r.exponent);
    return r.negative ? -magnitude : magnitude;
}

float extended_to_float(const Extended& a) {
    const Rounded r = round_to_format(a, 24, -126, 127);
    const float magnitude = r.infinite ? HUGE_VALF : std::ldexp(static_cast<float>(r.k), r.exponent);
    return r.negative ? -magnitude : magnitude;
}
