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

// classify from at on, where a kernel's whole stretches end: the stretch of the
// Ctrl-Z, or the block's last and partial one, byte by byte; found holds what the
// stretches before at showed.
inline BlockClass classify_rest(const unsigned char* data, size_t size, size_t at, StretchMasks* masks,
                                BlockClass found) {
    for (; at < size; at += STRETCH) {
        const size_t n = size - at < STRETCH ? size - at : STRETCH;
        StretchMasks& m = masks[at / STRETCH];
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

// scan from at on, the same way.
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

// An optional minus and one to seven digits at p, before end: returns where the
// digits stop (behind the seventh at most), value set to their number, or null where
// there are none. The eight characters behind the sign are looked at as one word,
// which the pad behind end (KERNEL_READ_PAD) makes readable; the digits are cut at
// end. A byte's top bit marks a byte that is no digit; borrows and carries run only
// upward from such a byte, so every byte up to the first of them is exact. The top
// bit forced on stops the count at seven, so that an eighth digit stands behind them
// and ends no field. Seven digits stay below 10^7: no overflow.
inline const char* plain_number(const char* p, const char* end, int32_t& value) {
    if (p >= end) return nullptr;
    const bool negative = *p == '-';
    const char* digits = p + (negative ? 1 : 0);
    uint64_t chars = 0;
    std::memcpy(&chars, digits, sizeof chars);
    if constexpr (std::endian::native == std::endian::big) chars = __builtin_bswap64(chars);
    const uint64_t d = chars - 0x3030303030303030ULL;
    const uint64_t not_digit = ((d | (chars + 0x4646464646464646ULL)) & 0x8080808080808080ULL) | (1ULL << 63);
    const long room = end - digits;
    long count = __builtin_ctzll(not_digit) >> 3;
    if (count > room) count = room;
    if (count <= 0) return nullptr;
    // The digits moved to the top, zeros before them, then combined in pairs, fours
    // and eights: the first character is the lowest byte, so each multiply by
    // 10^k * 2^w + 1 adds ten-to-the-k times the lower group into the upper one.
    uint64_t v = (d << (8 * (7 - count))) << 8;
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
    v = ((v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
    value = negative ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
    return digits + count;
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

// One plain point at p, as read_pairs takes it: an x that is followed by a blank,
// then a y. False, with nothing changed, where either is not plain.
inline bool read_plain_pair(const char*& p, const char* end, PlainPair& pair, bool& last) {
    const char* q = p;
    PlainPair got;
    if (!read_plain_field(q, end, got.x, last) || last) return false;
    if (!read_plain_field(q, end, got.y, last)) return false;
    pair = got;
    p = q;
    return true;
}

inline size_t read_pairs_from(const char* at, const char* end, PlainPair* pairs, size_t n, size_t max,
                              const char** stop);

// The number of the count digits (one to seven) at q, eight characters of which
// are readable: up to four combined in two steps, more in three. The first character
// is the lowest byte, so each multiply by 10^k * 2^w + 1 adds ten-to-the-k times the
// lower group into the upper one.
inline int32_t digits_value(const char* q, unsigned count) {
    uint64_t chars = 0;
    std::memcpy(&chars, q, sizeof chars);
    if constexpr (std::endian::native == std::endian::big) chars = __builtin_bswap64(chars);
    const uint64_t d = chars - 0x3030303030303030ULL;
    if (count <= 4) {
        uint32_t v = static_cast<uint32_t>(d) << (8 * (4 - count));
        v = ((v * 10) + (v >> 8)) & 0x00FF00FFU;
        return static_cast<int32_t>(((v * 100) + (v >> 16)) & 0xFFFFU);
    }
    uint64_t v = (d << (8 * (7 - count))) << 8;
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
    v = ((v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
    return static_cast<int32_t>(v);
}

// Where one plain point lies in a window, counted from the window's start: its x
// from s, the x's blank at bx, its y ending at by; sx and sy are 1 for a minus.
struct PointPlace {
    unsigned s = 0;
    unsigned bx = 0;
    unsigned by = 0;
    unsigned sx = 0;
    unsigned sy = 0;
};

// The point at q in the window at p, a number at a time.
inline PlainPair point_value(const char* p, const PointPlace& q) {
    const int32_t x = digits_value(p + q.s + q.sx, q.bx - q.s - q.sx);
    const int32_t y = digits_value(p + q.bx + 1 + q.sy, q.by - (q.bx + 1) - q.sy);
    return PlainPair{q.sx != 0 ? -x : x, q.sy != 0 ? -y : y};
}

// The plain points of one 64-byte window at p whose digit, blank and minus masks a
// kernel made (bit i for p[i]), valid of its bytes lying before the text's end (all
// 64 where the text goes on behind it), p at the first field of a point. Appends
// them to pairs from n on, at most up to max, and returns the new count; next is
// where reading goes on (end when a y ended the text). A point is taken only when
// it lies whole in the window's regular stretch: from p up to the first byte that is
// none of digit, blank, minus, the first minus that does not begin a field or is not
// followed by a digit, and the first blank that begins an empty field. In it every
// field is an optional minus and digits, so only their number (one to seven) is left
// to test. A short point goes to convert_one(p, place), the kernel's vector step;
// the others are converted a number at a time.
template <typename ConvertOne>
[[gnu::always_inline]] inline size_t walk_pairs(const char* p, const char* end, size_t valid, uint64_t digit,
                                                uint64_t blank, uint64_t minus, PlainPair* pairs, size_t n,
                                                size_t max, const char*& next, bool& more,
                                                ConvertOne&& convert_one) {
    more = false;
    const uint64_t keep = valid >= 64 ? ~0ULL : (1ULL << valid) - 1;
    digit &= keep;
    blank &= keep;
    minus &= keep;
    const uint64_t field_start = (blank << 1) | 1;
    // A minus in the window's last byte has its digit in the next window.
    const uint64_t last_byte = valid == 64 ? 1ULL << 63 : 0;
    const uint64_t bad = (~(digit | blank | minus) & keep) | (minus & ~field_start) |
                         (minus & ~(digit >> 1) & ~last_byte) | (blank & field_start);
    // The blanks that end a field within the regular stretch; where the text ends
    // within the window and nothing irregular comes before, its end ends the last y.
    const uint64_t regular = bad != 0 ? (bad & (0 - bad)) - 1 : keep;
    uint64_t ends = blank & regular;
    // (Not behind a blank: a field that is empty at the end.)
    if (valid < 64 && bad == 0 && valid > 0 && ((blank >> (valid - 1)) & 1) == 0) ends |= 1ULL << valid;
    unsigned s = 0;
    if (minus == 0) {
        // No signs: the common window, each point's place from its two field ends.
        while (n < max && (ends & (ends - 1)) != 0) {
            const auto bx = static_cast<unsigned>(__builtin_ctzll(ends));
            ends &= ends - 1;
            const auto by = static_cast<unsigned>(__builtin_ctzll(ends));
            ends &= ends - 1;
            const unsigned cx = bx - s;
            const unsigned cy = by - bx - 1;
            const PointPlace q{s, bx, by, 0, 0};
            if (((cx + 3) | (cy + 3)) < 8) {  // both at most four digits
                pairs[n++] = convert_one(p, q);
            } else {
                if (cx > 7 || cy > 7) break;
                pairs[n++] = point_value(p, q);
            }
            if (by == valid) {
                next = end;
                return n;
            }
            s = by + 1;
        }
        next = p + s;
        more = s > 0 && n < max && bad == 0 && valid == 64;  // points up to the window's end, and more behind
        return n;
    }
    while (n < max) {
        if ((ends & (ends - 1)) == 0) break;  // fewer than two field ends: no whole point
        PointPlace q;
        q.s = s;
        q.bx = static_cast<unsigned>(__builtin_ctzll(ends));
        ends &= ends - 1;
        q.by = static_cast<unsigned>(__builtin_ctzll(ends));
        ends &= ends - 1;
        q.sx = static_cast<unsigned>(minus >> s) & 1;
        q.sy = static_cast<unsigned>(minus >> (q.bx + 1)) & 1;
        const unsigned cx = q.bx - s - q.sx;
        const unsigned cy = q.by - (q.bx + 1) - q.sy;
        if (((cx + 3) | (cy + 3)) < 8 && (q.sx | q.sy) == 0) {  // both at most four digits, no sign
            pairs[n++] = convert_one(p, q);
        } else {
            if (cx > 7 || cy > 7) break;
            pairs[n++] = point_value(p, q);
        }
        if (q.by == valid) {
            next = end;
            return n;
        }
        s = q.by + 1;
    }
    next = p + s;
    more = s > 0 && n < max && bad == 0 && valid == 64;  // points up to the window's end, and more behind
    return n;
}

// read_pairs by windows of masks: masks_at(p, digit, blank, minus) makes a kernel's
// masks of the 64 bytes at p, convert_one its vector step for a short point. A
// window goes on to the next only where its points ran to its end; where they
// stopped at a byte that is not plain, so does reading: the point there is not plain
// either (a point takes at most 18 bytes, and every window begins at a point).
template <typename MasksAt, typename ConvertOne>
[[gnu::always_inline]] inline size_t read_pairs_by_windows(const char* at, const char* end, PlainPair* pairs,
                                                           size_t max, const char** stop, MasksAt&& masks_at,
                                                           ConvertOne&& convert_one) {
    size_t n = 0;
    bool more = at < end && max > 0;
    while (more) {
        uint64_t digit = 0;
        uint64_t blank = 0;
        uint64_t minus = 0;
        masks_at(at, digit, blank, minus);
        const auto valid = static_cast<size_t>(end - at);
        n = walk_pairs(at, end, valid < 64 ? valid : 64, digit, blank, minus, pairs, n, max, at, more, convert_one);
    }
    *stop = at;
    return n;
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
