// Exact software arithmetic in the double-extended format: a 64-bit significand,
// every result rounded to nearest with ties to even. The placement and the fill
// fraction compute with it so that the integers they give are the same on every
// platform, whatever its native long double is.
//
// The exponent is a plain 32-bit integer, wider than the hardware format's; the
// operations the program makes never come near either end of the hardware range,
// so within them the results are those of the native format bit for bit.
#pragma once

#include <cstdint>

struct Extended {
    bool negative = false;
    int32_t exponent = 0;      // value = significand * 2^exponent
    uint64_t significand = 0;  // 0 for zero, else its top bit is set
};

// Exact conversions: every double, float and 64-bit integer is an extended value.
Extended extended_from_int(int64_t value);
Extended extended_from_double(double value);
Extended extended_from_float(float value);

// numerator / denominator rounded to 64 bits. REQUIRES: denominator != 0.
Extended extended_divide(int32_t numerator, int32_t denominator);

Extended extended_multiply(const Extended& a, const Extended& b);
Extended extended_add(const Extended& a, const Extended& b);
Extended extended_subtract(const Extended& a, const Extended& b);

// a * 2^power, exact.
Extended extended_scale(const Extended& a, int32_t power);

// Rounded to nearest, ties to even, into the IEEE 754 double and single formats,
// with subnormal results and overflow to infinity as those formats have them.
double extended_to_double(const Extended& a);
float extended_to_float(const Extended& a);
