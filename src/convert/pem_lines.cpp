#include "convert/pem_lines.h"

#include <algorithm>
#include <cstring>

#include "system/system.h"

namespace {

// Drops the carriage returns of text[0, size), the first of which is at cr, in
// place; returns the new size.
size_t drop_carriage_returns(char* text, char* cr, size_t size) {
    char* out = cr;
    const char* in = cr + 1;
    const char* end = text + size;
    while (in < end) {
        const auto* next = static_cast<const char*>(std::memchr(in, '\r', static_cast<size_t>(end - in)));
        const char* stop = next != nullptr ? next : end;
        std::memmove(out, in, static_cast<size_t>(stop - in));
        out += stop - in;
        in = stop + 1;
    }
    return static_cast<size_t>(out - text);
}

// Brings the next block in, cut at a Ctrl-Z. False when the input has ended: its
// end, a Ctrl-Z, or a failed read. Carriage returns stay in the block; read_line
// drops them from each piece of a line it takes.
bool refill(PemInput& input) {
    while (!input.at_end) {
        const int64_t got = read_block(input.fd, input.block, INPUT_BLOCK);
        if (got < 0) {
            input.read_failed = true;
            input.at_end = true;
            break;
        }
        if (got == 0) {
            input.at_end = true;
            break;
        }
        // The Ctrl-Z that ends the input, the NULs and the CRs, found in one look.
        const BlockClass found = input.kernel->scan(input.block, static_cast<size_t>(got));
        const size_t size = found.size;
        if (found.ctrl_z) input.at_end = true;
        input.start = 0;
        input.stop = size;
        input.bytes_read += size;
        hash_bytes(input.content, input.block, size);
        input.block_has_nul = found.nul;
        input.block_has_lone_cr = found.lone_cr;
        if (input.stop > 0) return true;
    }
    input.start = input.stop = 0;
    return false;
}

void clear_line(Line& line) {
    line.length = 0;
    line.text[0] = '\0';
}

}  // namespace

void start_input(PemInput& input, int fd) {
    input.fd = fd;
    input.at_end = false;
    input.read_failed = false;
    input.block_has_nul = false;
    input.block_has_lone_cr = false;
    input.plain_bytes = 0;
    input.bytes_read = 0;
    start_hash(input.content);
    input.start = input.stop = 0;
}

bool read_line(PemInput& input, Line& line, int limit) {
    const auto wanted = static_cast<size_t>(limit - 1);
    // The common line, taken in one step: whole in the block, no NUL in the block, and
    // no carriage return but the one in front of its line feed.
    if (!input.block_has_nul && input.start < input.stop) {
        const unsigned char* from = input.block + input.start;
        const void* feed = std::memchr(from, '\n', std::min(input.stop - input.start, wanted));
        if (feed != nullptr) {
            const size_t n = static_cast<size_t>(static_cast<const unsigned char*>(feed) - from) + 1;
            // Where every CR of the block is followed by a line feed, the line's one CR
            // can only stand in front of its own.
            const void* cr = input.block_has_lone_cr ? std::memchr(from, '\r', n)
                             : n >= 2 && from[n - 2] == '\r' ? from + n - 2
                                                              : nullptr;
            const bool usual_end = cr != nullptr && n >= 2 && static_cast<const unsigned char*>(cr) == from + n - 2;
            if (cr == nullptr || usual_end) {
                const size_t taken = usual_end ? n - 1 : n;
                std::memcpy(line.text, from, taken);
                line.text[taken - 1] = '\n';
                line.text[taken] = '\0';
                line.length = static_cast<int>(taken);
                input.start += n;
                return true;
            }
        }
    }
    size_t taken = 0;
    bool may_hold_nul = false;
    bool took_feed = false;
    // A piece shrinks when its carriage returns are dropped; the limit counts what is
    // left, so pieces are taken until it is reached or a line feed is.
    while (taken < wanted && !took_feed) {
        if (input.start == input.stop && !refill(input)) break;
        const unsigned char* from = input.block + input.start;
        const size_t count = std::min(input.stop - input.start, wanted - taken);
        const auto* feed = static_cast<const unsigned char*>(std::memchr(from, '\n', count));
        const size_t n = feed != nullptr ? static_cast<size_t>(feed - from) + 1 : count;
        char* piece = line.text + taken;
        std::memcpy(piece, from, n);
        input.start += n;
        may_hold_nul |= input.block_has_nul;
        took_feed = feed != nullptr;
        auto* cr = static_cast<char*>(std::memchr(piece, '\r', n));
        if (cr == nullptr) {
            taken += n;
        } else if (took_feed && cr == piece + n - 2) {  // the usual CR LF
            cr[0] = '\n';
            taken += n - 1;
        } else {
            taken += drop_carriage_returns(piece, cr, n);
        }
    }
    if (taken == 0 || input.read_failed) {
        clear_line(line);
        return false;
    }
    line.text[taken] = '\0';
    const void* nul = may_hold_nul ? std::memchr(line.text, '\0', taken) : nullptr;
    line.length = static_cast<int>(nul != nullptr ? static_cast<const char*>(nul) - line.text : taken);
    return true;
}

void strip_newline(Line& line) {
    if (line.length > 0 && line.text[line.length - 1] == '\n') line.text[--line.length] = '\0';
}

namespace {

enum class PassedOver { continued, last, not_whole };

// Passes over the next line where it lies whole in the block, looked at where it
// stands: continued when its text holds a backslash, so that the line after it goes
// on the record too; last when it holds none and ends the record. not_whole, with
// nothing taken, for a line that does not lie whole in the block: read_line takes it.
PassedOver pass_over_line(PemInput& input) {
    const unsigned char* from = input.block + input.start;
    const size_t window = std::min(input.stop - input.start, static_cast<size_t>(LINE_LIMIT - 1));
    const void* feed = std::memchr(from, '\n', window);
    if (feed == nullptr) return PassedOver::not_whole;
    const size_t n = static_cast<size_t>(static_cast<const unsigned char*>(feed) - from) + 1;
    size_t visible = n;
    if (input.block_has_nul) {
        if (const void* nul = std::memchr(from, '\0', n))
            visible = static_cast<size_t>(static_cast<const unsigned char*>(nul) - from);
    }
    input.start += n;
    // A continued line mostly ends in its backslash: looked for there first.
    const bool at_end =
        visible == n && n >= 2 && (from[n - 2] == '\\' || (n >= 3 && from[n - 2] == '\r' && from[n - 3] == '\\'));
    return at_end || std::memchr(from, '\\', visible) != nullptr ? PassedOver::continued : PassedOver::last;
}

}  // namespace

void skip_continuation_lines(PemInput& input, Line& line) {
    // Lines passed over in the block leave line as it was: only a line read into it is
    // looked at again.
    // A continued line mostly ends in its backslash: looked for there first.
    bool continued = (line.length > 0 && line.text[line.length - 1] == '\\') ||
                     std::memchr(line.text, '\\', static_cast<size_t>(line.length)) != nullptr;
    while (continued) {
        const PassedOver passed = pass_over_line(input);
        if (passed == PassedOver::last) return;
        if (passed == PassedOver::not_whole) {
            if (!read_line(input, line, LINE_LIMIT)) return;
            continued = std::memchr(line.text, '\\', static_cast<size_t>(line.length)) != nullptr;
        }
    }
}
