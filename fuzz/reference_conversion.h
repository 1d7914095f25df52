// A deliberately plain second converter of the same rules, for the differential fuzz
// target: the whole input in memory, read one byte at a time, one small function per
// rule, no fast paths, no cache, no estimate, and the placement's exact steps in the
// native 64-bit-significand long double. What it gives must equal the engine's output
// byte for byte, so it shares no code with the engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// One decision of a reader, in the plain form both this model and the engine's
// observer are written down in: what kind, and every number that goes with it.
struct ReferenceEvent {
    int kind = 0;  // the engine's ReadEvent, as a number
    bool flag = false;
    int why = 0;
    int field = -1;
    int index = 0;
    int count = 0;
    int32_t value = 0;
    int32_t value_y = 0;
    int x = 0;
    int y = 0;
    uint64_t offset = 0;
    uint64_t end = 0;
    bool operator==(const ReferenceEvent&) const = default;
};

// The events the two passes tell when quendril reads the PEM bytes with fill
// fraction f, by this model's own rules: the first pass behind its header, and the
// second pass with its header. False when the version mark is missing (the passes
// then tell nothing).
bool reference_events(std::string_view pem, float f, std::vector<ReferenceEvent>& first,
                      std::vector<ReferenceEvent>& second);
