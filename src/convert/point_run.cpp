/*
 * Moves the point cursor between the two places a line's text can lie: the input's block, read
 * without a copy, and the current line's buffer. Continuing behind a backslash tries the block
 * first and falls back to the reader's own line read. A coordinate that is not plain has its block
 * text copied into the buffer first, because the field steps work on line.
 */
#include "convert/point_run.h"

#include <algorithm>
#include <cstring>

#include "convert/block_kernel_scalar.h"

PointCursor cursor_in_line(const Line& line, int position) {
    PointCursor c;
    c.line_start = line.text;
    c.line_feed = line.length > 0 && line.text[line.length - 1] == '\n';
    c.end = line.text + line.length - (c.line_feed ? 1 : 0);
    c.line_end_bytes = c.line_feed ? 1 : 0;
    c.at = line.text + position;
    c.in_block = false;
    return c;
}

bool take_line_in_place(PemInput& input, PointCursor& c) {
    if (input.block_has_nul || input.start >= input.stop) return false;
    const unsigned char* from = input.block + input.start;
    // A line feed beyond this window leaves input.start unmoved, so the fallback reads the same
    // line from its beginning.
    const size_t window = std::min(input.stop - input.start, static_cast<size_t>(LINE_LIMIT - 1));
    const auto* feed = static_cast<const unsigned char*>(std::memchr(from, '\n', window));
    if (feed == nullptr) return false;
    const auto n = static_cast<size_t>(feed - from) + 1;
    // No CR but the one of a CR LF, which reads as the line feed alone.
    const auto* cr = input.block_has_lone_cr ? static_cast<const unsigned char*>(std::memchr(from, '\r', n))
                     : n >= 2 && feed[-1] == '\r'  ? feed - 1
                                                    : nullptr;
    // For "1 2\r\n", n is 5, cr is at index 3 and feed at 4: end then stops right behind the 2.
    const bool cr_lf = cr != nullptr && cr + 1 == feed;
    if (cr != nullptr && !cr_lf) return false;
    input.start += n;
    c.line_start = reinterpret_cast<const char*>(from);
    c.end = reinterpret_cast<const char*>(cr_lf ? cr : feed);
    c.line_feed = true;
    c.line_end_bytes = cr_lf ? 2 : 1;
    c.in_block = true;
    c.at = c.line_start + (c.line_start[0] == ' ' ? 1 : 0);
    return true;
}

namespace {

// The cursor's text copied into line, where the reader's own steps read it.
void move_into_line(Line& line, PointCursor& c) {
    // end lies before any CR, so a CR LF line arrives in the buffer with its line feed alone.
    auto size = static_cast<size_t>(c.end - c.line_start);
    std::memcpy(line.text, c.line_start, size);
    if (c.line_feed) line.text[size++] = '\n';
    line.text[size] = '\0';
    line.length = static_cast<int>(size);
    c = cursor_in_line(line, static_cast<int>(c.at - c.line_start));
}

}  // namespace

int32_t read_coordinate_in_line(PemInput& input, Line& line, PointCursor& c, bool& continued) {
    if (c.in_block) move_into_line(line, c);
    const char* at = c.at;
    const char* line_end = line.text + line.length;
    const int32_t value = read_point_at(input, line, at, line_end, continued);
    // read_point_at may have changed line, so the cursor's end and line feed are worked out anew.
    c = cursor_in_line(line, static_cast<int>(at - line.text));
    return value;
}

void continue_points(PemInput& input, Line& line, PointCursor& c, bool& continued, uint64_t& plain_bytes) {
    if (take_line_in_place(input, c)) {
        plain_bytes += static_cast<uint64_t>(c.at - c.line_start);  // its leading blank
    } else {
        int position = 0;
        continue_on_next_line(input, line, position, continued);
        c = cursor_in_line(line, position);
    }
    // Set even when no line could be read: read_points tests it together with input.read_failed to
    // stop.
    continued = true;
}
