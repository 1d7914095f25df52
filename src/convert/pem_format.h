// The PEM polygon format, version 1.0, as the reader takes it: the version mark that
// begins the five-line header, the keyword that begins a record line, the Ctrl-Z that
// ends the input, the line and field limits, and the layout of a record's fields
// with their one numbering. Every other module and program takes these from here.
#pragma once

#include <cstddef>
#include <string_view>

// Header line 1 begins with the version mark; a record line with the keyword and a
// blank, in the first column.
inline constexpr std::string_view PEM_VERSION_MARK = "@VERSION 10000";
inline constexpr std::string_view PEM_RECORD_KEYWORD = "@POLY ";
// The keyword itself, without its blank, and the version mark's word, without its number.
inline constexpr std::string_view PEM_KEYWORD = PEM_RECORD_KEYWORD.substr(0, PEM_RECORD_KEYWORD.size() - 1);
inline constexpr std::string_view PEM_VERSION_WORD = PEM_VERSION_MARK.substr(0, PEM_VERSION_MARK.find(' '));

// The first Ctrl-Z ends the input; nothing behind it is read.
inline constexpr unsigned char PEM_CTRL_Z = 0x1A;

inline constexpr int HEADER_LINES = 5;
inline constexpr int SHORT_LINE_LIMIT = 99;  // header lines 1, 2, 3 and 5
inline constexpr int LINE_LIMIT = 1999;      // header line 4, record and continuation lines
inline constexpr int FIELD_LIMIT = 9;        // characters of a field that take part in its number

// The limit of header line index (0 to 4) when it is read.
constexpr int header_line_limit(int index) { return index == 3 ? LINE_LIMIT : SHORT_LINE_LIMIT; }

// The fields of a record line, numbered from 0 at the line's start: the keyword,
// fields no pass reads, the box (its first corner the record's origin), fields no
// pass reads, the point count, then the points' x and y in turn.
inline constexpr int KEYWORD_FIELD = 0;
inline constexpr int BOX_X1_FIELD = 10;
inline constexpr int BOX_Y1_FIELD = 11;
inline constexpr int BOX_X2_FIELD = 12;
inline constexpr int BOX_Y2_FIELD = 13;
inline constexpr int POINT_COUNT_FIELD = 27;
inline constexpr int FIRST_POINT_FIELD = 28;  // x of point 0; point k's x is field 28 + 2k
inline constexpr int RECORD_FIELDS = FIRST_POINT_FIELD;  // the fields before the first point's x
static_assert(BOX_Y1_FIELD == BOX_X1_FIELD + 1 && BOX_X2_FIELD == BOX_Y1_FIELD + 1 &&
                  BOX_Y2_FIELD == BOX_X2_FIELD + 1 && FIRST_POINT_FIELD == POINT_COUNT_FIELD + 1,
              "the box's four fields stand in a row, the first point right behind the count");

// What each field of a record line is.
enum class RecordField { keyword, unread, box_x1, box_y1, box_x2, box_y2, point_count, point };
RecordField record_field(int field);

// The name of a record field in the program's own words ("box_x1", "point_count").
const char* record_field_name(RecordField field);
