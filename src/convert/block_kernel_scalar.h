// The portable kernel's steps, one byte or one field at a time, inline so that every
// kernel takes the ends of its blocks and lines (where a whole vector does not fit)
// exactly the way the portable kernel takes everything. Internal to the kernels.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/block_kernel.h"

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

// The findings of a block's classification, the masks of one stretch added in.
inline void note_stretch(BlockClass& found, const StretchMasks& m) {
    found.nul |= m.nul != 0;
    found.cr |= m.cr != 0;
}

// classify from at on, where a kernel's whole stretches end: the stretch of the
// Ctrl-Z, or the block's last and partial one, byte by byte; found holds what the
// stretches before at showed.
inline BlockClass classify_rest(const unsigned char* data, size_t size, size_t at, StretchMasks* masks,
                                BlockClass found) {
    for (; at < size; at += STRETCH) {
        const size_t n = size - at < STRETCH ? size - at : STRETCH;
        StretchMasks& m = masks[at / STRETCH];
        const size_t cut = classify_bytes(data + at, n, m);
        note_stretch(found, m);
        if (cut < n) {
            found.size = at + cut;
            found.ctrl_z = true;
            return found;
        }
    }
    found.size = size;
    return found;
}

// scan from at on, the same way.
inline BlockClass scan_rest(const unsigned char* data, size_t size, size_t at, BlockClass found) {
    StretchMasks m[1];
    for (; at < size; at += STRETCH) {
        const BlockClass rest = classify_rest(data + at, size - at < STRETCH ? size - at : STRETCH, 0, m, found);
        found.nul = rest.nul;
        found.cr = rest.cr;
        if (rest.ctrl_z) {
            found.size = at + rest.size;
            found.ctrl_z = true;
            return found;
        }
    }
    found.size = size;
    return found;
}

// An optional minus and one to seven digits at p, before end: returns where they
// stop, value set to their number, or null, value unchanged, where there are none or
// more than seven. The digits need no care for overflow: seven of them stay below 10^7.
inline const char* plain_number(const char* p, const char* end, int32_t& value) {
    const bool negative = p < end && *p == '-';
    const char* digits = p + (negative ? 1 : 0);
    const char* q = digits;
    int32_t v = 0;
    while (q < end && q - digits < 8 && static_cast<unsigned char>(*q - '0') <= 9) v = v * 10 + (*q++ - '0');
    if (q == digits || q - digits > 7) return nullptr;
    value = negative ? -v : v;
    return q;
}

// One plain coordinate at p: a plain number followed by a blank (last false, p moved
// behind it) or by end (last true, p at end). False, with nothing changed, for any
// other field.
inline bool read_plain_field(const char*& p, const char* end, int32_t& value, bool& last) {
    int32_t v = 0;
    const char* q = plain_number(p, end, v);
    if (q == nullptr) return false;
    if (q == end) {
        last = true;
    } else if (*q == ' ') {
        last = false;
        ++q;
    } else {
        return false;
    }
    value = v;
    p = q;
    return true;
}

// The same for a field ended by a blank, eight characters looked at as one word:
// needs nine readable characters at p, the word and the one behind the digits. A byte's top bit marks a
// byte that is no digit; borrows and carries run only upward from such a byte, so
// every byte up to the first of them is exact. The top bit forced on makes eight
// digits count as seven followed by a digit, which ends no field.
inline bool read_plain_field_word(const char*& p, int32_t& value) {
    const bool negative = *p == '-';
    const char* digits = p + (negative ? 1 : 0);
    uint64_t chars = 0;
    std::memcpy(&chars, digits, sizeof chars);
    if constexpr (std::endian::native == std::endian::big) chars = __builtin_bswap64(chars);
    const uint64_t d = chars - 0x3030303030303030ULL;
    const uint64_t not_digit = ((d | (chars + 0x4646464646464646ULL)) & 0x8080808080808080ULL) | (1ULL << 63);
    const int count = __builtin_ctzll(not_digit) >> 3;
    const char* behind = digits + count;
    if (count == 0 || *behind != ' ') return false;
    // The digits moved to the top, zeros before them, then combined in pairs, fours
    // and eights: the first character is the lowest byte, so each multiply by
    // 10^k * 2^w + 1 adds ten-to-the-k times the lower group into the upper one.
    uint64_t v = (d << (8 * (7 - count))) << 8;
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
    v = ((v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
    value = negative ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
    p = behind + 1;
    return true;
}

// One plain point at p, as read_pairs takes it: an x that is followed by a blank,
// then a y. False, with nothing changed, where either is not plain.
inline bool read_plain_pair(const char*& p, const char* end, PlainPair& pair, bool& last) {
    const char* q = p;
    PlainPair got;
    if (end - q >= 18) {
        // Both fields a word at a time; a y that ends the line is left to the bytes.
        last = false;
        if (read_plain_field_word(q, got.x) && read_plain_field_word(q, got.y)) {
            pair = got;
            p = q;
            return true;
        }
        q = p;
    }
    if (!read_plain_field(q, end, got.x, last) || last) return false;
    if (!read_plain_field(q, end, got.y, last)) return false;
    pair = got;
    p = q;
    return true;
}

// Where the fields of one plain point lie in a vector look, counted from the point's
// start.
struct PointShape {
    unsigned sx = 0;  // 1 when the x has a minus
    unsigned bx = 0;  // the x's blank
    unsigned sy = 0;  // 1 when the y has a minus
    unsigned ys = 0;  // the y's first digit
    unsigned by = 0;  // what ends the y
};

// The shape of the point whose masks (W bits a byte, shifted to its start) are
// given; false when its fields are not an optional minus and one to seven digits
// each, the x ended by a blank. What ends the y is the caller's to test. The masks'
// bits beyond the look are zero, so a digit run stops at the look's end.
template <unsigned W>
inline bool point_shape(uint64_t digit, uint64_t blank, uint64_t minus, PointShape& s) {
    s.sx = minus & 1;
    const unsigned lx = static_cast<unsigned>(__builtin_ctzll(~(digit >> (W * s.sx)))) / W;
    if (lx - 1 >= 7) return false;
    s.bx = s.sx + lx;
    if (((blank >> (W * s.bx)) & 1) == 0) return false;
    s.sy = (minus >> (W * (s.bx + 1))) & 1;
    s.ys = s.bx + 1 + s.sy;
    const unsigned ly = static_cast<unsigned>(__builtin_ctzll(~(digit >> (W * s.ys)))) / W;
    if (ly - 1 >= 7) return false;
    s.by = s.ys + ly;
    return true;
}

// What ends the y of a point in a 16-byte look at at, given whether a blank stands
// at s.by within the look: taken (next is where the text goes on: behind the blank,
// or end), beyond (the y's digits go on past the look: the point is the portable
// steps'), or not plain.
enum class PointEnd { taken, beyond, not_plain };
inline PointEnd end_of_point(const char* at, const char* end, const PointShape& s, bool blank_at_end,
                             const char*& next) {
    if (s.by < 16) {
        next = at + s.by + 1;
        return blank_at_end ? PointEnd::taken : PointEnd::not_plain;
    }
    if (at + 16 == end) {
        next = end;
        return PointEnd::taken;
    }
    if (at[16] == ' ') {
        next = at + 17;
        return PointEnd::taken;
    }
    return PointEnd::beyond;
}

// A byte repeated over a 64-bit word.
inline uint64_t repeated(unsigned byte) { return 0x0101010101010101ULL * (byte & 0xFF); }

// The point of the two unsigned numbers, signed as its shape says.
inline PlainPair pair_of(int32_t x, int32_t y, const PointShape& s) {
    return PlainPair{s.sx != 0 ? -x : x, s.sy != 0 ? -y : y};
}

// read_pairs from n pairs already read on: the portable way to the end.
inline size_t read_pairs_from(const char* at, const char* end, PlainPair* pairs, size_t n, size_t max,
                              const char** stop) {
    bool last = false;
    while (n < max && !last && read_plain_pair(at, end, pairs[n], last)) ++n;
    *stop = at;
    return n;
}

}  // namespace block_scalar
