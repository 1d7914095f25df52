// Reading of PEM polygon files, version 1.0: one line at a time under a length
// limit, the five-line header with its version mark, the @POLY record lines, their
// blank-separated fields and numbers, and the continuation of a record onto further
// lines behind a backslash.
//
// The input is taken in fixed blocks and read by the program's own text rules on
// every platform: every carriage return is dropped, the first Ctrl-Z ends the input,
// a line feed ends a line, and a line's text ends at its first NUL byte. Nothing is
// allocated; the caller owns the input, the current line and the position in it.
#pragma once

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "system/content_hash.h"

inline constexpr int SHORT_LINE_LIMIT = 99;  // header lines 1, 2, 3 and 5
inline constexpr int LINE_LIMIT = 1999;      // header line 4, record and continuation lines
inline constexpr int FIELD_LIMIT = 9;        // characters of a field that take part in its number
inline constexpr size_t INPUT_BLOCK = 64 * 1024;

struct PemInput {
    int fd = -1;
    bool at_end = false;         // end of file, a Ctrl-Z, or a failed read
    bool read_failed = false;    // a read failed; the input counts as ended
    bool block_has_nul = false;  // lines taken from this block must be cut at a NUL
    uint64_t bytes_read = 0;     // bytes brought in before the end or a Ctrl-Z
    ContentHash content;         // the hash of those bytes
    size_t start = 0;            // unread bytes of the block: [start, stop)
    size_t stop = 0;
    unsigned char block[INPUT_BLOCK];
};

// One line as the last read left it. length counts the characters before the
// terminator; the text ends at the first NUL that the line held. Eight bytes beyond
// the longest line let a field be looked at eight characters at a time.
struct Line {
    char text[LINE_LIMIT + 8] = {};
    int length = 0;
};
// A field starts at most at the end of the longest line (LINE_LIMIT - 1), a sign moves
// the eight-character look one on, and the look must stay within the text.
static_assert(sizeof(Line{}.text) >= (LINE_LIMIT - 1) + 1 + 8, "room for reading a field eight characters at once");
static_assert(CHAR_BIT == 8, "a field's characters are read as the bytes of one 64-bit word");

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

// What each field of a record line is, numbered from 0 at the line's start: the
// keyword, fields no pass reads, the box (its first corner the record's origin), the
// point count, then the points' x and y in turn.
enum class RecordField { keyword, unread, box_x1, box_y1, box_x2, box_y2, point_count, point };
RecordField record_field(int field);
inline constexpr int RECORD_FIELDS = 28;  // the fields before the first point's x

// The name of a record field in the program's own words ("box_x1", "point_count").
const char* record_field_name(RecordField field);

// Makes input read the open file descriptor fd from where it stands.
void start_input(PemInput& input, int fd);

// The bytes of the file taken so far: what the lines read up to now were made of.
inline uint64_t bytes_taken(const PemInput& input) { return input.bytes_read - (input.stop - input.start); }

// Takes the characters up to and including the next line feed, at most limit - 1 of
// them (limit <= LINE_LIMIT). False, with an empty line, when not one character can
// be read; a read that fails loses the line being taken and ends the input.
bool read_line(PemInput& input, Line& line, int limit);

// Removes one line feed at the end of the line, if it ends with one.
void strip_newline(Line& line);

// Gives the length of the field that starts at position; returns where the next one starts.
int next_field(const Line& line, int position, int& field_length);

// The position count fields on from position.
int skip_fields(const Line& line, int position, int count);

// The number of the field at position; position moves past the field.
int32_t read_field_value(const Line& line, int& position);
// The same for any field, without the one-step reading.
int32_t read_field_value_general(const Line& line, int& position);

inline constexpr int HEADER_LINES = 5;

// The limit of header line index (0 to 4) when it is read.
int header_line_limit(int index);

// True when line, header line 1, begins with "@VERSION 10000".
bool has_version_mark(const Line& line);

// Reads the five header lines, the fourth into line. True when the first begins
// with "@VERSION 10000".
bool read_pem_header(PemInput& input, Line& line);

// True when line begins with "@POLY " in the first column.
bool is_record_line(const Line& line);

// Reads on until line holds a record line, its line feed removed. False at the end
// of the input.
bool next_poly_line(PemInput& input, Line& line);

// The box of the record line in line.
RecordBox read_record_box(const Line& line);

// The origin and point count of the record line in line; position is left at the
// first point's x.
PolyRecord read_poly_record(const Line& line, int& position);

// Passes over the lines that continue the record in line: as long as the line last
// passed over (the record line first) holds a backslash, the next one. Lines that lie
// whole in the block are looked at where they stand; what line holds afterwards is
// no longer the record's.
void skip_continuation_lines(PemInput& input, Line& line);

// Reads one coordinate at position. A backslash in its field ends the line: the
// value is what stands before it, the next line replaces the current one, position
// goes to its start past one leading blank, and continued becomes true.
int32_t read_point_value(PemInput& input, Line& line, int& position, bool& continued);
// The same for any field, without the one-step reading.
int32_t read_point_value_general(PemInput& input, Line& line, int& position, bool& continued);

// The signed 16-bit value a number is kept as: its low 16 bits.
inline int16_t low_16_bits(int64_t number) { return static_cast<int16_t>(static_cast<uint16_t>(number)); }

// The sign and digits that begin the field at position (none: 0), read in one step:
// end becomes the index of the character behind them. False, with nothing given,
// when eight digits or more follow the sign; the general way, bound by FIELD_LIMIT,
// reads those. Inline, being the inner loop of the second pass.
inline bool read_plain_digits(const Line& line, int position, int32_t& value, int& end) {
    const char* field = line.text + position;
    const char* s = field + (*field == '-' || *field == '+' ? 1 : 0);
    // Eight characters, the first in the lowest byte on every platform.
    uint64_t chars = 0;
    std::memcpy(&chars, s, sizeof chars);
    if constexpr (std::endian::native == std::endian::big) chars = __builtin_bswap64(chars);
    const uint64_t digits = chars - 0x3030303030303030ULL;
    // A byte's top bit marks a byte that is no digit. Borrows and carries run only
    // upward from such a byte, so every byte up to the first of them is exact.
    const uint64_t not_digit = (digits | (chars + 0x4646464646464646ULL)) & 0x8080808080808080ULL;
    if (not_digit == 0) return false;
    const int count = __builtin_ctzll(not_digit) >> 3;
    // The digits moved to the top, zeros before them, then combined in pairs, fours and
    // eights. The first character is the lowest byte, so within each pair of groups the
    // lower one holds the higher digits: multiplying by 10^k * 2^w + 1 (w the group's
    // width in bits, 10^k the value of the group above it) adds ten-to-the-k times the
    // lower group into the upper one, and the shift brings the sum down into the lower
    // group's place: 2561 = 10 * 2^8 + 1, 6553601 = 100 * 2^16 + 1,
    // 42949672960001 = 10000 * 2^32 + 1. Nine digits at most stay within 32 bits.
    uint64_t v = count == 0 ? 0 : digits << (8 * (8 - count));
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
    v = ((v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
    value = *field == '-' ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
    end = static_cast<int>(s + count - line.text);
    return true;
}

// The common coordinate field in one step: an optional minus, at most seven digits,
// then a blank, the line's end (line_end, where the line's terminator stands) or the
// line feed that ends a continuation line. The
// terminator is tested before the digits are combined. True with value set and at
// moved past the field and its blank; false, with nothing changed, for any other
// field, which read_point_value reads. It takes a pointer into the line's text, not
// the line, so that a caller can keep it in a register. Inline, being the inner loop
// of the second pass.
[[gnu::always_inline]] inline bool read_plain_coordinate(const char*& at, const char* line_end, int32_t& value) {
    // A minus is common, a plus rare: a field with a plus is left to the general way.
    const bool negative = *at == '-';
    const char* digits_at = at + (negative ? 1 : 0);
    uint64_t chars = 0;
    std::memcpy(&chars, digits_at, sizeof chars);
    if constexpr (std::endian::native == std::endian::big) chars = __builtin_bswap64(chars);
    const uint64_t digits = chars - 0x3030303030303030ULL;
    // As in read_plain_digits. The top bit forced on makes eight digits count as seven
    // followed by a digit, which is no terminator: the field is then left to the general way.
    const uint64_t not_digit = ((digits | (chars + 0x4646464646464646ULL)) & 0x8080808080808080ULL) | (1ULL << 63);
    const int count = __builtin_ctzll(not_digit) >> 3;
    const char* behind = digits_at + count;
    const bool blank = *behind == ' ';
    // A continuation line keeps its line feed: its last field ends there, and so does the line.
    if (!blank && behind + (*behind == '\n' ? 1 : 0) != line_end) return false;
    // Combined as in read_plain_digits. Two shifts, so that no digits (count 0) shift
    // everything out without a shift by 64.
    uint64_t v = (digits << (8 * (7 - count))) << 8;
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
    v = ((v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
    value = negative ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
    at = blank ? behind + 1 : line_end;
    return true;
}

// Reads the next line into line for a point field that ended its line with a
// backslash: position goes to its start, past one leading blank.
void continue_on_next_line(PemInput& input, Line& line, int& position, bool& continued);

// The common field in one step: its sign and digits, then a blank or the line's end.
// True with position moved past it; else false, with end where the digits stopped,
// or -1 when they could not be read in one step.
inline bool read_plain_field(const Line& line, int& position, int32_t& value, int& end) {
    if (!read_plain_digits(line, position, value, end)) {
        end = -1;
        return false;
    }
    if (line.text[end] == ' ') {
        position = end + 1;
        return true;
    }
    if (end == line.length) {
        position = end;
        return true;
    }
    return false;
}

inline int32_t read_field_value(const Line& line, int& position) {
    int32_t value = 0;
    const char* at = line.text + position;
    if (!read_plain_coordinate(at, line.text + line.length, value)) return read_field_value_general(line, position);
    position = static_cast<int>(at - line.text);
    return value;
}

inline int32_t read_point_value(PemInput& input, Line& line, int& position, bool& continued) {
    int32_t value = 0;
    int end = 0;
    if (read_plain_field(line, position, value, end)) return value;
    if (end >= 0 && line.text[end] == '\\') {
        continue_on_next_line(input, line, position, continued);
        return value;
    }
    return read_point_value_general(input, line, position, continued);
}
