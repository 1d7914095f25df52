// The PAS Programmed-Fill format as quendril writes it and its preview reads it: the
// fill square, the four header lines, the layout of a "@TILELINE " record and the
// rule for its pair count. The writer and the preview's scanner both take these from
// here.
//
//   @VERSION 10000            the header: the version line, an empty line, the
//                             system line, then the tile keyword and the count
//   @SYSENV 0
//   @TILE count
//   @TILELINE index pairs X Y X Y \        a record: its head, its points, a blank
//   X Y X Y first-X first-Y                behind each; a continued line ends in a
//                                          backslash; the closing pair repeats the
//                                          first point, with no blank behind it
//
// Every line ends CR LF; every number is a plain signed decimal.
#pragma once

#include <cstdint>
#include <string_view>

// The side of the square fill area, in the file's units.
inline constexpr int GRID_SIZE = 1024;

inline constexpr int PAS_HEADER_LINES = 4;
inline constexpr std::string_view PAS_VERSION_LINE = "@VERSION 10000";
inline constexpr std::string_view PAS_SYSENV_LINE = "@SYSENV 0";
inline constexpr std::string_view PAS_TILE_KEYWORD = "@TILE ";          // the fourth line, then the tile count
inline constexpr std::string_view PAS_TILE_WORD = PAS_TILE_KEYWORD.substr(0, PAS_TILE_KEYWORD.size() - 1);
inline constexpr std::string_view PAS_TILELINE_KEYWORD = "@TILELINE ";  // a record's head: index, pairs, a blank each
inline constexpr std::string_view PAS_LINE_END = "\r\n";
inline constexpr char PAS_CONTINUATION = '\\';  // behind a point's blank, then the line end

// What header line index (0 to 3) holds; the fourth begins with PAS_TILE_KEYWORD,
// the tile count behind it.
constexpr std::string_view pas_header_line(int index) {
    return index == 0 ? PAS_VERSION_LINE : index == 1 ? std::string_view() : index == 2 ? PAS_SYSENV_LINE : PAS_TILE_KEYWORD;
}

// True when text, without its line end, is header line index as a PAS file has it.
constexpr bool is_pas_header_line(int index, std::string_view text) {
    return index == 3 ? text.substr(0, PAS_TILE_KEYWORD.size()) == PAS_TILE_KEYWORD : text == pas_header_line(index);
}

// The pair count in a record's head: its points and the closing pair, formed in 32 bits.
constexpr int32_t pair_count_of(int16_t point_count) { return int32_t{point_count} + 1; }

// The most pairs a record can hold: a point count is a signed 16-bit number.
inline constexpr int64_t PAS_MOST_PAIRS = pair_count_of(INT16_MAX);

// The pairs a record holds for the pair count in its head: a count of 0 or less
// still closes with one pair.
constexpr int64_t pairs_in_record(int64_t pair_count) { return pair_count >= 1 ? pair_count : 1; }
