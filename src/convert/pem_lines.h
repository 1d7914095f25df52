// The lines of a PEM file as the reader takes them: the input in fixed blocks, one
// line at a time under a length limit, and the passing over of a record's
// continuation lines. The program's own text rules hold on every platform: every
// carriage return is dropped, the first Ctrl-Z ends the input, a line feed ends a
// line, and a line's text ends at its first NUL byte. Nothing is allocated; the
// caller owns the input and the current line.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "convert/block_kernel.h"
#include "convert/pem_format.h"
#include "system/content_hash.h"

inline constexpr size_t INPUT_BLOCK = 64 * 1024;

struct PemInput {
    int fd = -1;
    bool at_end = false;         // end of file, a Ctrl-Z, or a failed read
    bool read_failed = false;    // a read failed; the input counts as ended
    bool block_has_nul = false;  // lines taken from this block must be cut at a NUL
    bool block_has_lone_cr = false;  // a CR that no line feed follows: lines must be searched for CRs
    const BlockKernel* kernel = &dispatched_kernel();  // what looks at the block's bytes
    uint64_t plain_bytes = 0;    // bytes the kernel read as plain points (the fast path's share)
    uint64_t bytes_read = 0;     // bytes brought in before the end or a Ctrl-Z
    ContentHash content;         // the hash of those bytes
    size_t start = 0;            // unread bytes of the block: [start, stop)
    size_t stop = 0;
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

// Passes over the lines that continue the record in line: as long as the line last
// passed over (the record line first) holds a backslash, the next one. Lines that lie
// whole in the block are looked at where they stand; what line holds afterwards is
// no longer the record's.
void skip_continuation_lines(PemInput& input, Line& line);
