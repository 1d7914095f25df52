// A deliberately plain second converter of the same rules, for the differential fuzz
// target: the whole input in memory, read one byte at a time, one small function per
// rule, no fast paths, no cache, no estimate, and the placement's exact steps in the
// native 64-bit-significand long double. What it gives must equal the engine's output
// byte for byte, so it shares no code with the engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ReferenceResult {
    bool version_accepted = false;  // false: "Cannot convert this version of PEM", no output
    std::string pas;
};

// Converts the PEM bytes with the fill fraction f, as quendril would.
ReferenceResult reference_convert(std::string_view pem, float f);

// One coordinate, at distance from its axis's minimum, by the placement's steps for
// the bounds given: the reference for the arithmetic target.
int16_t reference_coordinate(int16_t min_x, int16_t max_x, int16_t min_y, int16_t max_y, float f, bool x_axis,
                             int32_t distance);
