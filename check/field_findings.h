// What may be wrong with one field of a record, told where the field stands: a
// field read as a number that is not a plain integer, is longer than the reader takes
// or lies beyond 16 bits; white space inside it; and for a coordinate's field, looked
// at before the reader takes it, an empty field, text behind its backslash, or the
// record's values having run out.
#pragma once

#include <cstdint>

#include "convert/pem_reader.h"
#include "findings.h"
#include "physical_text.h"

// The first tab, vertical tab or form feed in text[0, length); -1 for none.
int first_white_space(const char* text, int length);

// Tells that the white space c at line and column belongs to the field around it.
void white_space_finding(Report& report, int64_t line, int64_t column, char c);

// Tells what is wrong with a field read as a number: field[0, length) as the reader
// takes it (an empty text: only the value is in question), which reads as value.
// what names the field.
void number_findings(Report& report, int64_t line, int64_t column, const char* field, int length, int32_t value,
                     const char* what);

// What the field of one coordinate holds, looked at before the reader takes it.
struct CoordinateField {
    int64_t line = 0;
    int64_t column = 0;
    char text[LINE_LIMIT];
    int length = 0;  // the value's part: before a backslash, without a line feed
    bool empty = false;
    const char* empty_cause = "";  // why the field is empty, in a few words
    bool before_backslash = false;  // the value's part ends at a backslash
    bool ran_out = false;           // no field left: the line has ended
    bool plain = false;             // digits behind an optional sign, then a blank, a backslash or the line's end
    bool taken = false;             // read in one step, as the reader itself would: value and next are its result
    int32_t value = 0;
    int next = 0;
    int64_t white_space_column = 0;  // the first tab or other white space in the field, 0 for none
    char white_space = 0;
};

// The rest of look_at_coordinate, for a field that is not plain.
void look_closer_at_coordinate(Report& report, const LinePlace& place, const Line& line, int position,
                               CoordinateField& f);

// Looks at the coordinate field at position in line, which stands at place; tells
// text behind its backslash at once. Inline, as the check's every point goes through
// it: most fields are plain, and then there is nothing more to look at.
inline void look_at_coordinate(Report& report, const LinePlace& place, const Line& line, int position,
                               CoordinateField& f) {
    f.line = place.line;
    f.column = column_of(place, position);
    f.ran_out = position >= line.length;
    f.white_space_column = 0;
    f.plain = f.taken = false;
    if (f.ran_out) {
        // A continuation line ends at its line feed: the values end where it stands.
        if (line.length > 0 && line.text[line.length - 1] == '\n') f.column = column_of(place, line.length - 1);
        return;
    }
    // Read in one step as the reader itself would, where the field is plain.
    const PlainDigits d = scan_plain_digits(line.text + position);
    const char* const line_end = line.text + line.length;
    f.next = position;
    if (ends_field(d, line_end)) {
        f.taken = true;
        f.value = plain_value(d);
        f.next = static_cast<int>((*d.behind == ' ' ? d.behind + 1 : line_end) - line.text);
        f.plain = d.count > 0;
    } else if (d.count > 0 && d.behind[0] == '\\') {
        // A backslash ends a line's last value, and the line may keep its line feed.
        f.plain = d.behind + 1 == line_end || (d.behind[1] == '\n' && d.behind + 2 == line_end);
    }
    if (!f.plain) look_closer_at_coordinate(report, place, line, position, f);
}

// The findings of coordinate_findings, once there is one to tell.
void tell_coordinate_findings(Report& report, const CoordinateField& f, int32_t value, int j, char axis,
                              int16_t point_count, bool& ran_out_told);

// Tells what is wrong with the coordinate field f, which reads as value: the axis
// ('x' or 'y') of point j of a record of point_count points. ran_out_told keeps the
// values' running out to one finding per record.
inline void coordinate_findings(Report& report, const CoordinateField& f, int32_t value, int j, char axis,
                                int16_t point_count, bool& ran_out_told) {
    const bool in_range = value >= -32768 && value <= 32767;
    if ((f.plain && in_range) || (f.ran_out && ran_out_told)) return;
    tell_coordinate_findings(report, f, value, j, axis, point_count, ran_out_told);
}
