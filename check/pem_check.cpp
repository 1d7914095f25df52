#include "pem_check.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "field_findings.h"
#include "line_findings.h"
#include "placement_findings.h"

namespace {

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

int64_t column(const Walk& w, int index) { return column_of(w.place, index); }

// Where the first field from position on holds a value (more than a backslash or a
// line feed); -1 when none does.
int first_value(const Line& line, int position) {
    while (position < line.length) {
        int length = 0;
        const int next = next_field(line, position, length);
        const char c = line.text[position];
        if (length > 0 && c != '\\' && c != '\n') return position;
        position = next;
    }
    return -1;
}

bool has_backslash(const Line& line) {
    return std::memchr(line.text, '\\', static_cast<size_t>(line.length)) != nullptr;
}

// Settles the line held, now that the next read is made, and holds the line it took.
void after_read(Walk& w, bool got, bool continuation, int limit, int header_index) {
    const Settled settled = settle_line(w.report, w.held, w.place, w.line, got, continuation);
    w.rest_of_cut = settled.cut;
    w.header_short = w.header_short || settled.header_short;
    release_findings(w.report, w.place.line);
    if (got) hold_line(w.report, w.held, w.place, w.line, w.text, limit, header_index, w.cr_only_told);
}

bool take_line(Walk& w, Line& into, int limit, int header_index) {
    w.last_char = into.length > 0 ? into.text[into.length - 1] : '\0';
    const uint64_t before = bytes_taken(w.input);
    const bool got = read_line(w.input, into, limit);
    place_line(w.text, bytes_taken(w.input) - before, w.place);
    after_read(w, got, false, limit, header_index);
    return got;
}

// Fields 0 to 27, all on the record line.
void record_field_findings(Walk& w) {
    int position = 0;
    for (int field = 0; field < RECORD_FIELDS; ++field) {
        const RecordField kind = record_field(field);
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
    place_line(w.text, bytes_taken(w.input) - before, w.place);
    // Carriage returns alone read as nothing.
    const bool got = w.place.characters > 0;
    after_read(w, got, true, LINE_LIMIT, -1);
    if (!got) {
        w.input_ended_in_record = true;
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
    const auto slot_x = static_cast<size_t>(distance_x(w.placement, a, record.box_x1) - DISTANCE_LOWEST);
    const auto slot_y = static_cast<size_t>(distance_y(w.placement, b, record.box_y1) - DISTANCE_LOWEST);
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
    const int32_t x = int32_t{a} + record.box_x1;
    const int32_t y = int32_t{b} + record.box_y1;
    w.one_point = w.one_point && (!w.any_point || (x == w.point_x && y == w.point_y));
    w.point_x = x;
    w.point_y = y;
    w.any_point = true;
    const MappedPoint m = mapped(w, record, a, b);
    CheckSummary& s = w.summary;
    if (!s.any_mapped) {
        s.low = s.high = m;
        s.any_mapped = true;
    }
    s.low.x = std::min(s.low.x, m.x);
    s.low.y = std::min(s.low.y, m.y);
    s.high.x = std::max(s.high.x, m.x);
    s.high.y = std::max(s.high.y, m.y);
    if (m.x < 0 || m.x >= GRID_SIZE || m.y < 0 || m.y >= GRID_SIZE) {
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
            values[c] = low_16_bits(value);
            if (c == 1) tally_point(w, record, values[0], values[1], fields[1], j);
            if (moved) continuation_findings(w, before, end_told);
        }
    }
    w.values_ran_out = ran_out_told && !has_backslash(w.line);
    const int unused = first_value(w.line, position);
    if (unused >= 0) {
        report_at(w.report, Finding::unused_values, w.place.line, column(w, unused),
                  "values behind the record's last point are not read (point_count is %d)", record.point_count);
        return;
    }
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
    if (w.summary.records == int64_t{INT16_MAX} + 1) {
        report_at(w.report, Finding::many_records, w.place.line, w.place.first_column,
                  "record %lld: the %.*s line (%lld) and the tile indices from here on lie beyond %d, the signed "
                  "16-bit range in which a PAS reader may keep them; split the file",
                  static_cast<long long>(w.summary.records), text_width(PAS_TILE_WORD), PAS_TILE_WORD.data(),
                  static_cast<long long>(w.first.records), INT16_MAX);
    }
}

void walk_record(Walk& w) {
    w.record_line = w.place.line;
    w.in_record = true;
    ++w.summary.records;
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
    const PolyRecord record = read_poly_record(w.line, position);
    if (record.point_count <= 0) {
        const int at = skip_fields(w.line, 0, POINT_COUNT_FIELD);
        report_at(w.report, Finding::no_points, w.place.line, column(w, at),
                  "point_count is %d: the record has no points and closes on 0 0", record.point_count);
    }
    w.unused_open = false;
    w.values_ran_out = false;
    point_findings(w, record, position);
    w.first_pass_skips = has_backslash(w.line);
}

// A line that is passed over: say so where it looks like a record line.
void passed_over_findings(Walk& w) {
    const int keyword = text_width(PEM_KEYWORD);
    int at = 0;
    while (at < w.line.length && (w.line.text[at] == ' ' || w.line.text[at] == '\t')) ++at;
    if (w.line.length - at < keyword || strncasecmp(w.line.text + at, PEM_KEYWORD.data(), PEM_KEYWORD.size()) != 0)
        return;
    const char behind = w.line.text[at + keyword];
    const char* record = PEM_RECORD_KEYWORD.data();
    char why[160];
    if (at > 0) {
        const bool tab = std::memchr(w.line.text, '\t', static_cast<size_t>(at)) != nullptr;
        std::snprintf(why, sizeof why,
                      "%s in front of %.*s: a record line begins with \"%s\" in the first column; remove %s",
                      tab ? "white space" : "blanks", keyword, PEM_KEYWORD.data(), record, tab ? "it" : "them");
    } else if (std::memcmp(w.line.text, PEM_KEYWORD.data(), PEM_KEYWORD.size()) != 0) {
        std::snprintf(why, sizeof why, "a record line begins with \"%s\" in upper case", record);
    } else if (behind == '\t') {
        std::snprintf(why, sizeof why,
                      "%.*s is followed by a tab: a record line begins with \"%s\", the keyword and a blank", keyword,
                      PEM_KEYWORD.data(), record);
    } else if (behind == '\n' || behind == '\0') {
        std::snprintf(why, sizeof why, "%.*s with nothing behind it is no record line", keyword, PEM_KEYWORD.data());
    } else {
        std::snprintf(why, sizeof why, "a record line begins with \"%s\", the keyword and a blank", record);
    }
    report_at(w.report, Finding::not_a_record, w.place.line, column(w, at),
              "this line looks like a record but is passed over: %s", why);
}

void walk_body(Walk& w) {
    while (take_line(w, w.line, LINE_LIMIT, -1)) {
        if (is_record_line(w.line)) {
            strip_newline(w.line);
            walk_record(w);
            continue;
        }
        if (w.first_pass_skips) {
            // The first pass passes over this line as a continuation; the second reads nothing of it.
            const int at = first_value(w.line, 0);
            if (w.unused_open && at >= 0) {
                report_at(w.report, Finding::unused_values, w.place.line, column(w, at),
                          "this line continues the record at line %lld, whose point_count is used up: its values "
                          "are not read",
                          static_cast<long long>(w.record_line));
            }
            // The chain goes on as long as its lines hold a backslash; unused_open with it.
            w.first_pass_skips = has_backslash(w.line);
            w.in_record = true;
            w.values_ran_out = false;
            continue;
        }
        w.unused_open = false;
        w.in_record = false;
        if (w.values_ran_out && !w.rest_of_cut) {
            const int at = first_value(w.line, 0);
            if (at >= 0) {
                report_at(w.report, Finding::passed_over, w.place.line, column(w, at),
                          "this line is passed over, though the record at line %lld lacks values: the line before "
                          "it does not end with a backslash behind a value; add one there if this line continues "
                          "the record",
                          static_cast<long long>(w.record_line));
            }
            w.values_ran_out = false;
        }
        passed_over_findings(w);
    }
}

bool walk_header(Walk& w) {
    bool accepted = false;
    for (int index = 0; index < HEADER_LINES; ++index) {
        take_line(w, w.line, header_line_limit(index), index);
        strip_newline(w.line);
        if (index == 0) {
            accepted = has_version_mark(w.line);
            const auto mark = static_cast<int>(PEM_VERSION_MARK.size());
            if (!accepted) {
                const char* cause = first_line_cause(w.first_bytes, w.first_byte_count);
                report_at(w.report, Finding::version, w.place.line, 1,
                          "the first line does not begin with \"%s\": quendril refuses the file "
                          "(\"Cannot convert this version of PEM\")%s%s",
                          PEM_VERSION_MARK.data(), cause != nullptr ? ": " : "", cause != nullptr ? cause : "");
            } else if (w.line.length > mark && w.line.text[mark] >= '0' && w.line.text[mark] <= '9') {
                int end = mark;
                while (end < w.line.length && w.line.text[end] >= '0' && w.line.text[end] <= '9') ++end;
                const auto number = static_cast<int>(PEM_VERSION_MARK.rfind(' ')) + 1;
                note_at(w.report, Finding::version_number, w.place.line, w.place.first_column + number,
                        "the version number is %.*s, not %.*s: quendril accepts it, as it looks only at the first %d "
                        "characters, and reads the file as version 1.0",
                        end - number, w.line.text + number, mark - number, PEM_VERSION_MARK.data() + number, mark);
            }
            if (accepted && w.first.pas_header && w.first.records == 0) {
                report_at(w.report, Finding::pas_file, w.place.line, 1,
                          "this is a PAS file, not a PEM file: it holds no %.*s record and converts to an empty "
                          "fill",
                          text_width(PEM_KEYWORD), PEM_KEYWORD.data());
            }
        }
        if (is_record_line(w.line)) {
            report_at(w.report, Finding::header_record, w.place.line, w.place.first_column,
                      "a record line among the five header lines is never read");
        }
    }
    return accepted;
}

// Every point on one spot for a reason the percent and the bounds did not already tell.
void one_spot_finding(Walk& w, const char* percent) {
    const CheckSummary& s = w.summary;
    if (!w.mapping || !w.placement.defined || w.placement.fraction.significand == 0 || s.points <= 1 ||
        s.low.x != s.high.x || s.low.y != s.high.y) {
        return;
    }
    if (w.one_point) {
        report_whole(w.report, Finding::one_spot, Level::warning,
                     "every point of the file is the same point (%d, %d), so the fill is the one spot (%d, %d)",
                     w.point_x, w.point_y, s.low.x, s.low.y);
        return;
    }
    char shown[96];
    report_argument(w.report, "percent %s: every point maps to the one spot (%d, %d); give a larger percent",
                    quoted(percent, static_cast<int>(std::strlen(percent)), shown), s.low.x, s.low.y);
}

}  // namespace

bool check_pem(const CheckFiles& files, const char* percent, Report& report, CheckBuffers& buffers,
               CheckSummary& summary) {
    summary = CheckSummary{};
    FirstPassView first;
    if (!view_first_pass(files.first_pass, buffers.input, buffers.line, first)) return false;
    summary.converted = first.accepted;
    summary.tile_count = first.records;
    summary.extent = first.extent;
    summary.wide = is_wide(first.extent);

    Walk w{report, buffers.input, buffers.text,   buffers.place, buffers.line,
           first,  summary,       buffers.mapped, Placement{}};
    w.mapping = percent != nullptr;
    if (w.mapping) {
        const float fraction = percent_findings(report, percent);
        w.placement = plan_placement(first.extent, summary.wide, fraction);
        std::memset(buffers.mapped.known, 0, sizeof buffers.mapped.known);
    }
    start_input(w.input, files.walk);
    start_physical_text(w.text, files.positions);
    const unsigned char* first_bytes = nullptr;
    w.first_byte_count = std::min(peek_bytes(w.text, first_bytes), sizeof w.first_bytes);
    if (w.first_byte_count > 0) std::memcpy(w.first_bytes, first_bytes, w.first_byte_count);
    if (walk_header(w)) walk_body(w);
    if (w.input.read_failed || w.text.failed) return false;
    if (!summary.converted) {
        release_all_findings(report);
        return true;
    }
    if (w.first.records == 0 && w.summary.records == 0 && !w.first.pas_header) {
        // Told where the input ends, behind every line that it might have been.
        report_at(w.report, Finding::no_records, w.text.line, w.text.column,
                  "no record: no line after the header begins with \"%s\", so the fill is empty (%.*s 0)",
                  PEM_RECORD_KEYWORD.data(), text_width(PAS_TILE_WORD), PAS_TILE_WORD.data());
    }
    if (peek_byte(w.text) == PEM_CTRL_Z) {
        EndAtCtrlZ end;
        end.line = w.text.line;
        end.column = w.text.column;
        // The Ctrl-Z cuts the line taken last when it stands on it.
        const bool on_its_line = end.column > 1;
        end.after_digit = on_its_line && w.last_char >= '0' && w.last_char <= '9';
        end.record_line = w.in_record ? w.record_line : 0;
        end.on_record_line = on_its_line && w.in_record;
        end.record_goes_on = w.input_ended_in_record || w.first_pass_skips || w.values_ran_out;
        ctrl_z_finding(report, end, take_rest_behind_ctrl_z(w.text));
    }
    release_all_findings(report);
    one_spot_finding(w, percent);
    return !w.text.failed;
}

void print_summary(FILE* out, const char* file, const char* percent, const CheckSummary& s, const Report& report) {
    if (!s.converted) {
        std::fprintf(out, "%s: not converted: quendril refuses the file's version\n", file);
        return;
    }
    const Extent& e = s.extent;
    if (s.records == 0) {
        std::fprintf(out, "%s: no records: the fill is empty", file);
    } else {
        std::fprintf(out, "%s: %lld record%s, %lld point%s; x %d..%d, y %d..%d (%s)", file,
                     static_cast<long long>(s.records), s.records == 1 ? "" : "s", static_cast<long long>(s.points),
                     s.points == 1 ? "" : "s", e.min_x, e.max_x, e.min_y, e.max_y, s.wide ? "wide" : "tall");
    }
    if (percent != nullptr && s.records > 0) {
        const size_t length = std::strlen(percent);
        const char* sign = length > 0 && percent[length - 1] == '%' ? "" : "%";
        char shown[96];
        quoted(percent, static_cast<int>(length), shown);
        // Without its quotes: the percent as typed, escaped where it is not printable.
        const auto width = static_cast<int>(std::strlen(shown)) - 2;
        if (s.any_mapped) {
            std::fprintf(out, "; at %.*s%s: fill x %d..%d, y %d..%d", width, shown + 1, sign, s.low.x, s.high.x,
                         s.low.y, s.high.y);
        } else {
            std::fprintf(out, "; at %.*s%s: no points", width, shown + 1, sign);
        }
    }
    if (s.outside > 0) {
        std::fprintf(out, "; %lld point%s outside the square", static_cast<long long>(s.outside),
                     s.outside == 1 ? "" : "s");
    }
    if (s.tile_count != s.records)
        std::fprintf(out, "; the %.*s line says %lld", text_width(PAS_TILE_WORD), PAS_TILE_WORD.data(),
                     static_cast<long long>(s.tile_count));
    if (report.hidden > 0) {
        std::fputs("; not shown:", out);
        const char* separator = " ";
        for (int kind = 0; kind < static_cast<int>(Finding::KINDS); ++kind) {
            const int64_t hidden = report.counts[kind] - FINDINGS_SHOWN;
            if (hidden <= 0) continue;
            std::fprintf(out, "%s%lld more \"%s\"", separator, static_cast<long long>(hidden),
                         finding_label(static_cast<Finding>(kind)));
            separator = ", ";
        }
    }
    std::fputc('\n', out);
}
