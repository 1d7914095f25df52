#include "convert/point_run.h"

#include <algorithm>
#include <cstring>

#include "convert/block_kernel_scalar.h"

PointCursor cursor_in_line(const Line& line, int position) {
    PointCursor c;
    c.line_start = line.text;
    c.line_feed = line.length > 0 && line.text[line.length - 1] == '\n';
    c.end = line.text + line.length - (c.line_feed ? 1 : 0);
    c.at = line.text + position;
    c.in_block = false;
    return c;
}

bool take_line_in_place(PemInput& input, PointCursor& c) {
    if (input.block_has_nul || input.start >= input.stop) return false;
    const unsigned char* from = input.block + input.start;
    const size_t window = std::min(input.stop - input.start, static_cast<size_t>(LINE_LIMIT - 1));
    const auto* feed = static_cast<const unsigned char*>(std::memchr(from, '\n', window));
    if (feed == nullptr) return false;
    const auto n = static_cast<size_t>(feed - from) + 1;
    // No CR but the one of a CR LF, which reads as the line feed alone.
    const auto* cr = static_cast<const unsigned char*>(std::memchr(from, '\r', n));
    const bool cr_lf = cr != nullptr && cr + 1 == feed;
    if (cr != nullptr && !cr_lf) return false;
    input.start += n;
    c.line_start = reinterpret_cast<const char*>(from);
    c.end = reinterpret_cast<const char*>(cr_lf ? cr : feed);
    c.line_feed = true;
    c.in_block = true;
    c.at = c.line_start + (c.line_start[0] == ' ' ? 1 : 0);
    return true;
}

namespace {

// The cursor's text copied into line, where the reader's own steps read it.
void move_into_line(Line& line, PointCursor& c) {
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
    c = cursor_in_line(line, static_cast<int>(at - line.text));
    return value;
}

int32_t read_coordinate(PemInput& input, Line& line, PointCursor& c, bool& continued) {
    if (c.at < c.end) {
        const char* p = c.at;
        int32_t value = 0;
        bool last = false;
        if (block_scalar::read_plain_field(p, c.end, value, last)) {
            c.at = p;
            return value;
        }
        // The last value of a continued line: plain digits, then the backslash that
        // ends the line.
        const char* q = block_scalar::plain_number(p, c.end, value);
        if (q != nullptr && q + 1 == c.end && *q == '\\') {
            if (!take_line_in_place(input, c)) {
                int position = 0;
                continue_on_next_line(input, line, position, continued);
                c = cursor_in_line(line, position);
            }
            continued = true;
            return value;
        }
    }
    return read_coordinate_in_line(input, line, c, continued);
}
