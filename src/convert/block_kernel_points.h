// The run of a record's points as every kernel writes it (write_points), a field at
// a time: inline, so that each kernel's own file compiles it with its instruction
// set. Internal to the kernels.
//
// Invariant of the way: a field is taken only when its digits and the byte that ends
// it lie before the run's limit, so every byte a written point was made of is a
// byte the reader's own steps would read the same way: digits, a minus in front of
// them, one blank, or a whole continuation (backslash, line end, blank) in the block.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/block_kernel.h"
#include "convert/block_kernel_scalar.h"
#include "convert/coordinate_cache.h"
#include "convert/pas_format.h"

namespace block_points {

// How the byte behind a field ends it.
enum class Behind : uint8_t { blank, continuation, line_end, other };

// What ends the field whose digits stop at q (q < limit), and where the next field
// begins. A continuation is taken only in the block, where its bytes lie before the
// block's end; it begins a line, whose start and limit are set. A line end (LF or
// CR LF, or in a line the text's end) only where line_end_ok.
[[gnu::always_inline]] inline Behind behind_field(const char*& q, const PointRun& r, const char*& line_start,
                                                  const char*& limit, bool line_end_ok) {
    const char c = *q;
    if (c == ' ') {
        ++q;
        return Behind::blank;
    }
    if (c == '\\') {
        if (!r.in_block) return Behind::other;
        const char* blank = q[1] == '\n' ? q + 2 : q[1] == '\r' && q[2] == '\n' ? q + 3 : nullptr;
        if (blank == nullptr || blank >= r.end || *blank != ' ') return Behind::other;
        line_start = blank;
        limit = r.end - blank > RUN_LINE_SPAN ? blank + RUN_LINE_SPAN : r.end;
        q = blank + 1;
        return Behind::continuation;
    }
    if (!line_end_ok) return Behind::other;
    if (c == '\n') {
        ++q;
        return Behind::line_end;
    }
    if (c == '\r' && q + 1 < r.end && q[1] == '\n') {
        q += 2;
        return Behind::line_end;
    }
    return Behind::other;
}

// The point's two texts as words, written behind to, and the line break behind them
// where the point's text crossed a line.
[[gnu::always_inline]] inline char* put_point(char* to, uint64_t x, uint64_t y, bool crossed) {
    std::memcpy(to, &x, sizeof x);
    to += word_length(x);
    std::memcpy(to, &y, sizeof y);
    to += word_length(y);
    if (crossed) {
        // The continuation marker and the line end, copied as one word.
        static constexpr char BREAK[4] = {PAS_CONTINUATION, PAS_LINE_END[0], PAS_LINE_END[1], 0};
        static_assert(PAS_LINE_END.size() == 2, "a line break of three characters");
        std::memcpy(to, BREAK, sizeof BREAK);
        to += 3;
    }
    return to;
}

// The number of the count digits (one to seven) at q, eight characters of which are
// readable: up to four combined in two steps, more in three. The first character is
// the lowest byte, so each multiply by 10^k * 2^w + 1 adds ten-to-the-k times the
// lower group into the upper one.
[[gnu::always_inline]] inline int32_t digits_value(const char* q, unsigned count) {
    uint64_t chars = 0;
    std::memcpy(&chars, q, sizeof chars);
    if constexpr (std::endian::native == std::endian::big) chars = __builtin_bswap64(chars);
    const uint64_t d = chars - 0x3030303030303030ULL;
    if (count <= 4) {
        uint32_t v = static_cast<uint32_t>(d) << (8 * (4 - count));
        v = ((v * 2561) >> 8) & 0x00FF00FFU;
        return static_cast<int32_t>((v * 6553601) >> 16);
    }
    uint64_t v = (d << (8 * (7 - count))) << 8;
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
    v = ((v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
    return static_cast<int32_t>(v);
}

// The digits of the field at q (an optional minus, then digits) that lie before
// limit, one to seven of them, as plain_digits would take them were the text to end
// at limit: returns limit, or null where none lie there.
inline const char* digits_cut_at(const char* q, const char* limit, int32_t& value) {
    const bool negative = *q == '-';
    const char* digits = q + (negative ? 1 : 0);
    if (digits >= limit) return nullptr;
    const auto v = digits_value(digits, static_cast<unsigned>(limit - digits));
    value = negative ? -v : v;
    return limit;
}

// The one to seven digits at digits, behind a minus where negative: returns where
// they stop, value set to their number, or null where there are none. The eight
// characters are looked at as one word (the pad behind every text makes them
// readable); a byte's top bit marks a byte that is no digit, and borrows run only
// upward from such a byte, so every byte up to the first of them is exact. The top
// bit forced on stops the count at seven. Up to four digits are combined in 32 bits
// by two multiplies, more in 64 bits by three.
[[gnu::always_inline]] inline const char* unsigned_digits(const char* digits, bool negative, int32_t& value) {
    uint64_t chars = 0;
    std::memcpy(&chars, digits, sizeof chars);
    if constexpr (std::endian::native == std::endian::big) chars = __builtin_bswap64(chars);
    const uint64_t d = chars - 0x3030303030303030ULL;
    const uint64_t not_digit = ((d | (chars + 0x4646464646464646ULL)) & 0x8080808080808080ULL) | (1ULL << 63);
    const auto count = static_cast<unsigned>(std::countr_zero(not_digit)) >> 3;
    uint32_t v = 0;
    if (count - 1 < 4) [[likely]] {
        v = static_cast<uint32_t>(d) << (8 * (4 - count));
        v = ((v * 2561) >> 8) & 0x00FF00FFU;
        v = (v * 6553601) >> 16;
    } else {
        if (count == 0) return nullptr;
        uint64_t w = (d << (8 * (7 - count))) << 8;
        w = (w * 2561) >> 8;
        w = ((w & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
        w = ((w & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
        v = static_cast<uint32_t>(w);
    }
    value = negative ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
    return digits + count;
}

// An optional minus and one to seven digits at q, as unsigned_digits reads them. A
// field without a minus goes its own way, which knows it has no sign.
[[gnu::always_inline]] inline const char* plain_digits(const char* q, int32_t& value) {
    if (*q != '-') [[likely]] return unsigned_digits(q, false, value);
    return unsigned_digits(q + 1, true, value);
}

// write_points a field at a time, each number by plain_digits, for at most most
// points: stop is done when they are written.
[[gnu::always_inline]] inline void write_points_by_fields(PointRun& r, int32_t most) {
    const char* p = r.at;
    char* to = r.to;
    int32_t left = r.left;
    const int32_t stop_at = left > most ? left - most : 0;
    const char* line_start = r.line_start;
    const char* limit = r.limit;
    char* const to_last = r.to_last;
    const CoordinateText* const xs = r.xs;
    const CoordinateText* const ys = r.ys;
    RunStop stop = RunStop::done;
    bool line_ended = false;
    while (left > stop_at) {
        if (to > to_last) {
            stop = RunStop::room;
            break;
        }
        int32_t a = 0;
        int32_t b = 0;
        const char* q = plain_digits(p, a);
        if (q == nullptr || q >= limit) {
            stop = RunStop::other;
            break;
        }
        // A field ends at a blank, mostly; any other end is looked at by behind_field.
        const char* next_start = line_start;
        const char* next_limit = limit;
        Behind after_x = Behind::blank;
        if (*q == ' ') {
            ++q;
        } else {
            after_x = behind_field(q, r, next_start, next_limit, false);
            if (after_x == Behind::other) {
                stop = RunStop::other;
                break;
            }
        }
        const char* y_at = q;
        q = plain_digits(y_at, b);
        // Digits that run on behind the limit are cut there, as the text ends there.
        if (q != nullptr && q > next_limit) q = digits_cut_at(y_at, next_limit, b);
        if (q == nullptr) {
            stop = RunStop::other;
            break;
        }
        Behind after_y = Behind::other;
        if (q < next_limit) {
            if (*q == ' ') {
                ++q;
                after_y = Behind::blank;
            } else {
                after_y = behind_field(q, r, next_start, next_limit, left == 1);
            }
        } else if (!r.in_block && q == r.end && left == 1) {
            after_y = Behind::line_end;  // a line's text ends with the record's last y
        }
        if (after_y == Behind::other) {
            stop = RunStop::other;
            break;
        }
        // A value beyond 16 bits is left to the caller (PointRun).
        if (((static_cast<uint32_t>(a) + 32768U) | (static_cast<uint32_t>(b) + 32768U)) > 0xFFFFU) {
            stop = RunStop::other;
            break;
        }
        const uint64_t x = text_word(xs[static_cast<int16_t>(static_cast<uint16_t>(a))]);
        const uint64_t y = text_word(ys[static_cast<int16_t>(static_cast<uint16_t>(b))]);
        if (word_length(x) == 0 || word_length(y) == 0) [[unlikely]] {
            stop = RunStop::unmapped;
            r.miss_x = a;
            r.miss_y = b;
            break;
        }
        if (r.need_first) [[unlikely]] {
            r.first_x = x;
            r.first_y = y;
            r.need_first = false;
        }
        to = put_point(to, x, y, after_x == Behind::continuation || after_y == Behind::continuation);
        --left;
        p = q;
        line_start = next_start;
        limit = next_limit;
        if (after_y == Behind::line_end) line_ended = true;
    }
    r.stop = stop;
    r.line_ended = line_ended;
    r.at = p;
    r.to = to;
    r.left = left;
    r.line_start = line_start;
    r.limit = limit;
}

// The 16-bit value's cached text as its word.
[[gnu::always_inline]] inline uint64_t text_of(const CoordinateText* texts, int32_t value) {
    return text_word(texts[static_cast<int16_t>(static_cast<uint16_t>(value))]);
}

// Where one point lies in a window, counted from the window's start: x's field from
// s to its end bx, y's from sy to by; fx and fy are where their digits begin (behind
// a minus).
struct PointPlace {
    unsigned s = 0;
    unsigned bx = 0;
    unsigned sy = 0;
    unsigned by = 0;
    unsigned fx = 0;
    unsigned fy = 0;
};

// The point at q in the window at p, a number at a time, without their signs.
[[gnu::always_inline]] inline void point_digits(const char* p, const PointPlace& q, int32_t& a, int32_t& b) {
    a = digits_value(p + q.fx, q.bx - q.fx);
    b = digits_value(p + q.fy, q.by - q.fy);
}

// Where a window's points lie, from its classes: what the walk reads.
struct WindowPlan {
    uint64_t ends = 0;      // the field ends within the window's regular bytes
    uint64_t crossing = 0;  // the backslashes among them, each of which begins a continuation
    uint64_t cont4 = 0;     // the backslashes of the continuations with a CR LF
    uint64_t minus = 0;     // the minus signs within the regular bytes
};

// The plan of a window from m, the kernel's classes of its 64 bytes, of which valid
// lie before the run's limit. The continuations it crosses, only in the block
// (in_block), are a backslash, LF or CR LF, and a blank, all before the limit. The
// window's regular bytes run up to the first byte from the limit on, the first that
// is none of digit, blank, minus and a byte of a continuation, the first minus that
// does not begin a field or is not followed by a digit, and the first blank or
// continuation that begins a field (an empty field). So every field end there is a
// blank, whose next byte begins the next field, or a continuation, behind whose
// blank the next field begins.
[[gnu::always_inline]] inline WindowPlan plan_window(const StretchMasks& m, unsigned valid, bool in_block) {
    const uint64_t keep = valid >= 64 ? ~0ULL : (1ULL << valid) - 1;
    uint64_t cont3 = 0;  // a backslash, LF, blank
    uint64_t cont4 = 0;  // a backslash, CR, LF, blank
    if (in_block) {
        cont3 = m.backslash & (m.lf >> 1) & (m.blank >> 2) & (keep >> 2);
        cont4 = m.backslash & (m.cr >> 1) & (m.lf >> 2) & (m.blank >> 3) & (keep >> 3);
    }
    const uint64_t crossing = cont3 | cont4;
    // The backslash, CR and LF of each continuation; its blank is a blank.
    const uint64_t covered = crossing | (crossing << 1) | (cont4 << 2);
    const uint64_t field_start = (m.blank << 1) | 1;
    const uint64_t bad = ~((m.digit | m.blank | m.minus | covered) & keep) |
                         (m.minus & ~(field_start & (m.digit >> 1))) | ((m.blank | crossing) & field_start);
    const uint64_t regular = (bad & (0 - bad)) - 1;
    const uint64_t separating = m.blank & ~((cont3 << 2) | (cont4 << 3));
    WindowPlan w;
    w.ends = (separating | crossing) & regular;
    w.crossing = crossing & regular;
    w.cont4 = cont4;
    w.minus = m.minus & regular;
    return w;
}

// What walk_points leaves behind.
struct WalkEnd {
    unsigned s = 0;            // where the next point begins in the window (0: none was taken)
    int32_t taken = 0;         // the points taken
    int line_at = -1;          // where the last line crossed begins, if a point taken crossed one
    bool unmapped = false;     // it stopped at a point without a cached text: miss_x, miss_y
    bool long_number = false;  // it stopped at a number of more than seven digits or beyond 16 bits
    int32_t miss_x = 0;
    int32_t miss_y = 0;
};

// Walks the points of the window at p by its plan w while a whole point lies within
// its regular bytes, at most most of them, writing them behind out (moved on). A
// field that ends at a blank is followed by the next one at once, so the next
// field's start is looked up only at a continuation, whose kind gives its length.
// convert(p, place, a, b) is the kernel's step for a point whose numbers have at
// most four digits each and whose text takes at most 16 bytes from s; the signs are
// looked at only where the window holds a minus (SIGNED). keep_first(ends, count)
// keeps the first count bits of ends (count < 64).
template <bool SIGNED, typename Convert, typename KeepFirst>
[[gnu::always_inline]] inline WalkEnd walk_points(const char* p, const WindowPlan& w, int32_t most,
                                                   const CoordinateText* xs, const CoordinateText* ys, char*& out,
                                                   Convert&& convert, KeepFirst&& keep_first) {
    uint64_t ends = w.ends;
    if (most < 32) ends = keep_first(ends, static_cast<unsigned>(2 * most));
    const int before = std::popcount(ends);
    uint64_t crossing = w.crossing & ends;
    // The next continuation's backslash (64: none).
    auto next_crossing = static_cast<unsigned>(std::countr_zero(crossing));
    char* to = out;
    WalkEnd e;
    // Converts and writes the point at q: false where it is not taken (e says why).
    const auto take = [&](const PointPlace& place, bool crossed) __attribute__((always_inline)) {
        PointPlace q = place;
        unsigned neg_x = 0;
        unsigned neg_y = 0;
        if constexpr (SIGNED) {
            neg_x = static_cast<unsigned>(w.minus >> q.s) & 1;
            neg_y = static_cast<unsigned>(w.minus >> q.sy) & 1;
        }
        q.fx = q.s + neg_x;
        q.fy = q.sy + neg_y;
        const unsigned lx = q.bx - q.fx;
        const unsigned ly = q.by - q.fy;
        int32_t a = 0;
        int32_t b = 0;
        // Both at most four digits: with the one to four bytes between them, the point
        // lies within 16 bytes of its start.
        if (((lx + 3) | (ly + 3)) < 8) [[likely]] {
            convert(p, q, a, b);
        } else {
            if (lx > 7 || ly > 7) {
                e.long_number = true;
                return false;
            }
            point_digits(p, q, a, b);
            // Beyond 16 bits (a minus and 32768 counted with them: the field steps
            // read it the same), as only five digits or more can be.
            if ((a | b) > INT16_MAX) {
                e.long_number = true;
                return false;
            }
        }
        if constexpr (SIGNED) {
            a = neg_x != 0 ? -a : a;
            b = neg_y != 0 ? -b : b;
        }
        const uint64_t x = text_of(xs, a);
        const uint64_t y = text_of(ys, b);
        // A text not made yet has length 0.
        if (word_length(x) == 0 || word_length(y) == 0) [[unlikely]] {
            e.unmapped = true;
            e.miss_x = a;
            e.miss_y = b;
            return false;
        }
        to = put_point(to, x, y, crossed);
        return true;
    };
    unsigned s = 0;
    while ((ends & (ends - 1)) != 0) {
        PointPlace q;
        q.s = s;
        q.bx = static_cast<unsigned>(std::countr_zero(ends));
        ends &= ends - 1;
        q.by = static_cast<unsigned>(std::countr_zero(ends));
        ends &= ends - 1;
        if (q.by < next_crossing) [[likely]] {
            q.sy = q.bx + 1;
            if (!take(q, false)) break;
            // A start behind the window's last byte is the next window's first.
            s = q.by + 1;
            continue;
        }
        // A continuation behind x, behind y or both: the next field begins behind its
        // blank, three or four bytes on, where the line crossed begins.
        q.sy = q.bx + 1;
        unsigned next = q.by + 1;
        if (q.bx == next_crossing) {
            q.sy = q.bx + 3 + static_cast<unsigned>((w.cont4 >> q.bx) & 1);
            crossing &= crossing - 1;
            next_crossing = static_cast<unsigned>(std::countr_zero(crossing));
        }
        int line_at = static_cast<int>(q.sy) - 1;
        if (q.by == next_crossing) {
            next = q.by + 3 + static_cast<unsigned>((w.cont4 >> q.by) & 1);
            line_at = static_cast<int>(next) - 1;
            crossing &= crossing - 1;
            next_crossing = static_cast<unsigned>(std::countr_zero(crossing));
        }
        if (!take(q, true)) break;
        e.line_at = line_at;
        s = next;
    }
    out = to;
    // Two field ends a point taken; a point stopped at has had its two consumed too.
    e.taken = (before - std::popcount(ends)) / 2 - (e.unmapped || e.long_number ? 1 : 0);
    e.s = s;
    return e;
}

// write_points by windows of 64 bytes, one after the other in one loop: each window
// classified at once by classify(p, m) (the kernel's classes of the 64 bytes at p),
// planned by plan_window, its points taken by walk(p, plan, most, xs, ys, to) (or by
// walk_signed where the window holds a minus): the kernel's walk_points, in a function
// of its own, not inline, so that its loop has the registers to itself (inline, the
// spills of the window's values cost more time than the call). The next window
// begins where its last whole point ends. The record's first point (whose texts are
// kept), its last (whose y may end its line), a point no window holds whole and a
// point behind a window's first irregular byte go to write_points_by_fields, a point
// at a time. A window's points fit in the room behind to_last (RUN_OUTPUT_ROOM).
template <typename Classify, typename Walk, typename WalkSigned>
[[gnu::always_inline]] inline void write_points_by_windows(PointRun& r, Classify&& classify, Walk&& walk,
                                                           WalkSigned&& walk_signed) {
    if (r.need_first) {
        write_points_by_fields(r, 1);
        if (r.stop != RunStop::done || r.left == 0) return;
    }
    const CoordinateText* const xs = r.xs;
    const CoordinateText* const ys = r.ys;
    const bool in_block = r.in_block;
    for (;;) {
        const char* p = r.at;
        char* to = r.to;
        int32_t left = r.left;
        const char* line_start = r.line_start;
        const char* limit = r.limit;
        r.stop = RunStop::done;
        r.line_ended = false;
        bool by_fields = false;
        for (;;) {
            if (left <= 1) {
                by_fields = true;
                break;
            }
            if (to > r.to_last) {
                r.stop = RunStop::room;
                break;
            }
            const auto valid = static_cast<unsigned>(limit - p < 64 ? limit - p : 64);
            StretchMasks m;
            classify(p, m);
            const WindowPlan w = plan_window(m, valid, in_block);
            const WalkEnd e = w.minus == 0 ? walk(p, w, left - 1, xs, ys, to) : walk_signed(p, w, left - 1, xs, ys, to);
            left -= e.taken;
            // Chosen without a branch: whether a window crosses a line is anyone's guess.
            line_start = e.line_at >= 0 ? p + e.line_at : line_start;
            limit = r.end - line_start > RUN_LINE_SPAN ? line_start + RUN_LINE_SPAN : r.end;
            p += e.s;
            if (e.unmapped) {
                r.stop = RunStop::unmapped;
                r.miss_x = e.miss_x;
                r.miss_y = e.miss_y;
                break;
            }
            if (e.s == 0) {  // the window's first point is not taken by masks
                by_fields = true;
                break;
            }
        }
        r.at = p;
        r.to = to;
        r.left = left;
        r.line_start = line_start;
        r.limit = limit;
        if (!by_fields || left == 0) return;
        // One point a field at a time, or the record's last, then windows again.
        write_points_by_fields(r, 1);
        if (r.stop != RunStop::done || r.left == 0) return;
    }
}

// keep_first by clearing bits one at a time: for kernels without pdep.
[[gnu::always_inline]] inline uint64_t keep_first_bits(uint64_t bits, unsigned count) {
    uint64_t kept = 0;
    for (unsigned k = 0; k < count && bits != 0; ++k) {
        kept |= bits & (0 - bits);
        bits &= bits - 1;
    }
    return kept;
}

}  // namespace block_points
