#include "front_end/fill_fraction.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "convert/extended.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A decimal number's place, as far as it tells whether a conversion that went out
// of range overflowed: the power of ten of its leading nonzero digit, saturated.
struct Magnitude {
    long long leading_power = 0;
    bool nonzero = false;
};

constexpr long long SATURATED = 1'000'000'000'000LL;

}  // namespace

double read_percent(std::string_view text) {
    size_t end = 0;
    return read_percent(text, end);
}

double read_percent(std::string_view text, size_t& end) {
    end = 0;
    size_t i = 0;
    while (i < text.size() && is_white_space(text[i])) ++i;
    bool negative = false;
    bool signed_explicitly = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i++] == '-';
        signed_explicitly = true;
    }
    const double sign = negative ? -1.0 : 1.0;
    const std::string_view rest = text.substr(i);
    if (signed_explicitly && (rest.substr(0, 3) == "INF" || rest.substr(0, 3) == "NAN")) {
        end = i + 3;
        return rest[0] == 'I' ? sign * std::numeric_limits<double>::infinity()
                              : sign * std::numeric_limits<double>::quiet_NaN();
    }

    const size_t start = i;
    Magnitude magnitude;
    long long integer_digits = 0;
    bool seen_point = false;
    bool seen_digit = false;
    long long fraction_zeros = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !seen_point) {
            seen_point = true;
        } else if (is_digit(c)) {
            seen_digit = true;
            if (!magnitude.nonzero && c != '0') {
                magnitude.nonzero = true;
                magnitude.leading_power = seen_point ? -fraction_zeros - 1 : 0;
            }
            if (!seen_point && magnitude.nonzero) integer_digits = std::min(integer_digits + 1, SATURATED);
            if (seen_point && !magnitude.nonzero) fraction_zeros = std::min(fraction_zeros + 1, SATURATED);
        } else {
            break;
        }
    }
    if (!seen_digit) return 0.0;
    if (magnitude.nonzero && integer_digits > 0) magnitude.leading_power = integer_digits - 1;

    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        bool exponent_negative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent_negative = text[j++] == '-';
        if (j < text.size() && is_digit(text[j])) {
            long long exponent = 0;
            for (; j < text.size() && is_digit(text[j]); ++j)
                exponent = std::min(exponent * 10 + (text[j] - '0'), SATURATED);
            magnitude.leading_power += exponent_negative ? -exponent : exponent;
            i = j;
        }
    }

    end = i;
    // Only the characters the grammar took reach the conversion, which rounds correctly.
    double value = 0.0;
    const auto [stop, error] = std::from_chars(text.data() + start, text.data() + i, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        value = magnitude.leading_power > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc{} || stop != text.data() + i) {
        value = 0.0;  // not reached: the grammar took only what the conversion reads
    }
    return sign * value;
}

float read_fill_fraction(std::string_view percent) {
    const double value = read_percent(percent);
    float fraction = 0.0F;
    if (std::isnan(value)) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        fraction = std::signbit(value) ? -nan : nan;
    } else if (std::isinf(value)) {
        fraction = static_cast<float>(value);
    } else {
        const Extended hundredth = extended_divide(1, 100);
        fraction = extended_to_float(extended_multiply(extended_from_double(value), hundredth));
    }
    return fraction > 1.0F ? 1.0F : fraction;
}
