// The findings of quendril-check and how they are told: one line each, in the form
// that editors and CI annotate, "FILE:LINE:COLUMN: warning: TEXT", or "quendril-check:
// warning: TEXT" for what belongs to no line of the file (the percent argument). A
// finding that changes nothing of what quendril writes is a note ("note:" in place
// of "warning:"). Findings are held back a little and told in file order, by line
// and column. Beyond the first FINDINGS_SHOWN of one kind, findings are only counted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

enum class Finding {
    version,              // quendril refuses the file
    pas_file,             // a PAS file given as the input
    header_record,        // a record line among the header lines
    long_line,            // cut at the line limit
    nul,                  // a NUL ends the line's text
    ctrl_z,               // a Ctrl-Z ends the input
    not_a_record,         // looks like a record line, is not one
    empty_field,          // two blanks in a row, or a field that is read and empty
    white_space,          // a tab or other white space inside a record's line
    not_plain,            // a field read as a number that is not a plain integer
    too_long,             // a field longer than FIELD_LIMIT
    beyond_16_bits,       // a number kept as its low 16 bits
    short_record_line,    // the record line ends before its point count
    no_points,            // a point count of 0 or less
    missing_values,       // the record's lines hold fewer values than its point count
    record_swallowed,     // a record line read as points of the record before it
    input_ends,           // the input ends inside a record
    unused_values,        // values behind the record's last point
    backslash_text,       // text behind a backslash
    backslash_elsewhere,  // a backslash outside the point fields
    passes_disagree,      // a record line that the first pass passes over
    start_values,         // the bounds' start values move the fill off the centre
    placement,            // a divisor of 0 or a negative range
    outside_square,       // a mapped point outside 0..1023
    percent,              // the percent argument
    lone_cr,              // a carriage return without a line feed behind it
    no_records,           // no record line at all
    one_spot,             // every point of the file is the same point
    version_number,       // a version number that goes on behind the mark
    many_records,         // more records than a 16-bit tile index holds
    passed_over,          // a line of values passed over behind a record that lacks them
    KINDS
};

inline constexpr int64_t FINDINGS_SHOWN = 100;

// The width of a format's word for a "%.*s" that quotes it.
inline int text_width(std::string_view text) { return static_cast<int>(text.size()); }

enum class Level { note, warning };

// A finding told and not yet printed.
struct HeldFinding {
    int64_t line = 0;
    int64_t column = 0;
    Level level = Level::warning;
    char text[512];
};
inline constexpr int FINDINGS_HELD = 64;

struct Report {
    FILE* out = nullptr;
    const char* file = "";
    int64_t counts[static_cast<int>(Finding::KINDS)] = {};
    int64_t warning_counts[static_cast<int>(Finding::KINDS)] = {};
    int64_t total = 0;     // notes and warnings
    int64_t warnings = 0;  // the exit status is 1 when there is one
    int64_t hidden = 0;    // counted, not printed
    int held_count = 0;    // in file order
    HeldFinding held[FINDINGS_HELD];
};

// Tells a finding at a place of the file (line and column from 1).
[[gnu::format(printf, 5, 6)]] void report_at(Report& report, Finding kind, int64_t line, int64_t column,
                                             const char* format, ...);
// The same for a cause, told ahead of the findings already told at its place.
[[gnu::format(printf, 5, 6)]] void report_cause_at(Report& report, Finding kind, int64_t line, int64_t column,
                                                   const char* format, ...);
// The same for a note.
[[gnu::format(printf, 5, 6)]] void note_at(Report& report, Finding kind, int64_t line, int64_t column,
                                           const char* format, ...);

// Prints the findings held for lines before line; a finding told later must not
// stand before it.
void release_held_findings(Report& report, int64_t line);
inline void release_findings(Report& report, int64_t line) {
    if (report.held_count > 0) release_held_findings(report, line);
}
// Prints every finding held.
void release_all_findings(Report& report);

// Tells a finding about the command line.
[[gnu::format(printf, 2, 3)]] void report_argument(Report& report, const char* format, ...);
// Tells a finding of the given kind and level about the file as a whole, or the
// command line; those held are printed first.
[[gnu::format(printf, 4, 5)]] void report_whole(Report& report, Finding kind, Level level, const char* format, ...);

// How a kind is named where its findings are only counted ("empty field").
const char* finding_label(Finding kind);

// A short text for a field in findings: up to 20 characters, non-printable bytes
// as \xNN, "..." when cut.
const char* quoted(const char* text, int length, char (&buffer)[96]);
