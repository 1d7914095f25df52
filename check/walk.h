// The walk through a PEM file as quendril's second pass reads it, line by line,
// with the first pass's view of the same lines kept beside it: the state it keeps,
// the taking of a line with the findings that belong to a line as a whole, and the
// walks of the header, the body and one record. check_pem drives it.
#pragma once

#include <cstdint>

#include "convert/fill_placement.h"
#include "convert/pem_reader.h"
#include "findings.h"
#include "line_findings.h"
#include "pem_check.h"
#include "physical_text.h"
#include "placement_findings.h"

// The walk through the file as the second pass reads it, with the first pass's view
// of the same lines kept beside it.
struct Walk {
    Report& report;
    PemInput& input;
    PhysicalText& text;
    LinePlace& place;
    Line& line;
    const FirstPassView& first;
    CheckSummary& summary;
    MappedCoordinates& mapped;
    Placement placement;
    bool mapping = false;           // a percent was given
    bool first_pass_skips = false;  // the first pass passes over the next line as a continuation line
    bool unused_open = false;       // the record's points are all read; its continuation lines go unread
    bool placement_told = false;
    int64_t record_line = 0;  // where the record being read starts
    HeldLine held{};
    bool cr_only_told = false;
    bool rest_of_cut = false;         // the line taken last is the rest of a line cut at its limit
    bool header_short = false;        // a header line took two reads: the header ends early
    bool values_ran_out = false;      // the record just read lacked values, and nothing carries it on
    bool input_ended_in_record = false;
    bool in_record = false;           // the line taken last belongs to a record
    char last_char = 0;               // the last character of the line before the one taken last
    bool any_point = false;           // the points seen so far, in the plane of the input
    bool one_point = true;            // all of them the same
    int32_t point_x = 0;
    int32_t point_y = 0;
    unsigned char first_bytes[SHORT_LINE_LIMIT] = {};  // the file's, for the cause of a first line without the mark
    size_t first_byte_count = 0;
};

inline int64_t column(const Walk& w, int index) { return column_of(w.place, index); }

// Where the first field from position on holds a value (more than a backslash or a
// line feed); -1 when none does.
int first_value(const Line& line, int position);

bool has_backslash(const Line& line);

// Reads the next line into into under limit, placing it among the physical lines and
// telling the findings of the line before as a whole; header_index is the header
// line's index, or -1 in the body. False when no line was left.
bool take_line(Walk& w, Line& into, int limit, int header_index);

// Settles the line held, now that the next read (got: it took a character, placed in
// w.place; continuation: behind a point's backslash) is made, and holds the line it took.
void after_read(Walk& w, bool got, bool continuation, int limit, int header_index);

// The five header lines; false when quendril refuses the file's version.
bool walk_header(Walk& w);

// Every line behind the header, each record through walk_record.
void walk_body(Walk& w);
