// The check as an observer of the converter's own passes. The second pass runs as
// quendril's runs it (its output dropped) and tells each decision it makes; beside
// it the first pass's roles are told from the same lines, so that each line the
// second pass takes is known as the first pass took it. The findings are those decisions,
// placed at lines and columns (lines end at line feeds only; columns count bytes
// from 1, carriage returns and NULs included), with their causes and advice.
#pragma once

#include <algorithm>
#include <cstdint>

#include "convert/fill_placement.h"
#include "convert/pas_format.h"
#include "convert/pem_reader.h"
#include "convert/read_events.h"
#include "findings.h"
#include "pem_check.h"
#include "placement_findings.h"


// How the first pass took a line of the body.
enum class FirstPassRole { other, record, continuation };

// The first pass's roles, told from the lines as the second pass takes them. From
// the header on both passes take the same lines (the same reads under the same
// limits, every line read), and the first pass takes a line for its record's
// continuation exactly where the line it took last for that record, the record line
// first, holds a backslash.
struct FirstPassCursor {
    bool passing = false;              // the line taken last was the record's and holds a backslash
    bool input_ended_passing = false;  // the input ended while the first pass passed over continuation lines
};

// The first pass's role for the next body line, text[0, length) as read.
FirstPassRole first_pass_role(FirstPassCursor& cursor, const char* text, int length);

// A line cut at its limit, until the next read tells what became of the rest.
struct CutLine {
    bool active = false;
    int header_index = -1;
    int limit = 0;
    int64_t line = 0;    // where the cut stands
    int64_t column = 0;
    FirstPassRole first_role = FirstPassRole::other;
    bool read_by_second = false;  // a record line or a continuation line the second pass read
    char tail[8] = {};  // the digits that end the line, for a cut that splits a number
    int tail_length = 0;
};

// A NUL that ended the text of a line, until the line is done with and it is known
// whether its loss changes what is read.
struct NulLine {
    bool active = false;
    int index = 0;
    int header_index = -1;
    int64_t line = 0;
    int64_t column = 0;
    FirstPassRole first_role = FirstPassRole::other;
    bool read_by_second = false;          // a record line or a continuation line the second pass read
    bool nothing_behind = false;          // nothing but NULs behind it on the line
    bool backslash_behind = false;        // a backslash among what it hides
    bool blank_at = false;                // a blank before or behind it: it ends a field
    bool joins_record = false;            // without it the line would begin with the record keyword
    bool behind_followed_backslash = false;  // it stands right behind a backslash the second pass follows
    bool behind_last_point = false;       // it stands behind the record's last point, where nothing is read
    bool cut = false;
    int64_t cut_column = 0;
};

// A carriage return with no line feed behind it, told once it is known whether the
// file has line feeds at all.
struct LoneCr {
    int64_t line = 0;
    int64_t column = 0;
    int kind = 0;  // what it joins, for lone_cr_text
};
inline constexpr int LONE_CRS_KEPT = 32;

// Where the Ctrl-Z that ended the second pass's input stands, and the line it ends.
struct CtrlZPlace {
    int64_t line = 0;
    int64_t column = 0;
    bool ends_line = false;    // it ends the line taken last, which goes on behind it
    bool after_digit = false;  // that line ends in a digit
    bool was_record = false;   // that line was read as a record line
    bool points_done = false;  // the record's points were all read before it
    bool behind_backslash = false;  // it stands behind a backslash the second pass follows
    bool read_to_end = false;  // the last coordinate read ended that line
    char prefix[8] = {};       // its first characters
    int prefix_length = 0;
};

// Everything the observer of the second pass keeps. Nothing grows with the file.
struct Observed {
    Report& report;
    PemInput& input;
    CheckSummary& summary;
    const FirstPassView& first;
    FirstPassCursor& cursor;
    CarriageReturns& pending_crs;  // of the line being read
    CarriageReturns& crs;          // of the current line
    MappedCoordinates& mapped;
    Placement placement;
    bool mapping = false;
    bool runs = false;  // points may be told by runs: no Ctrl-Z (whose check folds each point), the slots had

    // Places.
    int64_t line_no = 1;          // the physical line of the next byte
    uint64_t line_start = 0;      // the offset where that line starts
    bool any_feed = false;        // a line feed has been taken
    int pending_nul = -1;
    int nul_index = -1;           // of the current line: where a NUL ended its text
    uint64_t line_offset = 0;     // the current line: its first offset, end, place, characters
    uint64_t end = 0;
    uint64_t taken_to = 0;  // the end of the last line taken: where a read that finds nothing begins
    int64_t line = 0;
    uint64_t start_of_its_line = 0;
    int count = 0;
    bool ended_by_feed = false;
    const char* text = nullptr;
    int length = 0;
    char current_last = 0;  // the current line's last character taken
    char current_prefix[8] = {};  // its first characters taken
    int current_prefix_length = 0;
    int current_header_index = -1;  // the header line it is, -1 in the body
    bool current_is_record = false;  // the second pass took it as a record line
    bool read_by_second = false;  // the current line is a record line or a continuation line the second pass read
    bool next_goes_on = false;    // a followed backslash: the next line taken continues the record
    bool cut_goes_on = false;     // the rest of a cut line continues the record
    NulLine nul{};

    // The reading.
    int header_lines = 0;          // header lines taken
    bool header_short = false;     // a header line took two reads
    CutLine cut{};
    bool rest_of_cut = false;      // the current line is the rest of a cut line
    FirstPassRole role = FirstPassRole::other;
    bool in_record = false;
    int64_t record_line = 0;
    int16_t point_count = 0;
    int16_t count_before = 0;  // field 26 read as a count: the count were a field before it missing
    int16_t origin_x = 0;  // the record's box_x1 and box_y1
    int16_t origin_y = 0;
    const uint32_t* mapped_xs = nullptr;  // the record's mapped coordinates by their values, null without the slots
    const uint32_t* mapped_ys = nullptr;
    bool ran_out = false;          // the record's values ran out
    bool ran_out_told = false;
    bool lacks_values = false;     // the last record ran out of values and nothing carried it on
    bool unfollowed_backslash = false;  // the record's line holds a backslash the second pass does not follow
    int unfollowed_field = 0;
    bool end_told = false;
    bool placement_told = false;
    bool points_done = false;  // the record's points are all read
    int told_field = -1;       // the point field whose reading was told last
    bool read_to_end = false;  // the last coordinate read ended its line
    int point_index = 0;        // where the point being read begins in the line it begins on,
    bool point_pending = false;  // until its place is worked out: at the first need, or before that line goes
    int64_t point_line = 0;     // its place
    int64_t point_column = 0;
    bool ctrl_z = false;
    uint64_t ctrl_z_offset = 0;
    CtrlZPlace ctrl_z_place{};
    int ctrl_z_header_index = HEADER_LINES;  // the header line the Ctrl-Z stands in, HEADER_LINES in the body
    bool ended_in_record = false;  // the second pass asked for a line that was not there
    bool end_pending = false;      // it did so behind a point's backslash, perhaps its last
    int64_t end_line = 0;          // and where
    int64_t end_column = 0;
    int lone_crs = 0;
    LoneCr lone[LONE_CRS_KEPT] = {};
    bool wrap_told = false;  // a mapped point beyond 16 bits
    uint64_t reading = READING_START;  // what the second pass reads, folded
    bool reads_otherwise = false;      // without the first Ctrl-Z the file reads otherwise
    bool any_point = false;
    bool one_point = true;
    int32_t point_x = 0;
    int32_t point_y = 0;
    const unsigned char* first_bytes = nullptr;  // the file's first bytes, for the first line's cause
    size_t first_byte_count = 0;
};

// The origin and point count of the record line text[0, length), as the second pass reads them.
struct RecordHead {
    int16_t box_x1 = 0;
    int16_t box_y1 = 0;
    int16_t point_count = 0;
};
RecordHead record_head(const char* text, int length);

// What the second pass reads, folded: each record's head and points.
struct ReadingObserver {
    uint64_t* reading;
    static constexpr bool active = true;
    static constexpr bool maps_points_itself = true;  // where they land plays no part
    void operator()(const ReadEventAt& e) const;
};

// The column of the current line's character at index.
int64_t column_at(const Observed& o, int index);

// The column right behind the current line's first index characters: where its
// text ends, for index its length.
int64_t column_behind(const Observed& o, int index);

// The slot of a coordinate met for the first time on the axis (mapped.x or mapped.y,
// null without the slots, with that axis's centring term): mapped and kept.
uint32_t map_and_keep(MappedCoordinates& mapped, uint32_t* axis, const AxisCentre& centre, int32_t distance);

// What a point is rarely told, out of line: the input's end behind a backslash, a
// wrap or a point outside the square.
void tell_input_end(Observed& o);
void rare_point(Observed& o, int j, int32_t value, int32_t value_y, uint32_t slot_x, uint32_t slot_y);

// The place of the point begun last, worked out from the line it begins on while that
// line is still the current one.
void place_point(Observed& o);

// Point j (e.field) is read from e.index on; its place is worked out only where it is needed.
inline void begin_point(Observed& o, const ReadEventAt& e) {
    if (o.end_pending) tell_input_end(o);
    o.told_field = -1;
    o.point_index = e.index;
    o.point_pending = true;
}

// The point (a, b) as the conversion maps it: its slots, each made the first time.
inline uint32_t mapped_x(Observed& o, int16_t a) {
    if (o.mapped_xs != nullptr) {
        if (const uint32_t slot = o.mapped_xs[a]) return slot;
    }
    return map_and_keep(o.mapped, o.mapped.x, o.placement.centre_x, distance_x(o.placement, a, o.origin_x));
}
inline uint32_t mapped_y(Observed& o, int16_t b) {
    if (o.mapped_ys != nullptr) {
        if (const uint32_t slot = o.mapped_ys[b]) return slot;
    }
    return map_and_keep(o.mapped, o.mapped.y, o.placement.centre_y, distance_y(o.placement, b, o.origin_y));
}

// The point (a, b), read: counted, folded into the reading, and with a percent its
// mapping taken into the fill's bounds.
inline void take_point(Observed& o, const ReadEventAt& e) {
    const int16_t a = low_16_bits(e.value);
    const int16_t b = low_16_bits(e.value_y);
    ++o.summary.points;
    fold_point(o.reading, a, b);
    o.read_to_end = e.index >= o.length;
    if (o.end_pending) {
        // The line asked for behind the point's y: wanted only by a later coordinate.
        if (e.field + 1 < o.point_count) tell_input_end(o);
        o.end_pending = false;
    }
    if (e.field + 1 == o.point_count) o.points_done = true;
    // Behind the last point, and not where the values ran out: what the NUL hides is not read.
    if (o.points_done && !o.ran_out && o.nul.active && o.nul.index >= e.index && o.nul.blank_at) {
        o.nul.behind_last_point = true;
    }
    if (!o.mapping) {
        o.point_pending = false;
        return;
    }
    if (o.one_point) {
        // Looked at only until a second point differs from the first.
        const int32_t x = int32_t{a} + o.origin_x;
        const int32_t y = int32_t{b} + o.origin_y;
        o.one_point = !o.any_point || (x == o.point_x && y == o.point_y);
        o.point_x = x;
        o.point_y = y;
        o.any_point = true;
    }
    const uint32_t slot_x = mapped_x(o, a);
    const uint32_t slot_y = mapped_y(o, b);
    const MappedPoint m{mapped_value(slot_x), mapped_value(slot_y)};
    if (o.mapped_xs == nullptr) {
        // Without the slots; with them the bounds are those of the slots made (mapped_bounds).
        CheckSummary& s = o.summary;
        if (!s.any_mapped) {
            s.low = s.high = m;
            s.any_mapped = true;
        }
        s.low.x = std::min(s.low.x, m.x);
        s.low.y = std::min(s.low.y, m.y);
        s.high.x = std::max(s.high.x, m.x);
        s.high.y = std::max(s.high.y, m.y);
    }
    if (((slot_x | slot_y) & (MAPPED_WRAPS | MAPPED_OUTSIDE)) != 0) rare_point(o, e.field, e.value, e.value_y, slot_x, slot_y);
    o.point_pending = false;
}

// With the slots: the bounds of the mapped points, the summary's fill bounds.
void mapped_bounds(const MappedCoordinates& mapped, CheckSummary& summary);

// The events about records: fields, backslashes, points.
void on_record_event(Observed& o, const ReadEventAt& e);

// Points read by a run (points_run): plain, in the current line, each of their values
// met before and quiet.
void take_points_run(Observed& o, const ReadEventAt& e);

// A value that the observer need not see again in this record: without a percent
// every value, with one a value whose mapping is inside the square and kept as 16
// bits, once a second point has differed from the first.
inline bool quiet_slot(const Observed& o, uint32_t slot) {
    return !o.mapping || (!o.one_point && (slot & (MAPPED_WRAPS | MAPPED_OUTSIDE)) == 0);
}

// The observer of the second pass. Its points are taken here, the rest out of line.
struct SecondPassObserver {
    Observed* o;
    static constexpr bool active = true;
    static constexpr bool maps_points_itself = true;  // by Observed::mapped
    bool runs_points() const { return o->runs; }
    bool quiet_x(int16_t a) const { return quiet_slot(*o, o->mapping ? mapped_x(*o, a) : 0); }
    bool quiet_y(int16_t b) const { return quiet_slot(*o, o->mapping ? mapped_y(*o, b) : 0); }
    void operator()(const ReadEventAt& e) const {
        if (e.kind == ReadEvent::point_begins) {
            begin_point(*o, e);
        } else if (e.kind == ReadEvent::point) {
            take_point(*o, e);
        } else {
            observe(e);
        }
    }
    void observe(const ReadEventAt& e) const;
};

// The events about lines: places, carriage returns, NULs, cuts, the header.
void on_line_event(Observed& o, const ReadEventAt& e);

// What is told once the second pass has ended: the lone carriage returns held, the
// Ctrl-Z with what stands behind it in the input's block and file.
void finish_observed(Observed& o);

// Where the first field from position on holds a value (more than a backslash or a
// line feed); -1 when none does.
int first_value(const char* text, int length, int position);
