// The findings about a line as a whole, as the reader took it: a NUL that ends its
// text, a carriage return with no line feed behind it, and the cut at the line
// limit. Whether a line was cut is known only once the next read is made (a line of
// exactly the limit may leave nothing but its line feed, or nothing at all, behind
// it), so a line is held until then. Also what the first bytes of a file say about a
// first line that lacks the version mark.
#pragma once

#include <cstdint>

#include "convert/pem_reader.h"
#include "findings.h"
#include "physical_text.h"

// The line taken last, until the next read settles it.
struct HeldLine {
    bool active = false;
    int header_index = -1;  // 0 to 4 for a header line, -1 for a body line
    int limit = 0;
    int64_t line = 0;
    int64_t nul_column = 0;
    bool full = false;  // it took limit - 1 characters and no line feed
    int64_t cut_line = 0;  // where the first byte not taken stands
    int64_t cut_column = 0;
    char tail[8] = {};  // the digits that end the line, for a cut that splits a number
    int tail_length = 0;
};

// What the next read made of the line held.
struct Settled {
    bool cut = false;         // the line was cut, and the line just taken is its rest
    bool header_short = false;  // a header line before the fifth took two reads
};

// The rest of hold_line, for a line that may have been cut or holds a carriage
// return with no line feed behind it.
void hold_odd_line(Report& report, HeldLine& held, const LinePlace& place, const Line& line, int header_index,
                   bool& cr_only_told);

// Holds the line just taken, which stands at place; tells a carriage return in it
// with no line feed behind it. Inline, as every line goes through it.
inline void hold_line(Report& report, HeldLine& held, const LinePlace& place, const Line& line,
                      const PhysicalText& text, int limit, int header_index, bool& cr_only_told) {
    held.active = true;
    held.header_index = header_index;
    held.limit = limit;
    held.line = place.line;
    held.nul_column = place.nul_column;
    held.full = place.characters == limit - 1 && !place.ends_line;
    held.cut_line = text.line;
    held.cut_column = text.column;
    if (held.full || place.lone_cr_column != 0) hold_odd_line(report, held, place, line, header_index, cr_only_told);
}

// The rest of settle_line, for a line held with a NUL or that may have been cut.
Settled settle_odd_line(Report& report, HeldLine& held, const LinePlace& place, const Line& next, bool got,
                        bool continuation);

// Tells what is left to tell of the line held, now that the next read took next
// (got: it took a character), which stands at place; continuation: the read was a
// record's continuation line, behind a point's backslash.
inline Settled settle_line(Report& report, HeldLine& held, const LinePlace& place, const Line& next, bool got,
                           bool continuation) {
    if (!held.active || (!held.full && held.nul_column == 0)) {
        held.active = false;
        return Settled{};
    }
    return settle_odd_line(report, held, place, next, got, continuation);
}

// Why a first line of these first bytes lacks the version mark, with what to do;
// null where nothing more can be said than that it lacks it.
const char* first_line_cause(const unsigned char* bytes, size_t count);

// Where the input stood when a Ctrl-Z ended it.
struct EndAtCtrlZ {
    int64_t line = 0;  // where the Ctrl-Z stands
    int64_t column = 0;
    int64_t record_line = 0;       // the record being read, 0 for none
    bool record_goes_on = false;   // it would read on behind the Ctrl-Z: it asked for more lines or values
    bool on_record_line = false;   // it stands on the record's last line taken, behind its text
    bool after_digit = false;      // the character before the Ctrl-Z, on its line, is a digit
};

// Tells the Ctrl-Z: a warning when it cuts a number, a record or the @POLY text
// behind it, else a note.
void ctrl_z_finding(Report& report, const EndAtCtrlZ& end, const RestBehindCtrlZ& rest);
