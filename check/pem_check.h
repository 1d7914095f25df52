// What quendril will make of a PEM file, told as findings. The file is read as the
// converter reads it, through the engine's own reader and placement: a first pass
// as quendril's measures the boxes, then a walk line by line as quendril's second
// pass reads the records, which reports every rule that silently reads something as
// 0, cuts a line or moves the fill, at the physical line and column where it
// applies. Both stream through fixed buffers: memory does not grow with the file.
// The file is opened three times, and proved to be one regular file, unchanged from
// the first opening to the end of the walk.
#pragma once

#include <cstdint>
#include <cstdio>

#include "convert/fill_placement.h"
#include "convert/pem_reader.h"
#include "findings.h"
#include "physical_text.h"
#include "system/stable_file.h"

// The numbers of the summary line.
struct CheckSummary {
    bool converted = false;  // quendril accepts the version mark
    int64_t tile_count = 0;  // the first pass's count: what the @TILE line says
    int64_t records = 0;     // records the second pass writes
    int64_t points = 0;      // points those records hold
    Extent extent;
    bool wide = false;
    bool any_mapped = false;  // with a percent: the bounds of the mapped points
    MappedPoint low;
    MappedPoint high;
    int64_t outside = 0;  // mapped points outside 0..1023
    bool changed = false;  // the walk took other bytes than the first pass
};

// The file opened three times, each descriptor at its start: for the first pass, for
// the walk, and for the physical positions.
struct CheckFiles {
    int first_pass = -1;
    int walk = -1;
    int positions = -1;
    StableInput input;  // the file, as its first opening and first pass found it
};

// The coordinates of a run by axis and distance from the axis's minimum: within a
// run a coordinate depends on nothing else, so each is mapped once.
struct MappedCoordinates {
    static constexpr auto DISTANCES = static_cast<size_t>(DISTANCE_HIGHEST - DISTANCE_LOWEST + 1);
    int16_t value[2][DISTANCES];
    uint8_t known[2][DISTANCES];
};

// Room for the reading, kept by the caller (about 1.3 MiB) and reusable.
struct CheckBuffers {
    PemInput input;
    PhysicalText text;
    LinePlace place;
    Line line;
    MappedCoordinates mapped;
};

// Opens name three times into files, as one unchanged file: null, or the reason the
// file cannot be checked (the descriptors then closed).
const char* open_check_files(const char* name, CheckFiles& files);

// Checks the files that open_check_files opened, then closes them, and prints the
// summary to report.out: null, or the reason the check failed (a failed read, or a
// file changed while it was read), the findings so far told.
const char* check_opened_files(CheckFiles& files, const char* percent, Report& report, CheckBuffers& buffers);

// Checks the file; percent is the argument as given, or null. False when a read
// failed; the findings so far have been told.
bool check_pem(CheckFiles& files, const char* percent, Report& report, CheckBuffers& buffers,
               CheckSummary& summary);

// "FILE: R records, P points; x MIN..MAX, y MIN..MAX (wide|tall)", with the mapped
// points' bounds when percent is not null, and the findings only counted.
void print_summary(FILE* out, const char* file, const char* percent, const CheckSummary& summary, const Report& report);
