/*
 * Turns the events of a second reading pass over record lines into findings, and keeps a summary
 * and a fold of the values read. Events enter at SecondPassObserver::observe, and on_record_event
 * hands those that are not line events to their handlers. The handlers work together through flags
 * in Observed: take_record_line resets those of a record, later events set and read them, so
 * events must come in reading order. Beside this, map_and_keep fills slots of mapped coordinates
 * that mapped_bounds reads back, and first_pass_role tells how the first pass takes a line.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "field_findings.h"
#include "observed.h"

namespace {

// The field of text[0, length) at position: its length, and the position of the next.
int field_end(const char* text, int length, int position, int& field_length) {
    // Only a blank ends a field, so a tab, a backslash or the line feed stays part of it. In "a
    // b" the field at 2 is empty, with length 0, and the next one starts at 3.
    int end = position;
    while (end < length && text[end] != ' ') ++end;
    field_length = end - position;
    // The step over the blank never goes beyond length: "a " gives 2, the line's end, just as "a"
    // gives 1. Callers can therefore go on asking at the end and get length 0 again and again.
    return end < length ? end + 1 : end;
}

// A count larger than the fields there are is harmless, as field_end stays at the line's end once
// it is there.
int skip_text_fields(const char* text, int length, int position, int count) {
    int field_length = 0;
    for (int k = 0; k < count; ++k) position = field_end(text, length, position, field_length);
    return position;
}

bool is_record_text(const char* text, int length) {
    // The length is compared first, so that memcmp does not read behind a line shorter than the
    // keyword.
    return length >= static_cast<int>(PEM_RECORD_KEYWORD.size()) &&
           std::memcmp(text, PEM_RECORD_KEYWORD.data(), PEM_RECORD_KEYWORD.size()) == 0;
}

// Where fields 0 to 27 of a record line stand, found in one walk: a field behind the
// line's end starts at its end, with length 0.
struct RecordFields {
    int start[RECORD_FIELDS];
    int length[RECORD_FIELDS];
};

// Each start is stored before the walk moves on, so start and length of one index belong to the
// same field. All entries are filled even for an empty line, and the callers need no check before
// they use one.
void find_record_fields(const char* text, int length, RecordFields& fields) {
    int position = 0;
    for (int field = 0; field < RECORD_FIELDS; ++field) {
        fields.start[field] = position;
        position = field_end(text, length, position, fields.length[field]);
    }
}

// A minus at most and one to four digits: a field with nothing to tell, whatever it is.
bool is_short_plain(const char* text, int length) {
    // Reads text[0] before any check of the length, so the caller must pass at least one
    // character.
    const int from = text[0] == '-' ? 1 : 0;
    // The sign is not counted: "-1234" has four digits and passes, a lone "-" has none and fails.
    // Four digits reach 9999 at most, well within 16 bits, while five could go beyond them and
    // need the full look.
    if (length - from < 1 || length - from > 4) return false;
    for (int i = from; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// Fields 0 to 27, all on the record line.
void record_field_findings(Observed& o, const RecordFields& fields) {
    for (int field = 0; field < RECORD_FIELDS; ++field) {
        const int position = fields.start[field];
        const RecordField kind = record_field(field);
        // The first field that starts at the line's end stands for all behind it, as they start
        // there too. One finding is told and the walk ends, instead of one finding for every
        // missing field.
        if (position >= o.length) {
            report_at(o.report, Finding::short_record_line, o.line, column_behind(o, position),
                      "the record line ends before field %d of %d: it and every later field read as 0, point_count "
                      "among them",
                      field, RECORD_FIELDS);
            return;
        }
        const int length = fields.length[field];
        const char* text = o.text + position;
        // The quick way out for ordinary fields. The length is tested first because is_short_plain
        // needs a character to look at.
        if (length > 0 && is_short_plain(text, length)) continue;
        const bool read = kind != RecordField::keyword && kind != RecordField::unread;
        // An empty field is told even where its value is not used, because it shifts the number of
        // every field behind it.
        if (length == 0) {
            report_at(o.report, Finding::empty_field, o.line, column_at(o, position),
                      "empty field %d (two blanks in a row)%s%s: every later field moves up by one", field,
                      read ? ": it is " : "", read ? record_field_name(kind) : "");
        }
        // The text shown to number_findings stops in front of a backslash, while convert_field
        // below still gets the whole field. For a field "12\" the lengths are 2 and 3.
        int value_length = length;
        if (const void* backslash = length > 0 ? std::memchr(text, '\\', static_cast<size_t>(length)) : nullptr) {
            value_length = static_cast<int>(static_cast<const char*>(backslash) - text);
            report_at(o.report, Finding::backslash_elsewhere, o.line, column_at(o, position + value_length),
                      "backslash in field %d (%s): only a point's value carries a record on to the next line, so the "
                      "fields go on behind it on this line, and the next line, if it is a record line, is not "
                      "counted on the %.*s line; remove the backslash",
                      field, record_field_name(kind), text_width(PAS_TILE_WORD), PAS_TILE_WORD.data());
        }
        if (read && length > 0) {
            number_findings(o.report, o.line, column_at(o, position), text, value_length,
                            convert_field(text, length), record_field_name(kind));
        }
        const int white = first_white_space(text, length);
        if (white >= 0) white_space_finding(o.report, o.line, column_at(o, position + white), text[white]);
    }
}

// What the place of a record line says: the rest of a cut line, a line of the
// header read as a record, a record beyond the tile indices of 16 bits.
void record_line_origin_findings(Observed& o) {
    // The two causes exclude each other here: the rest of a cut line is told as such, and the
    // short header is not looked at for it.
    if (o.rest_of_cut) {
        report_at(o.report, Finding::long_line, o.line, column_at(o, 0),
                  "the rest of this line behind its cut begins with \"%s\": it is read as a record line",
                  PEM_RECORD_KEYWORD.data());
    } else if (o.header_short && o.line <= HEADER_LINES) {
        report_at(o.report, Finding::header_record, o.line, column_at(o, 0),
                  "this line is read as a record line, not as a header line: a header line before it was cut, so "
                  "the header ends one line early");
    }
    // Equality, not greater than, tells this once, at record 32768. It relies on take_record_line
    // counting the record before it calls this function.
    if (o.summary.records == int64_t{INT16_MAX} + 1) {
        report_at(o.report, Finding::many_records, o.line, column_at(o, 0),
                  "record %lld: the %.*s line (%lld) and the tile indices from here on lie beyond %d, the signed "
                  "16-bit range in which a PAS reader may keep them; split the file",
                  static_cast<long long>(o.summary.records), text_width(PAS_TILE_WORD), PAS_TILE_WORD.data(),
                  static_cast<long long>(o.first.records), INT16_MAX);
    }
}

// Begins a record: resets the state the later events of this record work on, tells what the line
// itself shows, and then stores origin, count and slot pointers for its points. A flag that
// belongs to one record has to be reset here, or it would leak into the next.
void take_record_line(Observed& o) {
    o.read_by_second = true;
    o.current_is_record = true;
    if (o.nul.active) o.nul.read_by_second = true;
    o.lacks_values = false;
    o.record_line = o.line;
    o.in_record = true;
    // The flags about running out, the input's end and an unfollowed backslash limit or word the
    // findings of one record, so each record starts with them cleared.
    o.ran_out = o.ran_out_told = o.points_done = o.unfollowed_backslash = o.end_told = false;
    ++o.summary.records;
    // The first pass took this line for a continuation, yet the second reads it as a record, so
    // the two counts of records drift apart.
    if (o.role == FirstPassRole::continuation) {
        report_at(o.report, Finding::passes_disagree, o.line, column_at(o, 0),
                  "this record line is written, but not counted on the %.*s line, as the line before it holds a "
                  "backslash: the %.*s line will say %lld, and more records will follow; remove that backslash",
                  text_width(PAS_TILE_WORD), PAS_TILE_WORD.data(), text_width(PAS_TILE_WORD), PAS_TILE_WORD.data(),
                  static_cast<long long>(o.first.records));
    }
    record_line_origin_findings(o);
    RecordFields fields;
    find_record_fields(o.text, o.length, fields);
    // The placement holds for the whole input, so it is told at the first record line only. The
    // fields have to be found before this, as the column comes from the start of box_x1.
    if (!o.placement_told) {
        o.placement_told = true;
        placement_findings(o.report, o.line, column_at(o, fields.start[BOX_X1_FIELD]), o.first, o.placement,
                           o.mapping);
    }
    record_field_findings(o, fields);
    // As record_head reads them.
    const auto value_of = [&](int field) {
        // A field missing from a short line has length 0 and starts at the line's end, so this
        // needs no case of its own.
        return low_16_bits(convert_field(o.text + fields.start[field], fields.length[field]));
    };
    RecordHead head;
    head.box_x1 = value_of(BOX_X1_FIELD);
    head.box_y1 = value_of(BOX_Y1_FIELD);
    head.point_count = value_of(POINT_COUNT_FIELD);
    o.origin_x = head.box_x1;
    o.origin_y = head.box_y1;
    o.point_count = head.point_count;
    // The slots of the distances a + box_x1 - min_x, by a: within the slots for every 16-bit a, box_x1 and min_x.
    o.mapped_xs = o.mapped.x != nullptr ? o.mapped.x + (int32_t{head.box_x1} - o.placement.min_x - DISTANCE_LOWEST) : nullptr;
    // With box_y1 100 and min_y 40 the pointer stands 60 slots behind the one for distance 0, so
    // index 5 reaches the slot of distance 65. Widening to 32 bits comes first, as the difference
    // of two 16-bit values can need 17 bits. Without slots the pointer is null.
    o.mapped_ys = o.mapped.y != nullptr ? o.mapped.y + (int32_t{head.box_y1} - o.placement.min_y - DISTANCE_LOWEST) : nullptr;
    // The same four values in the same order as ReadingObserver folds for a record line. Both
    // places must change together, or equal readings would no longer fold alike.
    fold_reading(o.reading, -1);
    fold_reading(o.reading, head.box_x1);
    fold_reading(o.reading, head.box_y1);
    fold_reading(o.reading, head.point_count);
    // The field before the count is kept only for coordinate_event, which uses it to tell whether
    // a field may be missing from the line.
    o.count_before = value_of(POINT_COUNT_FIELD - 1);
    const int at = fields.start[POINT_COUNT_FIELD];
    // The low 16 bits are taken as signed, so a large number in the field can come out negative
    // and end here as well.
    if (o.point_count <= 0) {
        o.points_done = true;
        report_at(o.report, Finding::no_points, o.line, column_at(o, at),
                  "point_count is %d: the record has no points and closes on 0 0", o.point_count);
    }
}

// A line the second pass passes over: what the first pass made of it, and whether it
// looks like a record line.
void passed_over_findings(Observed& o) {
    // Cleared at first and set again below for a continuation line, which still belongs to the
    // record. After any other line the record is over.
    o.in_record = false;
    const int at_value = first_value(o.text, o.length, 0);
    if (o.role == FirstPassRole::continuation) {
        // A line without values loses nothing by being passed over, so it is not told.
        if (at_value >= 0) {
            const auto record = static_cast<long long>(o.record_line);
            // Running out is asked first: a record can both lack values and have an unfollowed
            // backslash, and the lack is what changes its points.
            if (o.ran_out) {
                report_at(o.report, Finding::passed_over, o.line, column_at(o, at_value),
                          "this line is passed over, though the record at line %lld lacks values: the first pass "
                          "takes it for the record's continuation line, but the second pass reads no further, as no "
                          "backslash behind a point's value carries it here; its values are not read",
                          record);
            } else if (o.unfollowed_backslash) {
                report_at(o.report, Finding::unused_values, o.line, column_at(o, at_value),
                          "this line is passed over by both passes: the first takes it for a continuation line of "
                          "the record at line %lld, behind the backslash in field %d, and the second does not read "
                          "it; its values are not read",
                          record, o.unfollowed_field);
            } else {
                report_at(o.report, Finding::unused_values, o.line, column_at(o, at_value),
                          "this line continues the record at line %lld, whose point_count is used up: its values "
                          "are not read",
                          record);
            }
        }
        o.in_record = true;
        return;
    }
    // on_record_event sets lacks_values just before this call. The rest of a cut line is left out,
    // since the advice to add a backslash would not fit it.
    if (o.lacks_values && !o.rest_of_cut && at_value >= 0) {
        report_at(o.report, Finding::passed_over, o.line, column_at(o, at_value),
                  "this line is passed over, though the record at line %lld lacks values: the line before it does "
                  "not end with a backslash behind a value; add one there if this line continues the record",
                  static_cast<long long>(o.record_line));
    }
    // Cleared whether or not it was told, so the hint goes to the first line behind the record and
    // not to later ones.
    o.lacks_values = false;
    const int keyword = text_width(PEM_KEYWORD);
    int at = 0;
    while (at < o.length && (o.text[at] == ' ' || o.text[at] == '\t')) ++at;
    // From here on the line is compared with the keyword loosely, behind leading blanks and tabs
    // and in upper or lower case. A line that does not match even so is simply some other line and
    // gets no finding.
    if (o.length - at < keyword || strncasecmp(o.text + at, PEM_KEYWORD.data(), PEM_KEYWORD.size()) != 0) return;
    // If the keyword ends the line, this is the character at o.length, so the text must be
    // readable one place behind its length.
    const char behind = o.text[at + keyword];
    const char* record = PEM_RECORD_KEYWORD.data();
    char why[160];
    // The first cause that fits is the one told. White space in front goes before the case of the
    // letters, and the character behind the keyword counts only once the keyword itself stands
    // right.
    if (at > 0) {
        const bool tab = std::memchr(o.text, '\t', static_cast<size_t>(at)) != nullptr;
        std::snprintf(why, sizeof why,
                      "%s in front of %.*s: a record line begins with \"%s\" in the first column; remove %s",
                      tab ? "white space" : "blanks", keyword, PEM_KEYWORD.data(), record, tab ? "it" : "them");
    } else if (std::memcmp(o.text, PEM_KEYWORD.data(), PEM_KEYWORD.size()) != 0) {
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
    report_at(o.report, Finding::not_a_record, o.line, column_at(o, at),
              "this line looks like a record but is passed over: %s", why);
}

// Only blanks and backslashes, which change nothing behind a backslash.
bool only_blanks_and_backslashes(const char* text, int length) {
    // An empty range gives true, as there is nothing in it that would be lost.
    for (int i = 0; i < length; ++i) {
        if (text[i] != ' ' && text[i] != '\\') return false;
    }
    return true;
}

// The order of the tests matters: a line feed at index 0 means that the line holds nothing, and
// must be caught before the general case of a line feed, which means a blank at the line's end.
const char* empty_cause(const Observed& o, int index) {
    if (index < o.length && o.text[index] == '\\') return "a blank in front of the backslash";
    if (index < o.length && o.text[index] == '\n' && index == 0) {
        return o.rest_of_cut ? "the line feed left over from the cut line" : "the continuation line is empty";
    }
    if (index < o.length && o.text[index] == '\n') return "a blank at the end of the line";
    if (index == 1 && o.text[0] == ' ') return "a second blank at the start of the continuation line";
    return "two blanks in a row";
}

// A point's field that is not read as plain digits.
void coordinate_event(Observed& o, const ReadEventAt& e) {
    // Points count from 0 and take two fields each, x first. The field 5 places behind the first
    // point's field gives 5 / 2 = 2 and an odd rest: point 2's y.
    const int j = (e.field - FIRST_POINT_FIELD) / 2;
    char what[48];
    std::snprintf(what, sizeof what, "point %d's %c", j, (e.field - FIRST_POINT_FIELD) % 2 == 0 ? 'x' : 'y');
    // Lets beyond_event stay silent when it comes for the same field, which would otherwise be
    // told twice.
    o.told_field = e.field;
    // continuation_event only notes that the input ended. It becomes a finding here, when a
    // coordinate is really asked for behind the end, and it goes before the finding on missing
    // values.
    if (o.end_pending && e.index >= o.length) tell_input_end(o);
    if (e.index >= o.length) {
        o.ran_out = true;
        // Later coordinates of the record are missing too; the first finding speaks for them.
        if (o.ran_out_told) return;
        o.ran_out_told = true;
        // The column is that of the line feed if there is one, so that it lies on this line right
        // behind its last character.
        const int at = o.length > 0 && o.text[o.length - 1] == '\n' ? o.length - 1 : o.length;
        // The values there are, and what they would be read as were a field before the count missing.
        const int values = e.field - FIRST_POINT_FIELD;
        char missing[160] = "";
        // With a field missing, the true count sits one field earlier and the value read as
        // point_count is really the first coordinate. Example: 7 values are found and the field
        // before the count holds 4; 2 * 4 equals 7 + 1, so four points would fit exactly.
        if (o.count_before > 0 && 2 * o.count_before == values + 1) {
            std::snprintf(missing, sizeof missing,
                          "; a field before point_count may be missing: one field earlier, point_count would be %d, "
                          "and its points would fit",
                          o.count_before);
        }
        report_at(o.report, Finding::missing_values, o.line, column_behind(o, at),
                  "point_count is %d but the record's values end here: %s and every later coordinate read as 0%s",
                  o.point_count, what, missing);
        return;
    }
    int field_length = 0;
    // This length runs to the next blank and can differ from e.count, the length used for the
    // number. The search for white space below needs the whole field.
    field_end(o.text, o.length, e.index, field_length);
    const char* text = o.text + e.index;
    int length = e.count;
    // Without this, a field made up of the line feed alone would not count as empty.
    if (length > 0 && text[length - 1] == '\n') --length;
    if ((e.why & FIELD_EMPTY) != 0 && length == 0) {
        report_at(o.report, Finding::empty_field, o.line, column_at(o, e.index), "%s is an empty field (%s): it reads as 0",
                  what, empty_cause(o, e.index));
    } else {
        number_findings(o.report, o.line, column_at(o, e.index), text, length, e.value, what);
    }
    const int white = first_white_space(text, field_length);
    if (white >= 0) white_space_finding(o.report, o.line, column_at(o, e.index + white), text[white]);
}

void beyond_event(Observed& o, const ReadEventAt& e) {
    // Fields in front of the points are left to record_field_findings, which has already looked at
    // them on the record line.
    if (e.field < FIRST_POINT_FIELD || o.told_field == e.field) return;
    const int j = (e.field - FIRST_POINT_FIELD) / 2;
    char what[48];
    std::snprintf(what, sizeof what, "point %d's %c", j, (e.field - FIRST_POINT_FIELD) % 2 == 0 ? 'x' : 'y');
    // Passes no text, so the finding can rest only on the value.
    number_findings(o.report, o.line, column_at(o, e.index), "", 0, e.value, what);
}

void backslash_event(Observed& o, const ReadEventAt& e) {
    if (!e.flag) {
        // Keeps the field of the first such backslash in the record, which passed_over_findings
        // names later if the next lines turn out to be passed over.
        if (!o.unfollowed_backslash) o.unfollowed_field = e.field;
        o.unfollowed_backslash = true;
        return;
    }
    // Stays set until continuation_event takes the next line. Until then on_record_event does not
    // count a record that ran out as lacking values.
    o.next_goes_on = true;
    if (o.nul.active && o.nul.index == e.index + 1) o.nul.behind_followed_backslash = true;
    // Everything behind the backslash to the line's end is passed over.
    const int from = e.index + 1;
    int behind = o.length - from;
    // The line feed is no text to be reported, so it is taken off before the rest is looked at.
    if (behind > 0 && o.text[o.length - 1] == '\n') --behind;
    if (behind > 0 && !only_blanks_and_backslashes(o.text + from, behind)) {
        char shown[96];
        report_at(o.report, Finding::backslash_text, o.line, column_at(o, from),
                  "text behind the backslash is ignored: %s; remove it, or move it to the next line",
                  quoted(o.text + from, behind, shown));
    }
}

void continuation_event(Observed& o, const ReadEventAt& e) {
    o.read_by_second = true;
    o.next_goes_on = false;
    // Length 0 stands for no line at all, as even an empty line would bring its line feed.
    if (e.length == 0) {
        // Told once a coordinate is asked for from the line that is not there.
        const uint64_t at = std::max(o.taken_to, o.line_start);
        // Once told for this record, the end is not made pending again, however many further lines
        // are asked for.
        o.end_pending = !o.end_told;
        o.end_line = o.line_no;
        o.end_column = static_cast<int64_t>(at - o.line_start) + 1;
        return;
    }
    if (o.nul.active) o.nul.read_by_second = true;
    // The backslash wins over the keyword: the line is used up as coordinates, and this is the
    // place where the lost record can be noticed.
    if (is_record_text(e.text, e.length)) {
        report_at(o.report, Finding::record_swallowed, o.line, column_at(o, 0),
                  "this record line is read as points of the record at line %lld, behind its backslash: its own "
                  "record is lost",
                  static_cast<long long>(o.record_line));
    }
}

void unread_event(Observed& o, const ReadEventAt& e) {
    o.points_done = true;
    // Looks from the event's index on, so values of the last point itself are not taken for unused
    // ones.
    const int unused = first_value(e.text, e.length, e.index);
    if (unused >= 0) {
        report_at(o.report, Finding::unused_values, o.line, column_at(o, unused),
                  "values behind the record's last point are not read (point_count is %d)", o.point_count);
    }
    if (o.nul.active && o.nul.index >= e.index && o.nul.blank_at) o.nul.behind_last_point = true;
}

}  // namespace

// Uses the line and column that continuation_event saved, not the current ones. Clearing
// end_pending and setting end_told together keeps this to one finding per record.
void tell_input_end(Observed& o) {
    o.end_pending = false;
    o.end_told = true;
    o.ended_in_record = true;
    report_at(o.report, Finding::input_ends, o.end_line, o.end_column,
              "the input ends inside the record at line %lld: its remaining coordinates read as 0",
              static_cast<long long>(o.record_line));
}

// Works out a point's line and column late, only when a finding needs them. It must run while o
// still stands on the line where the point began, since it reads o.line and o.length.
void place_point(Observed& o) {
    o.point_pending = false;
    o.point_line = o.line;
    o.point_column = column_at(o, o.point_index);
    if (o.point_index >= o.length) {
        o.point_column = column_behind(o, o.length > 0 && o.text[o.length - 1] == '\n' ? o.length - 1 : o.length);
    }
}

// Handles a point whose slots may carry a flag for wrapping or for lying outside the square. The
// slots give the values as written, the placement gives the wide value for the message.
void rare_point(Observed& o, int j, int32_t value, int32_t value_y, uint32_t slot_x, uint32_t slot_y) {
    if (o.point_pending) place_point(o);
    const int16_t a = low_16_bits(value);
    const int16_t b = low_16_bits(value_y);
    const MappedPoint m{mapped_value(slot_x), mapped_value(slot_y)};
    // The flags of both axes are joined, so one test covers the point. wrap_told is not reset by
    // take_record_line: the first wrap is told, not one per record.
    if (((slot_x | slot_y) & MAPPED_WRAPS) != 0 && !o.wrap_told) {
        // The value before it is kept as 16 bits, near enough to tell a wrap.
        const double wide_x =
            o.placement.centre_x.estimate + distance_x(o.placement, a, o.origin_x) * o.placement.ratio_estimate;
        const double wide_y =
            o.placement.centre_y.estimate + distance_y(o.placement, b, o.origin_y) * o.placement.ratio_estimate;
        // If both axes wrap, the message speaks of x.
        const bool wraps_x = (slot_x & MAPPED_WRAPS) != 0;
        o.wrap_told = true;
        report_at(o.report, Finding::beyond_16_bits, o.point_line, o.point_column,
                  "point %d, (%d, %d), maps to %c %.0f, beyond -32768..32767: it wraps, and is written as (%d, "
                  "%d)",
                  j, a, b, wraps_x ? 'x' : 'y', std::trunc(wraps_x ? wide_x : wide_y), m.x, m.y);
    }
    // The increment runs for points outside only, as the test in front of it cuts the rest off. It
    // counts every one that comes here, while its old value of 0 lets just the first be told.
    if (((slot_x | slot_y) & MAPPED_OUTSIDE) != 0 && o.summary.outside++ == 0) {
        report_at(o.report, Finding::outside_square, o.point_line, o.point_column,
                  "point %d, (%d, %d), maps to (%d, %d), outside the fill square 0..%d (the summary counts "
                  "every such point)",
                  j, a, b, m.x, m.y, GRID_SIZE - 1);
    }
}

namespace {

// The bounds of the values in the axis's slots made among [from, to): false when none is.
bool axis_bounds(const uint32_t* axis, int32_t from, int32_t to, int16_t& low, int16_t& high) {
    bool any = false;
    for (int32_t at = from; at < to; ++at) {
        // A slot of 0 was never made. A coordinate that maps to 0 still differs from it, because
        // map_and_keep sets MAPPED_KNOWN in the slot.
        if (axis[at] == 0) continue;
        const int16_t v = mapped_value(axis[at]);
        // The first value found sets both bounds, so the caller's low and high are not read before
        // they have one. They stay untouched when no slot is made.
        low = any ? std::min(low, v) : v;
        high = any ? std::max(high, v) : v;
        any = true;
    }
    return any;
}

}  // namespace

void mapped_bounds(const MappedCoordinates& mapped, CheckSummary& summary) {
    // Without slots the summary keeps the bounds and the any_mapped it came with.
    if (mapped.x == nullptr) return;
    // Every mapped point made a slot on each axis, and only they did.
    summary.any_mapped =
        axis_bounds(mapped.x, mapped.written_low, mapped.written_high, summary.low.x, summary.high.x) &&
        axis_bounds(mapped.y, mapped.written_low, mapped.written_high, summary.low.y, summary.high.y);
}

// Computes the value for one distance on one axis and packs it with its flags into a single word.
// The same word is kept and returned, so a later look at the slot gives what the first caller got.
uint32_t map_and_keep(MappedCoordinates& mapped, uint32_t* axis, const AxisCentre& centre, int32_t distance) {
    const Placement& p = mapped.placement;
    const int16_t value = map_coordinate(p, centre, distance);
    // The cast to 16 unsigned bits stops the sign from spreading: -1 becomes 0xFFFF and leaves the
    // upper bits, where the flags lie, alone.
    uint32_t slot = MAPPED_KNOWN | static_cast<uint16_t>(value);
    if (value < 0 || value >= GRID_SIZE) slot |= MAPPED_OUTSIDE;
    if (p.defined) {
        // As the point's text would show it before it is kept as 16 bits.
        const double wide = centre.estimate + distance * p.ratio_estimate;
        // The limits are open because the fraction is cut off: -32768.9 becomes -32768 and 32767.9
        // becomes 32767, and both still fit. Written as a negation, the test also flags a value
        // that is not a number.
        if (!(wide > -32769.0 && wide < 32768.0)) slot |= MAPPED_WRAPS;
    }
    keep_slot(mapped, axis, distance, slot);
    return slot;
}

// Must run before map_and_keep is used with a new placement: slots are found by distance alone, so
// those made under the old one would give wrong values.
void prepare_mapped(MappedCoordinates& mapped, const Placement& placement) {
    mapped.placement = placement;
    clear_slots(mapped);
}

RecordHead record_head(const char* text, int length) {
    RecordHead head;
    int field_length = 0;
    const int box = skip_text_fields(text, length, 0, BOX_X1_FIELD);
    // box_y1 is taken as the field right behind box_x1, while take_record_line goes by
    // BOX_Y1_FIELD. The two agree only as long as these fields are neighbours.
    const int box_y = field_end(text, length, box, field_length);
    head.box_x1 = low_16_bits(convert_field(text + box, field_length));
    field_end(text, length, box_y, field_length);
    head.box_y1 = low_16_bits(convert_field(text + box_y, field_length));
    // Starts again from the line's beginning, so it does not depend on where the count stands
    // relative to the box.
    const int count = skip_text_fields(text, length, 0, POINT_COUNT_FIELD);
    field_end(text, length, count, field_length);
    head.point_count = low_16_bits(convert_field(text + count, field_length));
    return head;
}

// Folds a reading without telling any findings. The -1 goes in front of each record's three
// values, in the order take_record_line uses.
void ReadingObserver::operator()(const ReadEventAt& e) const {
    if (e.kind == ReadEvent::record_line) {
        const RecordHead head = record_head(e.text, e.length);
        fold_reading(*reading, -1);
        fold_reading(*reading, head.box_x1);
        fold_reading(*reading, head.box_y1);
        fold_reading(*reading, head.point_count);
    } else if (e.kind == ReadEvent::point) {
        fold_point(*reading, low_16_bits(e.value), low_16_bits(e.value_y));
    }
}

int first_value(const char* text, int length, int position) {
    while (position < length) {
        int field_length = 0;
        const int next = field_end(text, length, position, field_length);
        const char c = text[position];
        if (field_length > 0 && c != '\\' && c != '\n') return position;
        position = next;
    }
    return -1;
}

// Takes several points in one event, with the effects that matter of taking them one by one. Here
// e.field is the number of the run's first point, not a field of the line.
void take_points_run(Observed& o, const ReadEventAt& e) {
    if (o.end_pending) tell_input_end(o);  // as for a point begun
    o.told_field = -1;
    o.summary.points += e.count;
    o.read_to_end = e.index >= o.length;
    // With point_count 10, a run of 4 from point 6 ends the record, as 6 + 4 = 10.
    if (e.field + e.count == o.point_count) {
        o.points_done = true;
        // As for a point told alone: what a NUL behind the last point hides is not read.
        if (!o.ran_out && o.nul.active && o.nul.index >= e.index && o.nul.blank_at) o.nul.behind_last_point = true;
    }
}

void on_record_event(Observed& o, const ReadEventAt& e) {
    switch (e.kind) {
        case ReadEvent::record_line:
            // Set before the handler runs, since the handlers and the columns they work out read
            // o.length.
            o.length = e.length;
            take_record_line(o);
            break;
        case ReadEvent::other_line:
            o.length = e.length;
            // Has to come before passed_over_findings, which both clears in_record and uses
            // lacks_values.
            if (o.in_record && o.ran_out && !o.next_goes_on) o.lacks_values = true;
            passed_over_findings(o);
            break;
        case ReadEvent::field_value:
            // The values of the fields before the points were already looked at as a whole in
            // take_record_line.
            if (e.field >= FIRST_POINT_FIELD) coordinate_event(o, e);
            break;
        case ReadEvent::beyond_16_bits:
            beyond_event(o, e);
            break;
        case ReadEvent::backslash:
            backslash_event(o, e);
            break;
        case ReadEvent::continuation_read:
            continuation_event(o, e);
            break;
        case ReadEvent::point_begins:
            begin_point(o, e);
            break;
        case ReadEvent::point:
            take_point(o, e);
            break;
        case ReadEvent::points_run:
            take_points_run(o, e);
            break;
        case ReadEvent::unread_values:
            unread_event(o, e);
            break;
        default:
            break;
    }
}

// Kinds named here concern lines as such and go to on_line_event. A new kind not added to the list
// falls to on_record_event, which ignores those it does not know.
void SecondPassObserver::observe(const ReadEventAt& e) const {
    switch (e.kind) {
        case ReadEvent::line_taken:
        case ReadEvent::line_cut:
        case ReadEvent::carriage_return:
        case ReadEvent::nul:
        case ReadEvent::input_end:
        case ReadEvent::header_line:
        case ReadEvent::lines_crossed:
            on_line_event(*o, e);
            break;
        default:
            on_record_event(*o, e);
            break;
    }
}

// Needs the lines in order, with one cursor for all of them, since the role of a line depends on
// the one before. A line behind a backslash is a continuation even if it begins like a record,
// which is the case take_record_line tells as a disagreement.
FirstPassRole first_pass_role(FirstPassCursor& cursor, const char* text, int length) {
    const FirstPassRole role = cursor.passing             ? FirstPassRole::continuation
                               : is_record_text(text, length) ? FirstPassRole::record
                                                              : FirstPassRole::other;
    // Most such lines end with their backslash, before the line feed.
    const int last = length > 0 && text[length - 1] == '\n' ? length - 2 : length - 1;
    // A backslash anywhere in a record or continuation line makes the next line a continuation; on
    // other lines it has no effect. The look at the last character merely saves the search. For a
    // line of just a line feed last is -1, hence the test against 0.
    cursor.passing = role != FirstPassRole::other &&
                     ((last >= 0 && text[last] == '\\') || std::memchr(text, '\\', static_cast<size_t>(length)) != nullptr);
    return role;
}
