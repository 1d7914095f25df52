#include "convert/pem_lines.h"

#include <algorithm>
#include <cstring>

#include "system/system.h"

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

namespace {

// Keeps track of whether the bytes read so far are regular, with the block of found
// just read: a CR at a block's end is lone only where the next one does not begin
// with a line feed.
void note_irregular(PemInput& input, const BlockClass& found) {
    if (input.cr_ends_block && (found.size == 0 || input.block[0] != '\n')) input.irregular = true;
    input.cr_ends_block = false;
    if (found.nul || found.ctrl_z) {
        input.irregular = true;
    } else if (found.lone_cr) {
        // The scan takes a CR at the end for lone; the rest is looked at once more.
        const size_t size = found.size;
        if (input.block[size - 1] == '\r' && !input.kernel->scan(input.block, size - 1).lone_cr) {
            input.cr_ends_block = true;
        } else {
            input.irregular = true;
        }
    }
}

}  // namespace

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
        auto size = static_cast<size_t>(got);
        input.filled = size;
        BlockClass found;
        if (input.known_regular) {
            // What the scan finds in a block of such bytes, however the reads cut them.
            found.size = size;
            found.lone_cr = input.block[size - 1] == '\r';
        } else {
            // The Ctrl-Z that ends the input, the NULs and the CRs, found in one look.
            found = input.kernel->scan(input.block, size);
        }
        if (found.ctrl_z && input.bytes_read + found.size == input.skip_at) {
            // This one is taken out of the file; the next one ends the input.
            const size_t at = found.size;
            std::memmove(input.block + at, input.block + at + 1, size - at - 1);
            --size;
            input.skip_at = UINT64_MAX;
            input.irregular = true;
            found = input.kernel->scan(input.block, size);
        }
        if (found.ctrl_z) {
            size = found.size;
            input.at_end = true;
            input.ctrl_z = true;
            input.ctrl_z_at = size;
        }
        input.start = 0;
        input.stop = size;
        input.bytes_read += size;
        hash_bytes(input.content, input.block, size);
        input.block_has_nul = found.nul;
        input.block_has_lone_cr = found.lone_cr;
        if (!input.known_regular) note_irregular(input, found);
        if (input.stop > 0) return true;
    }
    input.start = input.stop = 0;
    return false;
}

void start_input(PemInput& input, int fd) {
    input.fd = fd;
    input.at_end = false;
    input.read_failed = false;
    input.block_has_nul = false;
    input.block_has_lone_cr = false;
    input.plain_bytes = 0;
    input.ctrl_z = false;
    input.irregular = false;
    input.cr_ends_block = false;
    input.known_regular = false;
    input.bytes_read = 0;
    start_hash(input.content);
    input.start = input.stop = input.filled = 0;
    input.skip_at = UINT64_MAX;
    // The pad that the kernels' looks may reach, never part of a text, made definite.
    std::memset(input.block + INPUT_BLOCK, 0, KERNEL_READ_PAD);
}

bool read_line(PemInput& input, Line& line, int limit) { return read_line(input, line, limit, NoObserver{}); }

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
    const bool continued = (line.length > 0 && line.text[line.length - 1] == '\\') ||
                           std::memchr(line.text, '\\', static_cast<size_t>(line.length)) != nullptr;
    if (continued) pass_continuation_lines(input, line);
}

void pass_continuation_lines(PemInput& input, Line& line) {
    bool continued = true;
    if (!input.block_has_nul) {
        // The lines that lie whole in the block, looked at by the kernel.
        const PassedLines passed = input.kernel->pass_continued(input.block, input.start, input.stop);
        input.start = passed.at;
        if (passed.done) return;
    }
    while (continued) {
        const PassedOver passed = pass_over_line(input);
        if (passed == PassedOver::last) return;
        if (passed == PassedOver::not_whole) {
            if (!read_line(input, line, LINE_LIMIT)) return;
            continued = std::memchr(line.text, '\\', static_cast<size_t>(line.length)) != nullptr;
        }
    }
}
