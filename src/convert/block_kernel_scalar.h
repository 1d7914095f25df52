// The portable kernel's steps, one byte or one field at a time, inline so that every
// kernel takes the ends of its blocks and lines (where a whole vector does not fit)
// exactly the way the portable kernel takes everything. Internal to the kernels.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/block_kernel.h"
#include "convert/pem_format.h"

namespace block_scalar {

// Classifies data[0, n) (n <= 64) into m, byte by byte, and stops at the first
// Ctrl-Z, whose bit is set in m.ctrl_z. Returns its index, or n when there is none.
inline size_t classify_bytes(const unsigned char* data, size_t n, StretchMasks& m) {
    m = StretchMasks{};
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = data[i];
        const uint64_t bit = uint64_t{1} << i;
        if (c == 0x1A) {
            m.ctrl_z = bit;
            return i;
        }
        if (static_cast<unsigned char>(c - '0') <= 9) m.digit |= bit;
        if (c == ' ') m.blank |= bit;
        if (c == '-') m.minus |= bit;
        if (c == '\\') m.backslash |= bit;
        if (c == '\n') m.lf |= bit;
        if (c == '\r') m.cr |= bit;
        if (c == '\0') m.nul |= bit;
    }
    return n;
}

// The findings of a block's classification, the masks of the stretch at data + at
// added in; size is where the block's text ends (at its Ctrl-Z, if it has one).
inline void note_stretch(BlockClass& found, const StretchMasks& m, const unsigned char* data, size_t at, size_t size) {
    found.nul |= m.nul != 0;
    found.cr |= m.cr != 0;
    uint64_t lone = m.cr & ~(m.lf >> 1);
    // A CR in the stretch's last byte: its line feed would be the next stretch's first.
    if ((lone >> 63) != 0 && at + STRETCH < size && data[at + STRETCH] == '\n') lone &= ~(1ULL << 63);
    found.lone_cr |= lone != 0;
}

// count_feeds by memchr, one line feed after another: the C library's search is fast
// on every processor, and most texts hold a line feed in every few dozen bytes.
inline size_t count_feeds_by_memchr(const unsigned char* data, size_t size) {
    size_t count = 0;
    for (const unsigned char* at = data; at < data + size; ++count) {
        at = static_cast<const unsigned char*>(std::memchr(at, '\n', static_cast<size_t>(data + size - at)));
        if (at == nullptr) break;
        ++at;
    }
    return count;
}

// count_feeds by the kernel's classify_window(p, masks) for each whole stretch, the
// rest by memchr. Inline, so that each kernel's file compiles it with its
// instruction set and the classes it does not count are not made.
template <typename ClassifyWindow>
[[gnu::always_inline]] inline size_t count_feeds_by_stretches(const unsigned char* data, size_t size,
                                                              ClassifyWindow&& classify_window) {
    size_t count = 0;
    size_t at = 0;
    for (; at + STRETCH <= size; at += STRETCH) {
        StretchMasks m;
        classify_window(reinterpret_cast<const char*>(data + at), m);
        count += static_cast<size_t>(std::popcount(m.lf));
    }
    return count + count_feeds_by_memchr(data + at, size - at);
}

// scan from at on, where a kernel's whole stretches end: the stretch of the Ctrl-Z,
// or the block's last and partial one, byte by byte; found holds what the stretches
// before at showed.
inline BlockClass scan_rest(const unsigned char* data, size_t size, size_t at, BlockClass found) {
    StretchMasks m;
    for (; at < size; at += STRETCH) {
        const size_t n = size - at < STRETCH ? size - at : STRETCH;
        const size_t cut = classify_bytes(data + at, n, m);
        note_stretch(found, m, data, at, cut < n ? at + cut : size);
        if (cut < n) {
            found.size = at + cut;
            found.ctrl_z = true;
            return found;
        }
    }
    found.size = size;
    return found;
}

// pass_continued a line at a time, each line end found by memchr.
inline PassedLines pass_continued_by_lines(const unsigned char* block, size_t start, size_t stop) {
    size_t line = start;
    while (line < stop) {
        const unsigned char* from = block + line;
        const size_t window = stop - line < static_cast<size_t>(LINE_LIMIT - 1) ? stop - line : LINE_LIMIT - 1;
        const auto* feed = static_cast<const unsigned char*>(std::memchr(from, '\n', window));
        if (feed == nullptr) break;
        const auto n = static_cast<size_t>(feed - from);
        // A continued line mostly ends in its backslash: looked for there first.
        const bool continued = (n >= 1 && (feed[-1] == '\\' || (n >= 2 && feed[-1] == '\r' && feed[-2] == '\\'))) ||
                               std::memchr(from, '\\', n) != nullptr;
        line += n + 1;
        if (!continued) return PassedLines{line, true};
    }
    return PassedLines{line, false};
}

// pass_continued by 64-byte windows, masks_at(p, lf, backslash) giving the line
// feeds and backslashes of the 64 bytes at p.
static_assert(LINE_LIMIT - 1 >= static_cast<int>(STRETCH), "a line that begins in a window ends within the limit there");
template <typename MasksAt>
[[gnu::always_inline]] inline PassedLines pass_continued_by_windows(const unsigned char* block, size_t start,
                                                                    size_t stop, MasksAt&& masks_at) {
    size_t line = start;
    bool seen = false;  // the current line holds a backslash before the window
    for (size_t p = start; p < stop; p += STRETCH) {
        uint64_t lf = 0;
        uint64_t backslash = 0;
        masks_at(block + p, lf, backslash);
        if (stop - p < STRETCH) {
            lf &= (1ULL << (stop - p)) - 1;
            backslash &= (1ULL << (stop - p)) - 1;
        }
        if (lf == 0) {
            // The line goes on through the window, its end not seen yet.
            seen |= backslash != 0;
            if (std::min(stop, p + STRETCH) - line > static_cast<size_t>(LINE_LIMIT - 1)) return PassedLines{line, false};
            continue;
        }
        // Only the window's first line can run past the limit: each later one begins
        // in the window, and the limit is longer than a window.
        if (p + static_cast<unsigned>(std::countr_zero(lf)) + 1 - line > static_cast<size_t>(LINE_LIMIT - 1)) {
            return PassedLines{line, false};
        }
        do {
            const uint64_t upto = lf ^ (lf - 1);  // the bits up to the line feed, its own included
            const bool continued = seen || (backslash & upto) != 0;
            line = p + static_cast<unsigned>(std::countr_zero(lf)) + 1;
            if (!continued) return PassedLines{line, true};
            seen = false;
            backslash &= ~upto;
            lf &= lf - 1;
        } while (lf != 0);
        seen = backslash != 0;
    }
    return PassedLines{line, false};
}

// skip_fields eight characters at a time while they lie within the text: passing
// over count fields is passing over count blanks, counted a word at a time; then
// byte by byte.
inline int skip_fields_by_words(const char* text, int length, int position, int count) {
    while (count > 0 && position + 8 <= length) {
        uint64_t word = 0;
        std::memcpy(&word, text + position, sizeof word);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        // The top bit of each byte that is a blank, exactly: no borrow crosses bytes.
        const uint64_t x = word ^ 0x2020202020202020ULL;
        uint64_t blanks = ~(((x & 0x7F7F7F7F7F7F7F7FULL) + 0x7F7F7F7F7F7F7F7FULL) | x | 0x7F7F7F7F7F7F7F7FULL);
        // Their number: the top bits moved down and summed into the highest byte.
        const auto found = static_cast<int>(((blanks >> 7) * 0x0101010101010101ULL) >> 56);
        if (found < count) {
            count -= found;
            position += 8;
            continue;
        }
        while (--count > 0) blanks &= blanks - 1;
        return position + (std::countr_zero(blanks) >> 3) + 1;
    }
    for (; count > 0 && position < length; ++position) {
        if (text[position] == ' ') --count;
    }
    return position;
}

// scan by memchr, which the C library makes fast on every processor: the Ctrl-Z,
// then the NULs and the CRs before it.
inline BlockClass scan_by_memchr(const unsigned char* data, size_t size) {
    BlockClass found;
    found.size = size;
    if (const void* z = std::memchr(data, 0x1A, size)) {
        found.size = static_cast<size_t>(static_cast<const unsigned char*>(z) - data);
        found.ctrl_z = true;
    }
    found.nul = std::memchr(data, '\0', found.size) != nullptr;
    for (const unsigned char* at = data; at < data + found.size;) {
        const auto* cr = static_cast<const unsigned char*>(std::memchr(at, '\r', found.size - (at - data)));
        if (cr == nullptr) break;
        found.cr = true;
        if (cr + 1 == data + found.size || cr[1] != '\n') {
            found.lone_cr = true;
            break;
        }
        at = cr + 2;
    }
    return found;
}

}  // namespace block_scalar
