#include "front_end/fill_fraction.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "convert/extended.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The nearest double to the decimal number in digits (digits, at most one '.', then
// possibly an exponent: what the grammar took), beyond the range an infinity or 0.
// The C library's strtod rounds correctly (glibc, musl, macOS, mingw-w64's own) and
// reads every such text whole; it only spells the decimal point as the current
// locale does, so the point is given to it in that spelling. The programs set no
// locale, but a caller that did gets the same number.
double decimal_to_double(std::string_view digits) {
    // A whole number of at most 15 digits is below 2^53: the double it names exactly,
    // which strtod gives too. So the usual percent costs no call of the C library.
    if (digits.size() <= 15 && std::all_of(digits.begin(), digits.end(), is_digit)) {
        uint64_t whole = 0;
        for (char c : digits) whole = whole * 10 + static_cast<uint64_t>(c - '0');
        return static_cast<double>(whole);
    }
    const char* point = std::localeconv()->decimal_point;
    const std::string_view locale_point = point != nullptr && point[0] != '\0' ? point : ".";
    std::string text;
    text.reserve(digits.size() + locale_point.size());
    for (char c : digits) {
        if (c == '.') {
            text.append(locale_point);
        } else {
            text.push_back(c);
        }
    }
    return std::strtod(text.c_str(), nullptr);  // ERANGE comes with the right infinity or 0
}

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
    bool seen_point = false;
    bool seen_digit = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !seen_point) {
            seen_point = true;
        } else if (is_digit(c)) {
            seen_digit = true;
        } else {
            break;
        }
    }
    if (!seen_digit) return 0.0;

    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && is_digit(text[j])) {
            while (j < text.size() && is_digit(text[j])) ++j;
            i = j;
        }
    }

    end = i;
    // Only the characters the grammar took reach the conversion.
    return sign * decimal_to_double(text.substr(start, i - start));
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
