// The first pass as quendril makes it, seen by the checker: the Extent and record
// count by the engine's own steps, and beside them what the engine does not keep
// (the boxes' true bounds, whether the header is a PAS file's). From it and from
// the percent come the findings about where the fill will sit.
#pragma once

#include <cstdint>

#include "convert/fill_placement.h"
#include "convert/pem_reader.h"
#include "findings.h"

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
};

// Reads the file at fd from its start as the first pass does. False when a read fails.
bool view_first_pass(int fd, PemInput& input, Line& line, FirstPassView& view);

// Tells what the percent argument makes of the fill; returns the fill fraction.
float percent_findings(Report& report, const char* percent);

// Tells, at the first record line, what the bounds do to the placement: the start
// values kept on an axis whose boxes all lie beyond them, a divisor of 0, a negative range.
void placement_findings(Report& report, int64_t line, int64_t column, const FirstPassView& view,
                        const Placement& placement, bool mapping);
