// The fields of a PEM record line: blank-separated runs of characters, each turned
// into a number under FIELD_LIMIT, a coordinate's field able to take the record onto
// its next line behind a backslash; and the named fields of a record that the two
// passes read. The layout and its numbering are pem_format's.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/pem_format.h"
#include "convert/pem_lines.h"
#include "convert/read_events.h"

// A record line begins with PEM_RECORD_KEYWORD, whose blank ends its first field:
// the fields behind it are counted from there.
inline constexpr int KEYWORD_FIELD_END = static_cast<int>(PEM_RECORD_KEYWORD.size());
static_assert(PEM_RECORD_KEYWORD.back() == ' ' && PEM_RECORD_KEYWORD.find(' ') == PEM_RECORD_KEYWORD.size() - 1,
              "the keyword is the first field and its one blank");

// The named fields of one @POLY record that the second pass keeps, as 16-bit values:
// the origin (the box's first corner) and the point count. The whole box is the first
// pass's, in RecordBox.
struct PolyRecord {
    int16_t box_x1 = 0;
    int16_t box_y1 = 0;
    int16_t point_count = 0;
};

// The box of a record line as the first pass takes it: the full numbers, which the
// Extent compares before it keeps their low 16 bits.
struct RecordBox {
    int32_t box_x1 = 0;
    int32_t box_y1 = 0;
    int32_t box_x2 = 0;
    int32_t box_y2 = 0;
};

// The signed 16-bit value a number is kept as: its low 16 bits.
inline int16_t low_16_bits(int64_t number) { return static_cast<int16_t>(static_cast<uint16_t>(number)); }

// Gives the length of the field that starts at position in text[0, length); returns
// where the next one starts.
int next_field(const char* text, int length, int position, int& field_length);
inline int next_field(const Line& line, int position, int& field_length) {
    return next_field(line.text, line.length, position, field_length);
}

// The position count fields on from position, in text[0, length) (with
// KERNEL_READ_PAD readable bytes behind it) or in line.
int skip_fields(const char* text, int length, int position, int count);
inline int skip_fields(const Line& line, int position, int count) {
    return skip_fields(line.text, line.length, position, count);
}

// The field at at in a text that ends at end, read the general way: value is the
// number of what stands before any backslash in it. True when a backslash stands in
// it (the record then goes on on the next line); else at moves behind the field and
// its blank.
bool read_field_at(const char*& at, const char* end, int32_t& value);

// The number of the field at position; position moves past the field. Inline, below.
inline int32_t read_field_value(const Line& line, int& position);

// Reads one coordinate at position. A backslash in its field ends the line: the
// value is what stands before it, the next line replaces the current one, position
// goes to its start past one leading blank, and continued becomes true. Inline,
// below, being the inner loop of the second pass.
inline int32_t read_point_value(PemInput& input, Line& line, int& position, bool& continued);

// True when text[0, length) begins as a record line does.
inline bool is_record_text(const char* text, size_t length) {
    return length >= PEM_RECORD_KEYWORD.size() &&
           std::memcmp(text, PEM_RECORD_KEYWORD.data(), PEM_RECORD_KEYWORD.size()) == 0;
}

// The box of the record line in line.
RecordBox read_record_box(const Line& line);

// The origin and point count of the record line text[0, length) (in a Line or as a
// BlockLine in the block; it begins with PEM_RECORD_KEYWORD); position is left at
// the first point's x. plain, where given, tells whether each of the three fields
// was read in one step (an optional minus and at most seven digits).
PolyRecord read_poly_record(const char* text, int length, int& position, bool* plain = nullptr);
inline PolyRecord read_poly_record(const Line& line, int& position, bool* plain = nullptr) {
    return read_poly_record(line.text, line.length, position, plain);
}

// ---------------------------------------------------------------------------------
// Internal: the one-step reading of a plain field, which read_field_value and
// read_point_value try first. Inline here only for the loops that read every
// coordinate of a file (the second pass's, the check's walk); everyone else calls
// the two functions above.

// An optional minus and at most seven digits at the start of a field, looked at as
// one eight-character word: behind is the character after them, count their number.
struct PlainDigits {
    uint64_t digits = 0;  // the eight characters less '0' each, the first in the lowest byte
    const char* behind = nullptr;
    int count = 0;
    unsigned top = 0;     // the top bit of the byte behind them: 8 * count + 7
    bool negative = false;
};

// The digits at digits_at, behind a minus where negative.
[[gnu::always_inline]] inline PlainDigits scan_digits(const char* digits_at, bool negative) {
    PlainDigits d;
    d.negative = negative;
    uint64_t chars = 0;
    std::memcpy(&chars, digits_at, sizeof chars);
    if constexpr (std::endian::native == std::endian::big) chars = __builtin_bswap64(chars);
    d.digits = chars - 0x3030303030303030ULL;
    // A byte's top bit marks a byte that is no digit. Borrows and carries run only
    // upward from such a byte, so every byte up to the first of them is exact. The
    // top bit forced on makes eight digits count as seven followed by a digit, which
    // no caller takes for a field's end.
    const uint64_t not_digit =
        ((d.digits | (chars + 0x4646464646464646ULL)) & 0x8080808080808080ULL) | (1ULL << 63);
    d.top = static_cast<unsigned>(__builtin_ctzll(not_digit));
    d.count = static_cast<int>(d.top >> 3);
    d.behind = digits_at + d.count;
    return d;
}

[[gnu::always_inline]] inline PlainDigits scan_plain_digits(const char* at) {
    // A minus is common, a plus rare: a field with a plus has no digits here.
    const bool negative = *at == '-';
    return scan_digits(at + (negative ? 1 : 0), negative);
}

// The value of the digits. They are moved to the top, zeros before them, then
// combined in pairs, fours and eights. The first character is the lowest byte, so
// within each pair of groups the lower one holds the higher digits: multiplying by
// 10^k * 2^w + 1 (w the group's width in bits, 10^k the value of the group above it)
// adds ten-to-the-k times the lower group into the upper one, and the shift brings
// the sum down into the lower group's place: 2561 = 10 * 2^8 + 1,
// 6553601 = 100 * 2^16 + 1, 42949672960001 = 10000 * 2^32 + 1. One to four digits,
// the most common, take two steps in 32 bits, where what each product loses above
// them lies in the groups that are dropped; more take three in 64, with two shifts,
// so that no digits (count 0) shift everything out without a shift by 64.
[[gnu::always_inline]] inline int32_t plain_value(const PlainDigits& d) {
    uint32_t value = 0;
    // 8 * (4 - count) is 39 - top, 8 * (7 - count) is 63 - top.
    if (d.top - 15 <= 39 - 15) [[likely]] {  // one to four digits
        uint32_t v = static_cast<uint32_t>(d.digits) << (39 - d.top);
        v = ((v * 2561) >> 8) & 0x00FF00FFU;
        value = (v * 6553601) >> 16;
    } else {
        uint64_t v = (d.digits << (63 - d.top)) << 8;
        v = (v * 2561) >> 8;
        v = ((v & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
        v = ((v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
        value = static_cast<uint32_t>(v);
    }
    return d.negative ? -static_cast<int32_t>(value) : static_cast<int32_t>(value);
}

// True when the digits end their field: a blank, the line's end (line_end, where
// the line's terminator stands) or the line feed that ends a continuation line read
// into a Line, where its last field ends and so does the line. A line's text in the
// block ends at its line feed, which the test takes too: the digits never run on
// behind line_end.
[[gnu::always_inline]] inline bool ends_field(const PlainDigits& d, const char* line_end) {
    return *d.behind == ' ' || d.behind + (*d.behind == '\n' ? 1 : 0) >= line_end;
}

// The common field in one step: an optional minus, at most seven digits, then the
// field's end. The end is tested before the digits are combined. True with value
// set and at moved past the field and its blank; false, with nothing changed, for
// any other field. It takes a pointer into the line's text, not the line, so that a
// caller can keep it in a register.
//
// take_plain_field is its last step, on the digits d of the field at at. A field
// without a minus goes its own way, which knows it has no sign: the common case is
// then spared the sign's steps.
[[gnu::always_inline]] inline bool take_plain_field(const PlainDigits& d, const char*& at, const char* line_end,
                                                    int32_t& value) {
    if (!ends_field(d, line_end)) return false;
    value = plain_value(d);
    at = *d.behind == ' ' ? d.behind + 1 : line_end;
    return true;
}

[[gnu::always_inline]] inline bool read_plain_coordinate(const char*& at, const char* line_end, int32_t& value) {
    if (*at != '-') [[likely]] return take_plain_field(scan_digits(at, false), at, line_end, value);
    return take_plain_field(scan_digits(at + 1, true), at, line_end, value);
}

// read_poly_record's one step, inline for the second pass: each of the three fields
// plain, the head looked at by take_head of kernel where it has one, else the fields
// between them skipped by its skip_fields from behind the keyword on. False, nothing
// changed, where a field is not plain.
[[gnu::always_inline]] inline bool read_plain_poly_record(const BlockKernel& kernel, const char* text, int length,
                                                          int& position, PolyRecord& record) {
    const char* const end = text + length;
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t count = 0;
    const char* at = nullptr;
    TakenHead head;
    if (kernel.take_head != nullptr && kernel.take_head(text, length, head)) {
        x1 = head.box_x1;
        y1 = head.box_y1;
        at = text + head.count_at;
    } else {
        at = text + kernel.skip_fields(text, length, KEYWORD_FIELD_END, BOX_X1_FIELD - 1);
        if (!read_plain_coordinate(at, end, x1) || !read_plain_coordinate(at, end, y1)) return false;
        at = text + kernel.skip_fields(text, length, static_cast<int>(at - text), POINT_COUNT_FIELD - (BOX_Y1_FIELD + 1));
    }
    if (!read_plain_coordinate(at, end, count)) return false;
    record.box_x1 = low_16_bits(x1);
    record.box_y1 = low_16_bits(y1);
    record.point_count = low_16_bits(count);
    position = static_cast<int>(at - text);
    return true;
}

// The way of read_field_value for a field that is not plain.
int32_t read_field_value_fallback(const Line& line, int& position);

inline int32_t read_field_value(const Line& line, int& position) {
    int32_t value = 0;
    const char* at = line.text + position;
    if (!read_plain_coordinate(at, line.text + line.length, value)) return read_field_value_fallback(line, position);
    position = static_cast<int>(at - line.text);
    return value;
}

// The ways of read_point_value that are not taken in one step: the next line read
// behind a plain value's backslash, and any field that is not plain.
void continue_on_next_line(PemInput& input, Line& line, int& position, bool& continued);
int32_t read_point_value_fallback(PemInput& input, Line& line, int& position, bool& continued);

// read_point_value on a pointer into line's text, at, with line_end where the line's
// text ends, both kept up to date when the next line replaces the current one: the
// second pass keeps them in registers. The field's digits are looked at once.
[[gnu::always_inline]] inline int32_t read_point_at(PemInput& input, Line& line, const char*& at,
                                                    const char*& line_end, bool& continued) {
    const PlainDigits d = scan_plain_digits(at);
    if (ends_field(d, line_end)) [[likely]] {
        at = *d.behind == ' ' ? d.behind + 1 : line_end;
        return plain_value(d);
    }
    int position = static_cast<int>(at - line.text);
    int32_t value = 0;
    if (*d.behind == '\\') {
        // The last value of a continued line.
        value = plain_value(d);
        continue_on_next_line(input, line, position, continued);
    } else {
        value = read_point_value_fallback(input, line, position, continued);
    }
    at = line.text + position;
    line_end = line.text + line.length;
    return value;
}

inline int32_t read_point_value(PemInput& input, Line& line, int& position, bool& continued) {
    const char* at = line.text + position;
    const char* line_end = line.text + line.length;
    const int32_t value = read_point_at(input, line, at, line_end, continued);
    position = static_cast<int>(at - line.text);
    return value;
}

// ---------------------------------------------------------------------------------
// The same readings told to an observer: each field read other than as plain
// digits, each value kept as its low 16 bits, each backslash and whether the pass
// follows it. field is the record field's number. With NoObserver these are the
// functions above.

// The number that text[0, length) begins with: white space, one sign, decimal
// digits, of its first FIELD_LIMIT characters.
int32_t convert_field(const char* text, int length);

// Why text[0, length), a field, reads as it does: FIELD_EMPTY, FIELD_IN_PART and
// FIELD_CUT bits, 0 for a plain integer.
uint8_t field_reading(const char* text, int length);

template <typename Observer>
void tell_field(const Observer& observer, ReadEvent kind, int field, int index, int length, int32_t value,
                uint8_t why = 0, bool flag = false) {
    ReadEventAt e = event_at(kind, index, 0, flag);
    e.field = field;
    e.count = length;
    e.value = value;
    e.why = why;
    observer(e);
}

// What a field's reading tells: why it reads as it does, and a value beyond 16 bits.
template <typename Observer>
void tell_value(const Observer& observer, int field, int index, const char* text, int length, int32_t value) {
    if (const uint8_t why = field_reading(text, length)) {
        tell_field(observer, ReadEvent::field_value, field, index, length, value, why);
    }
    if (value != low_16_bits(value)) tell_field(observer, ReadEvent::beyond_16_bits, field, index, length, value);
}

template <typename Observer>
int32_t read_field_value(const Line& line, int& position, int field, const Observer& observer) {
    if constexpr (!observes<Observer>) {
        return read_field_value(line, position);
    } else {
        const int at = position;
        int32_t value = 0;
        const char* plain = line.text + position;
        const char first = plain[plain[0] == '-' ? 1 : 0];
        if (first >= '0' && first <= '9' && read_plain_coordinate(plain, line.text + line.length, value)) {
            // Sign and digits alone: only the value may be told.
            position = static_cast<int>(plain - line.text);
            if (value != low_16_bits(value)) {
                tell_field(observer, ReadEvent::beyond_16_bits, field, at, static_cast<int>(plain - line.text) - at -
                           (plain[-1] == ' ' ? 1 : 0), value);
            }
            return value;
        }
        int length = 0;
        next_field(line, position, length);
        value = read_field_value(line, position);
        tell_value(observer, field, at, line.text + at, length, value);
        return value;
    }
}

template <typename Observer>
void continue_on_next_line(PemInput& input, Line& line, int& position, bool& continued, const Observer& observer) {
    read_line(input, line, LINE_LIMIT, observer);
    position = line.length > 0 && line.text[0] == ' ' ? 1 : 0;
    continued = true;
    ReadEventAt e;
    e.kind = ReadEvent::continuation_read;
    e.text = line.text;
    e.length = line.length;
    observer(e);
}

template <typename Observer>
int32_t read_point_value(PemInput& input, Line& line, int& position, bool& continued, int field,
                         const Observer& observer) {
    if constexpr (!observes<Observer>) {
        return read_point_value(input, line, position, continued);
    } else {
        const int at = position;
        int length = 0;
        next_field(line, position, length);
        const char* text = line.text + at;
        const auto* backslash = static_cast<const char*>(std::memchr(text, '\\', static_cast<size_t>(length)));
        if (backslash == nullptr) {
            position = at;
            return read_field_value(line, position, field, observer);
        }
        const auto before = static_cast<int>(backslash - text);
        const int32_t value = convert_field(text, before);
        tell_value(observer, field, at, text, before, value);
        tell_field(observer, ReadEvent::backslash, field, at + before, length, value, 0, true);
        continue_on_next_line(input, line, position, continued, observer);
        return value;
    }
}

template <typename Observer>
RecordBox read_record_box(const Line& line, const Observer& observer) {
    if constexpr (!observes<Observer>) {
        return read_record_box(line);
    } else {
        int position = skip_fields(line, 0, BOX_X1_FIELD);
        RecordBox box;
        box.box_x1 = read_field_value(line, position, BOX_X1_FIELD, observer);
        box.box_y1 = read_field_value(line, position, BOX_Y1_FIELD, observer);
        box.box_x2 = read_field_value(line, position, BOX_X2_FIELD, observer);
        box.box_y2 = read_field_value(line, position, BOX_Y2_FIELD, observer);
        return box;
    }
}

// Each backslash in the fields before the first point, which the second pass does
// not follow.
template <typename Observer>
void tell_unfollowed_backslashes(const Line& line, const Observer& observer) {
    // Mostly there is none among those fields: looked for in all of them at once.
    const int points_at = skip_fields(line, 0, RECORD_FIELDS);
    if (std::memchr(line.text, '\\', static_cast<size_t>(points_at)) == nullptr) return;
    int position = 0;
    for (int field = 0; field < RECORD_FIELDS && position < line.length; ++field) {
        int length = 0;
        const int next = next_field(line, position, length);
        const char* text = line.text + position;
        if (const void* b = std::memchr(text, '\\', static_cast<size_t>(length))) {
            tell_field(observer, ReadEvent::backslash, field,
                       position + static_cast<int>(static_cast<const char*>(b) - text), length, 0);
        }
        position = next;
    }
}

template <typename Observer>
PolyRecord read_poly_record(const Line& line, int& position, const Observer& observer) {
    if constexpr (!observes<Observer>) {
        return read_poly_record(line, position);
    } else {
        tell_unfollowed_backslashes(line, observer);
        PolyRecord record;
        position = skip_fields(line, 0, BOX_X1_FIELD);
        record.box_x1 = low_16_bits(read_field_value(line, position, BOX_X1_FIELD, observer));
        record.box_y1 = low_16_bits(read_field_value(line, position, BOX_Y1_FIELD, observer));
        position = skip_fields(line, position, POINT_COUNT_FIELD - (BOX_Y1_FIELD + 1));
        record.point_count = low_16_bits(read_field_value(line, position, POINT_COUNT_FIELD, observer));
        return record;
    }
}
