// The fill fraction: the percent argument read as a decimal number by the
// program's own grammar, times one hundredth in the extended format, rounded to
// single precision and clamped at 1.
#pragma once

#include <cstddef>
#include <string_view>

// Never fails: a text that holds no number where one should stand gives 0.
// "+INF" and "-INF", "+NAN" and "-NAN" (sign required, upper case) are infinities
// and not-a-numbers; there is no hexadecimal form and no lower bound.
float read_fill_fraction(std::string_view percent);

// The decimal number at the start of text by the same grammar, as the nearest double.
double read_percent(std::string_view text);

// The same; end becomes the index just behind the number, 0 when the text holds none.
double read_percent(std::string_view text, size_t& end);
