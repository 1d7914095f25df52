/*
 * Turns the blank-separated fields of a record line into numbers. A field goes first through the
 * one-step reading of plain digits; any other is measured up to its blank or the text's end and
 * given to convert_field, which stops at the first character that is no digit. Each reading moves
 * the position on, so fields are read in order. A backslash in a coordinate replaces the line
 * itself, and pointers into the old text end with it.
 */
#include "convert/pem_fields.h"

#include "convert/block_kernel.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// At most FIELD_LIMIT characters take part, so at most nine digits are taken and the
// value stays within 32 bits.
int32_t convert_field(const char* text, int length) {
    const int end = std::min(length, FIELD_LIMIT);
    int i = 0;
    while (i < end && is_white_space(text[i])) ++i;
    bool negative = false;
    // One sign at most is taken: +-5 stops at the minus and gives 0.
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int32_t value = 0;
    while (i < end && is_digit(text[i])) value = value * 10 + (text[i++] - '0');
    return negative ? -value : value;
}

uint8_t field_reading(const char* text, int length) {
    if (length > 0 && text[length - 1] == '\n') --length;  // a continuation line's own line feed
    uint8_t why = length > FIELD_LIMIT ? FIELD_CUT : 0;
    int i = length > 0 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    const int digits_from = i;
    while (i < length && is_digit(text[i])) ++i;
    // White space in front counts here although convert_field skips it: a tab before 12 still
    // reads as 12 but is marked FIELD_IN_PART, as 12x is.
    if (i < length) why |= FIELD_IN_PART;
    // A value of 0 alone is not enough: 000 is all digits and fails this test, while 0x passes it
    // but is not marked empty, its digit being found below.
    if (convert_field(text, length) == 0 && (i == digits_from || (why & FIELD_IN_PART) != 0)) {
        // No digit takes part: what stands there reads as 0.
        int k = 0;
        const int end = std::min(length, FIELD_LIMIT);
        while (k < end && is_white_space(text[k])) ++k;
        if (k < end && (text[k] == '+' || text[k] == '-')) ++k;
        if (k == end || !is_digit(text[k])) why |= FIELD_EMPTY;
    }
    return why;
}

int next_field(const char* text, int length, int position, int& field_length) {
    int end = position;
    while (end < length && text[end] != ' ') ++end;
    field_length = end - position;
    // At the text's end there is no blank to step over: the result stays at length, and further
    // calls give empty fields, which read as 0.
    return end < length ? end + 1 : end;
}

int skip_fields(const char* text, int length, int position, int count) {
    return dispatched_kernel().skip_fields(text, length, position, count);
}

namespace {

int32_t read_field_value_fallback(const char* text, int length, int& position) {
    int field_length = 0;
    const int next = next_field(text, length, position, field_length);
    const int32_t value = convert_field(text + position, field_length);
    position = next;
    return value;
}

// read_field_value in text[0, length).
int32_t read_field_value(const char* text, int length, int& position) {
    int32_t value = 0;
    const char* at = text + position;
    if (read_plain_coordinate(at, text + length, value)) {
        position = static_cast<int>(at - text);
        return value;
    }
    return read_field_value_fallback(text, length, position);
}

}  // namespace

int32_t read_field_value_fallback(const Line& line, int& position) {
    return read_field_value_fallback(line.text, line.length, position);
}

bool read_field_at(const char*& at, const char* end, int32_t& value) {
    const char* stop = at;
    while (stop < end && *stop != ' ') ++stop;
    const auto* backslash = static_cast<const char*>(std::memchr(at, '\\', static_cast<size_t>(stop - at)));
    value = convert_field(at, static_cast<int>((backslash != nullptr ? backslash : stop) - at));
    // at stays at the field's start, as the position is set anew once the next line is read.
    if (backslash != nullptr) return true;
    at = stop < end ? stop + 1 : stop;
    return false;
}

void continue_on_next_line(PemInput& input, Line& line, int& position, bool& continued) {
    read_line(input, line, LINE_LIMIT);
    // A leading blank left in place would end an empty field, read as a coordinate of 0.
    position = line.length > 0 && line.text[0] == ' ' ? 1 : 0;
    // Only ever set here, so one flag covers both coordinates of a point; the caller starts it at
    // false.
    continued = true;
}

int32_t read_point_value_fallback(PemInput& input, Line& line, int& position, bool& continued) {
    const char* at = line.text + position;
    int32_t value = 0;
    if (read_field_at(at, line.text + line.length, value)) {
        continue_on_next_line(input, line, position, continued);
    } else {
        position = static_cast<int>(at - line.text);
    }
    return value;
}

RecordBox read_record_box(const Line& line) {
    int position = skip_fields(line, 0, BOX_X1_FIELD);
    RecordBox box;
    box.box_x1 = read_field_value(line, position);
    box.box_y1 = read_field_value(line, position);
    box.box_x2 = read_field_value(line, position);
    box.box_y2 = read_field_value(line, position);
    return box;
}

PolyRecord read_poly_record(const char* text, int length, int& position, bool* plain) {
    PolyRecord record;
    const bool in_one_step = read_plain_poly_record(dispatched_kernel(), text, length, position, record);
    if (plain != nullptr) *plain = in_one_step;
    if (in_one_step) return record;
    // A field that is not plain: each read the general way.
    position = skip_fields(text, length, 0, BOX_X1_FIELD);
    record.box_x1 = low_16_bits(read_field_value(text, length, position));
    record.box_y1 = low_16_bits(read_field_value(text, length, position));
    // The box's y left position at field BOX_Y1_FIELD + 1, so the skip is counted from there.
    position = skip_fields(text, length, position, POINT_COUNT_FIELD - (BOX_Y1_FIELD + 1));
    // A count beyond 16 bits wraps: 70000 is kept as 4464, and 40000 as -25536, for which a loop
    // over the points takes no turn.
    record.point_count = low_16_bits(read_field_value(text, length, position));
    return record;
}
