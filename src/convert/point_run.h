// The second pass's points read where their text lies: a record's point fields taken
// a run of plain points at a time by the block kernel, straight from the input's
// block, its continuation lines taken in place behind their backslashes. Whatever
// is not plain (a field that is not an optional minus and one to seven digits, a CR,
// a NUL, a line that crosses the block's end or its limit) goes to the reader's own
// field steps on the current line, which read it as they always do; the values are
// the same either way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/block_kernel.h"
#include "convert/block_kernel_scalar.h"
#include "convert/pem_fields.h"
#include "convert/pem_lines.h"

// Where the points are read: the current line's text, in the input's block or in
// the current line, from at to end, where its last field ends (before a line feed).
struct PointCursor {
    const char* at = nullptr;
    const char* end = nullptr;
    const char* line_start = nullptr;  // where the line's text begins
    bool line_feed = false;            // a line feed stands at end
    uint8_t line_end_bytes = 0;        // the bytes of the file that end the line: its CR LF, LF or none
    bool in_block = false;             // the text lies in the input's block, not in the line
};

// The cursor on the line's text from position on.
PointCursor cursor_in_line(const Line& line, int position);

// Takes the next line where it lies in the block, when it lies whole within it under
// LINE_LIMIT and the block holds no NUL and the line no CR but one in front of its
// line feed; the cursor is then on it, past one leading blank. False, nothing taken,
// otherwise.
bool take_line_in_place(PemInput& input, PointCursor& c);

// One coordinate the way of the reader's own field steps: the cursor's text moved
// into line where it lies in the block, then read_point_at.
int32_t read_coordinate_in_line(PemInput& input, Line& line, PointCursor& c, bool& continued);

// One coordinate at the cursor: a plain field ended by a blank or by the line's end,
// a plain field whose backslash ends the line (the next line then taken in place
// where it can be, continued set), or else the reader's own steps. plain_bytes counts
// the bytes that the first two took.
inline int32_t read_coordinate(PemInput& input, Line& line, PointCursor& c, bool& continued, uint64_t& plain_bytes);

// The line behind a backslash: taken in place where it can be, else read into line;
// the cursor on it past one leading blank, continued set.
void continue_points(PemInput& input, Line& line, PointCursor& c, bool& continued, uint64_t& plain_bytes);

inline int32_t read_coordinate(PemInput& input, Line& line, PointCursor& c, bool& continued, uint64_t& plain_bytes) {
    int32_t value = 0;
    const char* q = block_scalar::plain_number(c.at, c.end, value);
    if (q != nullptr) {
        if (q == c.end || *q == ' ') {
            const char* behind = q == c.end ? q : q + 1;
            plain_bytes += static_cast<uint64_t>(behind - c.at);
            c.at = behind;
            return value;
        }
        // The last value of a continued line: then the backslash that ends the line.
        if (*q == '\\' && q + 1 == c.end) {
            plain_bytes += static_cast<uint64_t>(c.end - c.at) + c.line_end_bytes;
            continue_points(input, line, c, continued, plain_bytes);
            return value;
        }
    }
    return read_coordinate_in_line(input, line, c, continued);
}

// The points read a run at a time.
inline constexpr size_t POINT_RUN = 32;

// Reads count points from the cursor on and hands each to sink(x, y, continued) in
// turn, continued telling that the point's text ended its line; stops early when sink
// returns false or when a line that a backslash asked for could not be read (the
// input then tells read_failed). plain_bytes counts the bytes taken the fast way:
// the kernel's plain points, plain fields, and the backslashes and line ends behind
// them.
template <typename Sink>
void read_points(const BlockKernel& kernel, PemInput& input, Line& line, PointCursor& c, int count,
                 uint64_t& plain_bytes, Sink&& sink) {
    PlainPair pairs[POINT_RUN];
    int done = 0;
    while (done < count) {
        const size_t wanted = static_cast<size_t>(count - done) < POINT_RUN ? static_cast<size_t>(count - done) : POINT_RUN;
        const char* stop = c.at;
        const size_t n = kernel.read_pairs(c.at, c.end, pairs, wanted, &stop);
        plain_bytes += static_cast<uint64_t>(stop - c.at);
        c.at = stop;
        for (size_t i = 0; i < n; ++i) {
            if (!sink(pairs[i].x, pairs[i].y, false)) return;
        }
        done += static_cast<int>(n);
        if (done == count || n == wanted) continue;
        // A point that is not plain on its line: a coordinate at a time.
        bool continued = false;
        const int32_t x = read_coordinate(input, line, c, continued, plain_bytes);
        const int32_t y = read_coordinate(input, line, c, continued, plain_bytes);
        // Only a line read can fail, and the rest is then not converted.
        if (continued && input.read_failed) return;
        if (!sink(x, y, continued)) return;
        ++done;
    }
}
