#include "physical_text.h"

#include <cstring>

#include "system/system.h"

namespace {

bool refill(PhysicalText& text) {
    if (text.start < text.stop) return true;
    if (text.ended || text.failed) return false;
    const int64_t got = read_block(text.fd, text.block, sizeof text.block);
    if (got < 0) text.failed = true;
    if (got <= 0) {
        text.ended = true;
        return false;
    }
    text.start = 0;
    text.stop = static_cast<size_t>(got);
    return true;
}

// The byte-at-a-time way, for a line with carriage returns among its characters or
// one that spans two blocks.
void place_byte_by_byte(PhysicalText& text, uint64_t byte_count, LinePlace& place) {
    place.linear = false;
    int index = 0;
    int64_t cr_column = 0;  // the first of the carriage returns right before the byte at hand
    for (uint64_t i = 0; i < byte_count && refill(text); ++i) {
        const unsigned char c = text.block[text.start++];
        if (c == '\r') {
            if (cr_column == 0) cr_column = text.column;
            ++text.column;
            continue;
        }
        if (cr_column != 0 && c != '\n' && place.lone_cr_column == 0) {
            place.lone_cr_column = cr_column;
            place.lone_cr_index = index;
        }
        cr_column = 0;
        if (index < LINE_LIMIT) place.columns[index++] = text.column;
        if (c == '\0' && place.nul_column == 0) place.nul_column = text.column;
        if (c == '\n') place.ends_line = true;
        ++text.column;
    }
    place.characters = index;
    place.columns[index] = text.column;
    // A carriage return only in front of the line feed leaves every character in its place.
    place.linear = true;
    for (int k = 0; k < index && place.linear; ++k) place.linear = place.columns[k] == place.first_column + k;
}

}  // namespace

void start_physical_text(PhysicalText& text, int fd) {
    text.fd = fd;
    text.failed = text.ended = false;
    text.start = text.stop = 0;
    text.line = text.column = 1;
}

void place_line(PhysicalText& text, uint64_t byte_count, LinePlace& place) {
    place.line = text.line;
    place.first_column = text.column;
    place.linear = true;
    place.ends_line = false;
    place.nul_column = 0;
    place.lone_cr_column = 0;
    refill(text);
    const unsigned char* from = text.block + text.start;
    const size_t here = text.stop - text.start;
    size_t count = static_cast<size_t>(byte_count);
    const bool whole = byte_count <= here;
    const void* cr = whole ? std::memchr(from, '\r', count) : nullptr;
    const bool usual_end = cr != nullptr && count >= 2 && static_cast<const unsigned char*>(cr) == from + count - 2 &&
                           from[count - 1] == '\n';
    if (!whole || (cr != nullptr && !usual_end)) {
        place_byte_by_byte(text, byte_count, place);
    } else {
        place.ends_line = count > 0 && from[count - 1] == '\n';
        place.characters = static_cast<int>(usual_end ? count - 1 : count);
        if (const void* nul = std::memchr(from, '\0', count)) {
            place.nul_column = text.column + (static_cast<const unsigned char*>(nul) - from);
        }
        text.start += count;
        text.column += static_cast<int64_t>(count);
    }
    if (place.ends_line) {
        ++text.line;
        text.column = 1;
    }
}

int peek_byte(PhysicalText& text) { return refill(text) ? text.block[text.start] : -1; }

size_t peek_bytes(PhysicalText& text, const unsigned char*& bytes) {
    refill(text);
    bytes = text.block + text.start;
    return text.stop - text.start;
}

RestBehindCtrlZ take_rest_behind_ctrl_z(PhysicalText& text) {
    RestBehindCtrlZ rest;
    bool its_line = true;     // still on the Ctrl-Z's own line
    bool line_start = false;  // the byte at hand stands at a line's start
    size_t matched = 0;       // bytes of "@POLY " matched where a match may stand
    bool counted_on_its_line = false;
    if (refill(text)) ++text.start;  // the Ctrl-Z
    if (refill(text)) rest.digit_behind = text.block[text.start] >= '0' && text.block[text.start] <= '9';
    while (refill(text)) {
        const unsigned char c = text.block[text.start++];
        if (c == '\n') {
            its_line = false;
            line_start = true;
            matched = 0;
            continue;
        }
        if (c == '\r') continue;  // the reader drops it
        if (c != ' ') {
            rest.any_text = true;
            if (its_line) rest.text_on_its_line = true;
        }
        // On its own line "@POLY " counts once wherever it stands; below, only at a line's start.
        const bool may_match = its_line ? !counted_on_its_line : line_start;
        if (may_match && static_cast<char>(c) == PEM_RECORD_KEYWORD[matched]) {
            if (++matched == PEM_RECORD_KEYWORD.size()) {
                ++rest.record_lines;
                line_start = false;
                counted_on_its_line = its_line;
                matched = 0;
            }
        } else {
            matched = its_line && static_cast<char>(c) == PEM_RECORD_KEYWORD[0] ? 1 : 0;
            line_start = false;
        }
    }
    return rest;
}
