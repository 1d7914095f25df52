// The first pass as quendril makes it, seen by the checker: the Extent and record
// count by the engine's own steps, and beside them what the engine does not keep
// (the boxes' true bounds, whether the header is a PAS file's). From it and from
// the percent come the findings about where the fill will sit.
#pragma once

#include <cstdint>

#include "convert/fill_placement.h"
#include "convert/pem_reader.h"
#include "findings.h"

// What the passes read, folded into one number: a file "reads otherwise" where it differs.
inline constexpr uint64_t READING_START = 0xCBF29CE484222325ULL;
inline void fold_reading(uint64_t& reading, int64_t value) {
    reading = (reading ^ static_cast<uint64_t>(value)) * 0x100000001B3ULL;
}
// A point's two values, kept as 16 bits, folded as one.
inline void fold_point(uint64_t& reading, int16_t a, int16_t b) {
    fold_reading(reading, int64_t{static_cast<uint16_t>(a)} << 16 | static_cast<uint16_t>(b));
}

struct FirstPassView {
    bool accepted = false;    // the version mark is there
    bool pas_header = false;  // the header is a PAS file's
    int64_t records = 0;
    Extent extent;
    bool any_box = false;  // the boxes' own bounds, without the start values
    int32_t low_x = 0;
    int32_t high_x = 0;
    int32_t low_y = 0;
    int32_t high_y = 0;
    unsigned char first_bytes[SHORT_LINE_LIMIT] = {};  // the file's, for the cause of a first line without the mark
    size_t first_byte_count = 0;
    uint64_t reading = READING_START;  // the boxes as read, folded
};

// Reads the file at fd from its start as the first pass does, a Ctrl-Z at offset
// skip_at read as if it were not there. False when a read fails.
bool view_first_pass(int fd, PemInput& input, Line& line, FirstPassView& view, uint64_t skip_at = UINT64_MAX);

// Tells what the percent argument makes of the fill; returns the fill fraction.
float percent_findings(Report& report, const char* percent);

// Tells, at the first record line, what the bounds do to the placement: the start
// values kept on an axis whose boxes all lie beyond them, a divisor of 0, a negative range.
void placement_findings(Report& report, int64_t line, int64_t column, const FirstPassView& view,
                        const Placement& placement, bool mapping);
