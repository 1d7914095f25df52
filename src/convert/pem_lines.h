// The lines of a PEM file as the reader takes them: the input in fixed blocks, one
// line at a time under a length limit, and the passing over of a record's
// continuation lines. The program's own text rules hold on every platform: every
// carriage return is dropped, the first Ctrl-Z ends the input, a line feed ends a
// line, and a line's text ends at its first NUL byte. Nothing is allocated; the
// caller owns the input and the current line.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

#include <cstring>

#include "convert/block_kernel.h"
#include "convert/pem_format.h"
#include "convert/read_events.h"
#include "system/content_hash.h"

inline constexpr size_t INPUT_BLOCK = 64 * 1024;

struct PemInput {
    int fd = -1;
    bool at_end = false;         // end of file, a Ctrl-Z, or a failed read
    bool read_failed = false;    // a read failed; the input counts as ended
    bool block_has_nul = false;  // lines taken from this block must be cut at a NUL
    bool block_has_lone_cr = false;  // a CR that no line feed follows: lines must be searched for CRs
    bool ctrl_z = false;         // a Ctrl-Z ended the input, at bytes_read and at block[ctrl_z_at]
    bool irregular = false;      // the bytes read so far hold a NUL, a lone CR or a Ctrl-Z
    bool cr_ends_block = false;  // the block ends with a CR that is lone unless the next begins with a line feed
    // Set behind start_input where these bytes were read before and found regular
    // (read_regular): blocks are then not scanned, each taken to hold none of those
    // but a CR at its end, which the scan takes for lone. The caller compares the two
    // readings when this one is done; bytes that changed meanwhile are read as safely
    // as any, only not as the scan would have read them.
    bool known_regular = false;
    const BlockKernel* kernel = &dispatched_kernel();  // what looks at the block's bytes
    uint64_t plain_bytes = 0;    // bytes the second pass took the fast way (its share, for the tests)
    uint64_t bytes_read = 0;     // bytes brought in before the end or a Ctrl-Z
    ContentHash content;         // the hash of those bytes
    size_t start = 0;            // unread bytes of the block: [start, stop)
    size_t stop = 0;
    size_t filled = 0;           // bytes the last read brought, a Ctrl-Z and what follows it included
    size_t ctrl_z_at = 0;
    uint64_t skip_at = UINT64_MAX;  // a Ctrl-Z at this offset is read as if it were not there (later offsets
                                    // then count one byte less); set behind start_input
    unsigned char block[INPUT_BLOCK + KERNEL_READ_PAD];  // the pad behind: the block kernels' looks
};

// One line as the last read left it. length counts the characters before the
// terminator; the text ends at the first NUL that the line held. The pad beyond the
// longest line lets a field be looked at eight characters at a time, and the block
// kernels look at a whole vector.
struct Line {
    char text[LINE_LIMIT + KERNEL_READ_PAD] = {};
    int length = 0;
};
// A field starts at most at the end of the longest line (LINE_LIMIT - 1), a sign moves
// the eight-character look one on, and the look must stay within the text.
static_assert(sizeof(Line{}.text) >= (LINE_LIMIT - 1) + 1 + 8, "room for reading a field eight characters at once");
static_assert(CHAR_BIT == 8, "a field's characters are read as the bytes of one 64-bit word");

// The next line where it stands in the block as the reader would take it: whole in
// the block within the line limit, in a block without NUL, with no carriage return
// but the one in front of its line feed. Its text is [text, end), end at its line
// feed or at the CR of its CR LF: as in a Line, the character at the text's end is
// no digit, no blank and no backslash, so that a field reader looking at it takes the
// text's end there. The bytes behind end are readable (KERNEL_READ_PAD), but may be
// the next line's: every reader stops at end. next is where the line after it begins.
struct BlockLine {
    const char* text = nullptr;
    const char* end = nullptr;
    size_t next = 0;
};

// The line at input.start as a BlockLine; false, nothing changed, where it does not
// stand in the block as read.
[[gnu::always_inline]] inline bool line_in_block(const PemInput& input, BlockLine& line) {
    if (input.block_has_nul || input.start >= input.stop) return false;
    const auto* from = reinterpret_cast<const char*>(input.block) + input.start;
    const size_t window = std::min(input.stop - input.start, static_cast<size_t>(LINE_LIMIT - 1));
    const auto* feed = static_cast<const char*>(std::memchr(from, '\n', window));
    if (feed == nullptr) return false;
    const bool crlf = feed > from && feed[-1] == '\r';
    // Where every CR of the block is followed by a line feed, the line's one CR can
    // only stand in front of its own.
    if (input.block_has_lone_cr) {
        const void* cr = std::memchr(from, '\r', static_cast<size_t>(feed - from));
        if (cr != nullptr && cr != feed - 1) return false;
    }
    line.text = from;
    line.end = crlf ? feed - 1 : feed;
    line.next = input.start + static_cast<size_t>(feed - from) + 1;
    return true;
}

// Makes input read the open file descriptor fd from where it stands.
void start_input(PemInput& input, int fd);

// True when the bytes read so far hold no NUL, no Ctrl-Z and no CR that no line feed
// follows: a later reading of them may be known_regular.
inline bool read_regular(const PemInput& input) { return !input.irregular && !input.cr_ends_block; }

// The bytes of the file taken so far: what the lines read up to now were made of.
inline uint64_t bytes_taken(const PemInput& input) { return input.bytes_read - (input.stop - input.start); }

// Takes the characters up to and including the next line feed, at most limit - 1 of
// them (limit <= LINE_LIMIT). False, with an empty line, when not one character can
// be read; a read that fails loses the line being taken and ends the input. Tells
// observer of the line taken, its carriage returns, its NUL, its cut at the limit,
// or the input's end. Below.
template <typename Observer>
bool read_line(PemInput& input, Line& line, int limit, const Observer& observer);

// The same, told to no one.
bool read_line(PemInput& input, Line& line, int limit);

// Removes one line feed at the end of the line, if it ends with one.
void strip_newline(Line& line);

// Passes over the lines that continue the record in line: as long as the line last
// passed over (the record line first) holds a backslash, the next one. Lines that lie
// whole in the block are looked at where they stand; what line holds afterwards is
// no longer the record's.
void skip_continuation_lines(PemInput& input, Line& line);

// The same for a record line that holds a backslash and no longer stands in line:
// from the next line on.
void pass_continuation_lines(PemInput& input, Line& line);

// The same, each backslash that takes the pass on and each line passed over told
// to observer. An observer sees every line: each is read into line.
template <typename Observer>
void skip_continuation_lines(PemInput& input, Line& line, const Observer& observer) {
    if constexpr (!observes<Observer>) {
        skip_continuation_lines(input, line);
    } else {
        const void* backslash = std::memchr(line.text, '\\', static_cast<size_t>(line.length));
        while (backslash != nullptr) {
            observer(event_at(ReadEvent::backslash, static_cast<int>(static_cast<const char*>(backslash) - line.text),
                              0, true));
            if (!read_line(input, line, LINE_LIMIT, observer)) return;
            ReadEventAt passed;
            passed.kind = ReadEvent::continuation_passed_over;
            passed.text = line.text;
            passed.length = line.length;
            observer(passed);
            backslash = std::memchr(line.text, '\\', static_cast<size_t>(line.length));
        }
    }
}

// ---------------------------------------------------------------------------------
// Internal: the pieces of read_line that are no template.

// Brings the next block in, cut at a Ctrl-Z. False when the input has ended: its
// end, a Ctrl-Z, or a failed read. Carriage returns stay in the block; read_line
// drops them from each piece of a line it takes.
bool refill(PemInput& input);

// Drops the carriage returns of text[0, size), the first of which is at cr, in
// place; returns the new size.
size_t drop_carriage_returns(char* text, char* cr, size_t size);

// Inline everywhere, so that read_line without an observer is this body itself.
template <typename Observer>
[[gnu::always_inline]] inline bool read_line(PemInput& input, Line& line, int limit, const Observer& observer) {
    const auto wanted = static_cast<size_t>(limit - 1);
    [[maybe_unused]] const uint64_t first = observes<Observer> ? bytes_taken(input) : 0;
    // The common line, taken in one step: whole in the block, no NUL in the block, and
    // no carriage return but the one in front of its line feed.
    if (!input.block_has_nul && input.start < input.stop) {
        const unsigned char* from = input.block + input.start;
        const void* feed = std::memchr(from, '\n', std::min(input.stop - input.start, wanted));
        if (feed != nullptr) {
            const size_t n = static_cast<size_t>(static_cast<const unsigned char*>(feed) - from) + 1;
            // Where every CR of the block is followed by a line feed, the line's one CR
            // can only stand in front of its own.
            const void* cr = input.block_has_lone_cr       ? std::memchr(from, '\r', n)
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
                if constexpr (observes<Observer>) {
                    if (usual_end) observer(event_at(ReadEvent::carriage_return, line.length - 1, first + n - 2));
                    ReadEventAt e;
                    e.kind = ReadEvent::line_taken;
                    e.offset = first;
                    e.end = first + n;
                    e.count = line.length;
                    e.flag = true;
                    e.text = line.text;
                    e.length = line.length;
                    observer(e);
                }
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
        if constexpr (observes<Observer>) {
            // Each carriage return at its offset, before the character it stands in front of.
            const uint64_t at = bytes_taken(input);
            size_t dropped = 0;
            for (size_t k = 0; k < n; ++k) {
                if (from[k] != '\r') continue;
                observer(event_at(ReadEvent::carriage_return, static_cast<int>(taken + k - dropped), at + k));
                ++dropped;
            }
        }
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
        // Told while line still holds the line before, which the end may cut.
        if constexpr (observes<Observer>) {
            observer(event_at(ReadEvent::input_end, 0, input.bytes_read, input.ctrl_z && !input.read_failed));
        }
        line.length = 0;
        line.text[0] = '\0';
        return false;
    }
    line.text[taken] = '\0';
    const void* nul = may_hold_nul ? std::memchr(line.text, '\0', taken) : nullptr;
    line.length = static_cast<int>(nul != nullptr ? static_cast<const char*>(nul) - line.text : taken);
    if constexpr (observes<Observer>) {
        if (nul != nullptr) observer(event_at(ReadEvent::nul, line.length));
        ReadEventAt e;
        e.kind = ReadEvent::line_taken;
        e.offset = first;
        e.end = bytes_taken(input);
        e.count = static_cast<int>(taken);
        e.flag = took_feed;
        e.text = line.text;
        e.length = line.length;
        observer(e);
        if (taken == wanted && !took_feed) {
            ReadEventAt cut = event_at(ReadEvent::line_cut, line.length, e.end);
            cut.count = limit;
            observer(cut);
        }
    }
    return true;
}
