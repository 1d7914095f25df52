/*
 * Walks one record from its record line to its last point and tells what is odd about each part.
 * walk_record looks at the line's origin and fields first, then reads the fields again for their
 * values and hands the position behind them to the point loop. That loop can replace w.line with
 * the next line, so findings about the record line have to come before it. What the record leaves
 * open reaches walk_body through flags in Walk: first_pass_skips, unused_open and values_ran_out.
 */
#include "record_walk.h"

#include <algorithm>
#include <cstring>

#include "field_findings.h"
#include "line_findings.h"

namespace {

// Fields 0 to 27, all on the record line.
void record_field_findings(Walk& w) {
    int position = 0;
    for (int field = 0; field < RECORD_FIELDS; ++field) {
        const RecordField kind = record_field(field);
        // Missing fields are told once: the return keeps a line that stops before field 10 from
        // giving a finding for each of the fields 10 to 27.
        if (position >= w.line.length) {
            report_at(w.report, Finding::short_record_line, w.place.line, column(w, position),
                      "the record line ends before field %d of %d: it and every later field read as 0, point_count "
                      "among them",
                      field, RECORD_FIELDS);
            return;
        }
        int length = 0;
        const int next = next_field(w.line, position, length);
        const bool read = kind != RecordField::keyword && kind != RecordField::unread;
        if (length == 0) {
            report_at(w.report, Finding::empty_field, w.place.line, column(w, position),
                      "empty field %d (two blanks in a row)%s%s: every later field moves up by one", field,
                      read ? ": it is " : "", read ? record_field_name(kind) : "");
        }
        const char* text = w.line.text + position;
        // The number ends at the backslash, though the field goes on to the next blank: for "12\"
        // length is 3 and value_length 2.
        int value_length = length;
        if (const void* backslash = std::memchr(text, '\\', static_cast<size_t>(length))) {
            value_length = static_cast<int>(static_cast<const char*>(backslash) - text);
            report_at(w.report, Finding::backslash_elsewhere, w.place.line, column(w, position + value_length),
                      "backslash in field %d (%s): only a point's value carries a record on to the next line, so the "
                      "fields go on behind it on this line, and the next line, if it is a record line, is not "
                      "counted on the %.*s line; remove the backslash",
                      field, record_field_name(kind), text_width(PAS_TILE_WORD), PAS_TILE_WORD.data());
        }
        if (read && length > 0) {
            // A copy, as position must still name the start of this field in the white space check
            // below.
            int at = position;
            number_findings(w.report, w.place.line, column(w, position), text, value_length,
                            read_field_value(w.line, at), record_field_name(kind));
        }
        const int white = first_white_space(text, length);
        if (white >= 0) white_space_finding(w.report, w.place.line, column(w, position + white), text[white]);
        position = next;
    }
}

// The line that a backslash took the record onto, just read.
void continuation_findings(Walk& w, uint64_t before, bool& end_told) {
    // The difference is what the read behind the backslash took from the input. w.place has to
    // move onto it before after_read, which settles the line held against the new place.
    place_line(w.text, bytes_taken(w.input) - before, w.place);
    // Carriage returns alone read as nothing.
    const bool got = w.place.characters > 0;
    after_read(w, got, true, LINE_LIMIT, -1);
    if (!got) {
        w.input_ended_in_record = true;
        // Later coordinates of the record can run into the same end, so end_told, kept by the
        // point loop, holds this to one finding per record.
        if (!end_told) {
            report_at(w.report, Finding::input_ends, w.place.line, w.place.first_column,
                      "the input ends inside the record at line %lld: its remaining coordinates read as 0",
                      static_cast<long long>(w.record_line));
        }
        end_told = true;
        return;
    }
    if (is_record_line(w.line)) {
        report_at(w.report, Finding::record_swallowed, w.place.line, w.place.first_column,
                  "this record line is read as points of the record at line %lld, behind its backslash: its own "
                  "record is lost",
                  static_cast<long long>(w.record_line));
    }
}

// The point (a, b) of record as the conversion maps it; each distance from an
// axis's minimum is mapped once.
MappedPoint mapped(Walk& w, const PolyRecord& record, int16_t a, int16_t b) {
    MappedCoordinates& m = w.mapped;
    // Taking off DISTANCE_LOWEST turns a distance into an index from 0 up; the lowest distance
    // falls in slot 0.
    const auto slot_x = static_cast<size_t>(distance_x(w.placement, a, record.box_x1) - DISTANCE_LOWEST);
    const auto slot_y = static_cast<size_t>(distance_y(w.placement, b, record.box_y1) - DISTANCE_LOWEST);
    // map_point gives both axes at once, so a miss on one axis fills both slots. This rests on an
    // axis's mapped value depending on its own distance and the placement alone: a table filled
    // under another placement would give wrong points.
    if (m.known[0][slot_x] == 0 || m.known[1][slot_y] == 0) {
        const MappedPoint point = map_point(w.placement, a, b, record.box_x1, record.box_y1);
        m.value[0][slot_x] = point.x;
        m.value[1][slot_y] = point.y;
        m.known[0][slot_x] = m.known[1][slot_y] = 1;
    }
    return MappedPoint{m.value[0][slot_x], m.value[1][slot_y]};
}

void tally_point(Walk& w, const PolyRecord& record, int16_t a, int16_t b, const CoordinateField& y_field, int j) {
    ++w.summary.points;
    if (!w.mapping) return;
    if (w.one_point) {
        // Looked at only until a second point differs from the first.
        const int32_t x = int32_t{a} + record.box_x1;
        const int32_t y = int32_t{b} + record.box_y1;
        // Points are compared with the box corner added, so records with different boxes can share
        // one: 5 from a corner at 100 and 2 from a corner at 103 are both 105. The first point has
        // nothing to differ from; once false, the flag stays false.
        w.one_point = !w.any_point || (x == w.point_x && y == w.point_y);
        w.point_x = x;
        w.point_y = y;
        w.any_point = true;
    }
    const MappedPoint m = mapped(w, record, a, b);
    CheckSummary& s = w.summary;
    // The first mapped point starts both bounds; starting from 0 would pull 0 into the bounds of a
    // fill that lies wholly above it.
    if (!s.any_mapped) {
        s.low = s.high = m;
        s.any_mapped = true;
    }
    s.low.x = std::min(s.low.x, m.x);
    s.low.y = std::min(s.low.y, m.y);
    s.high.x = std::max(s.high.x, m.x);
    s.high.y = std::max(s.high.y, m.y);
    if (m.x < 0 || m.x >= GRID_SIZE || m.y < 0 || m.y >= GRID_SIZE) {
        // The count goes up at each such point, but only the first, finding 0 there, is told.
        if (s.outside++ == 0) {
            report_at(w.report, Finding::outside_square, y_field.line, y_field.column,
                      "point %d, (%d, %d), maps to (%d, %d), outside the fill square 0..%d (the summary counts "
                      "every such point)",
                      j, a, b, m.x, m.y, GRID_SIZE - 1);
        }
    }
}

void point_findings(Walk& w, const PolyRecord& record, int position) {
    bool ran_out_told = false;
    bool end_told = false;
    CoordinateField fields[2];
    for (int16_t j = 0; j < record.point_count; ++j) {
        int16_t values[2];
        for (int c = 0; c < 2; ++c) {
            CoordinateField& f = fields[c];
            // Has to come before the read: read_point_value may put another line into w.line, and
            // this field's text would be gone. Where the look has already taken the value, the
            // read is left out.
            look_at_coordinate(w.report, w.place, w.line, position, f);
            const uint64_t before = bytes_taken(w.input);
            bool moved = false;
            int32_t value = 0;
            if (f.taken) {
                value = f.value;
                position = f.next;
            } else {
                value = read_point_value(w.input, w.line, position, moved);
            }
            coordinate_findings(w.report, fields[c], value, j, c == 0 ? 'x' : 'y', record.point_count, ran_out_told);
            // A coordinate is kept as 16 bits, so 40000 goes on as -25536; coordinate_findings has
            // seen the full value.
            values[c] = low_16_bits(value);
            if (c == 1) tally_point(w, record, values[0], values[1], fields[1], j);
            // Last in the step, since it moves w.place onto the new line, while the findings above
            // belong to the line the value stood on.
            if (moved) continuation_findings(w, before, end_told);
        }
    }
    // With a backslash here walk_body treats the next line as a continuation; without one, this
    // flag makes it look whether that line was meant to carry the record on.
    w.values_ran_out = ran_out_told && !has_backslash(w.line);
    const int unused = first_value(w.line, position);
    if (unused >= 0) {
        report_at(w.report, Finding::unused_values, w.place.line, column(w, unused),
                  "values behind the record's last point are not read (point_count is %d)", record.point_count);
        return;
    }
    // Surplus values may still stand on continuation lines, which walk_body looks at while this is
    // set. The return above leaves it false, so a surplus told here is not told again there.
    w.unused_open = true;
}

// What the place of a record line says: the rest of a cut line, a line of the
// header read as a record, a record beyond the tile indices of 16 bits.
void record_line_origin_findings(Walk& w) {
    if (w.rest_of_cut) {
        report_at(w.report, Finding::long_line, w.place.line, w.place.first_column,
                  "the rest of this line behind its cut begins with \"%s\": it is read as a record line",
                  PEM_RECORD_KEYWORD.data());
    } else if (w.header_short && w.place.line <= HEADER_LINES) {
        report_at(w.report, Finding::header_record, w.place.line, w.place.first_column,
                  "this line is read as a record line, not as a header line: a header line before it was cut, so "
                  "the header ends one line early");
    }
    // Equality tells this once, at record 32768; walk_record has already counted the present
    // record.
    if (w.summary.records == int64_t{INT16_MAX} + 1) {
        report_at(w.report, Finding::many_records, w.place.line, w.place.first_column,
                  "record %lld: the %.*s line (%lld) and the tile indices from here on lie beyond %d, the signed "
                  "16-bit range in which a PAS reader may keep them; split the file",
                  static_cast<long long>(w.summary.records), text_width(PAS_TILE_WORD), PAS_TILE_WORD.data(),
                  static_cast<long long>(w.first.records), INT16_MAX);
    }
}

}  // namespace

void walk_record(Walk& w) {
    w.record_line = w.place.line;
    w.in_record = true;
    ++w.summary.records;
    // The flag still speaks of the line before this one; it is set anew at the end of the method.
    if (w.first_pass_skips) {
        report_at(w.report, Finding::passes_disagree, w.place.line, w.place.first_column,
                  "this record line is written, but not counted on the %.*s line, as the line before it holds a "
                  "backslash: the %.*s line will say %lld, and more records will follow; remove that backslash",
                  text_width(PAS_TILE_WORD), PAS_TILE_WORD.data(), text_width(PAS_TILE_WORD), PAS_TILE_WORD.data(),
                  static_cast<long long>(w.first.records));
    }
    record_line_origin_findings(w);
    if (!w.placement_told) {
        w.placement_told = true;
        const int box = skip_fields(w.line, 0, BOX_X1_FIELD);
        placement_findings(w.report, w.place.line, column(w, box), w.first, w.placement, w.mapping);
    }
    record_field_findings(w);
    int position = 0;
    // Starts again from 0, and leaves position behind the last field, where the points begin.
    const PolyRecord record = read_poly_record(w.line, position);
    if (record.point_count <= 0) {
        const int at = skip_fields(w.line, 0, POINT_COUNT_FIELD);
        report_at(w.report, Finding::no_points, w.place.line, column(w, at),
                  "point_count is %d: the record has no points and closes on 0 0", record.point_count);
    }
    w.unused_open = false;
    w.values_ran_out = false;
    point_findings(w, record, position);
    // w.line is by now the last line the points took the record onto. A backslash on it makes the
    // first pass pass over the next line, even where the points are complete.
    w.first_pass_skips = has_backslash(w.line);
}
