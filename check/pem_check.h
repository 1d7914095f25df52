// What quendril will make of a PEM file, told as findings. The file is read by the
// converter's own passes: the first pass measures the boxes, then the second pass
// runs as quendril's does, its output dropped, and tells each decision of its reader
// to the check, with the first pass's role for each line told beside it from the
// same lines, so that each line is known as both passes take it (observed.h). Every
// rule that silently reads something as 0, cuts a line or moves the fill is told at
// the line and column where it applies. All of it streams through fixed buffers:
// memory does not grow with the file. The file is opened four times, and proved to
// be one regular file, unchanged from the first opening to the end of the second
// pass. A file with a
// Ctrl-Z is read by both passes once more, as if it were not there, to tell whether
// the Ctrl-Z changes what is read.
#pragma once

#include <cstdint>
#include <cstdio>

#include "convert/coordinate_cache.h"
#include "convert/fill_placement.h"
#include "convert/observed_runs.h"
#include "convert/pas_writer.h"
#include "convert/pem_reader.h"
#include "findings.h"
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

// The file opened four times, each descriptor at its start: for the first pass, for
// the second pass (walk), and for both passes once more, as if the first Ctrl-Z were
// not there, where there is one.
struct CheckFiles {
    int first_pass = -1;
    int walk = -1;
    int positions = -1;  // not read, nor opened by open_check_files: the first pass's roles come from the walk's lines
    int first_without = -1;  // both passes once more where a Ctrl-Z stands, read as if it were not there
    int second_without = -1;
    StableInput input;  // the file, as its first opening and first pass found it
};

// Where the carriage returns of one line stand: runs of them before an index.
struct CarriageReturns {
    int runs = 0;
    int index[LINE_LIMIT + 1];
    int64_t total[LINE_LIMIT + 1];  // carriage returns up to and including this run
};

// Each coordinate as the conversion maps it, by its axis and its distance from the
// axis's minimum (within a run a coordinate depends on nothing else), made the first
// time the distance is met. A slot holds MAPPED_KNOWN, MAPPED_WRAPS where the
// mapping's estimate lies beyond 16 bits, MAPPED_OUTSIDE where the value lies
// outside the fill square, and the mapped value in its low 16 bits; 0 is a slot not
// yet made. The slots are the converter's coordinate cache's kind (DistanceSlots):
// only those a check touches take memory, and the next check clears only those the
// last one wrote.
inline constexpr uint32_t MAPPED_KNOWN = 1U << 31;
inline constexpr uint32_t MAPPED_WRAPS = 1U << 30;
inline constexpr uint32_t MAPPED_OUTSIDE = 1U << 29;
inline int16_t mapped_value(uint32_t slot) { return static_cast<int16_t>(static_cast<uint16_t>(slot)); }
struct MappedCoordinates : DistanceSlots<uint32_t> {
    Placement placement;
};

// Makes mapped serve a check with placement, every slot empty.
void prepare_mapped(MappedCoordinates& mapped, const Placement& placement);

// Room for the reading, kept by the caller (about 250 KiB, and the mapped
// coordinates' slots as they are met) and reusable.
struct CheckBuffers {
    PemInput input;   // the first pass, then the second
    PemInput beside;  // both passes once more, as if the Ctrl-Z were not there
    Line line;
    Line beside_line;
    PasOutput output;  // dropped
    bool runs = true;  // its points may be read by the input's kernel (the tests compare with the field steps)
    CoordinateCache cache;  // only marks the values a run of points may take: the observer maps them
    CarriageReturns crs[2];
    MappedCoordinates mapped;
};

// Opens name four times into files, as one unchanged file: null, or the reason the
// file cannot be checked (the descriptors then closed).
const char* open_check_files(const char* name, CheckFiles& files);

// Closes what open_check_files opened.
void close_check_files(CheckFiles& files);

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

// The JSON document's members that the check writes. Its findings are written as
// they are told, each a member of an array that print_counts_json closes.
// "percent": given, as read (clamped at 100) and as a fill fraction; null without.
void print_percent_json(FILE* out, const char* percent);
// Closes the findings, then "counts" (every kind, by name), "not_shown", "notes" and
// "warnings".
void print_counts_json(FILE* out, const Report& report);
// print_counts_json, then "summary": the summary line's numbers.
void print_summary_json(FILE* out, const char* percent, const CheckSummary& summary, const Report& report);
