// The walk through a PEM file as quendril's second pass reads it, line by line,
// with the first pass's view of the same lines kept beside it: the state it keeps,
// the taking of a line with the findings that belong to a line as a whole, and the
// walks of the header, the body and one record. check_pem drives it.
#pragma once

#include <cstdint>

#include "convert/fill_placement.h"
#include "convert/pem_reader.h"
#include "findings.h"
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
};

inline int64_t column(const Walk& w, int index) { return column_of(w.place, index); }

// Where the first field from position on holds a value (more than a backslash or a
// line feed); -1 when none does.
int first_value(const Line& line, int position);

bool has_backslash(const Line& line);

// Reads the next line into into under limit, placing it among the physical lines and
// telling the findings of the line as a whole; header_index is the header line's
// index, or -1 in the body. False when no line was left.
bool take_line(Walk& w, Line& into, int limit, int header_index);

// Tells the findings that belong to the line just taken under limit.
void line_findings(Walk& w, int limit, int header_index);

// The five header lines; false when quendril refuses the file's version.
bool walk_header(Walk& w);

// Every line behind the header, each record through walk_record.
void walk_body(Walk& w);
