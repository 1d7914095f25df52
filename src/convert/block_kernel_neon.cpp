// The aarch64 kernel: NEON (Advanced SIMD), which every aarch64 processor has, so it
// needs no target attribute and no run-time test.
//
// Masks: each 16-byte look is compared with each class's byte (the digits by an
// unsigned comparison: c - '0' <= 9); four looks' comparisons, each byte ANDed with
// its bit within a byte, are added in pairs three times (vpaddq) into the stretch's
// 64-bit mask.
//
// scan compares each look with the look one byte on as well: a CR there that no
// line feed follows is a lone one. The stretch that holds the block's end or its
// Ctrl-Z it takes byte by byte, as the portable kernel does.
//
// Points: the digit, blank, minus, backslash, LF and CR masks of a 64-byte window
// (four 16-byte looks) give each field's end and the continuations behind a field
// (block_kernel_points.h: write_points_by_windows); each number is converted on its
// own (digits_value).
//
// Fast-path invariant: a point is taken only from a window's regular stretch, up to
// its first byte that is none of digit, blank, minus and a whole continuation
// (backslash, LF or CR LF, blank: only in the block), its first minus that does not
// begin a field or is not followed by a digit, and its first blank or continuation
// that begins an empty field; there every field is an optional minus and digits, each
// lone CR, NUL, tab, plus, doubled blank or stray backslash stops the stretch, and
// the caller reads that point the slow way. No field is ended at or behind the run's
// limit (the block's end, or the longest line from the line's start), and a window's
// bytes from the limit on are masked off; a look may reach into the pad behind it.
#include <arm_neon.h>

#include "convert/block_kernel.h"
#include "convert/block_kernel_points.h"
#include "convert/block_kernel_scalar.h"

namespace {

// The 64-bit mask of four comparisons of 16 bytes each, byte i of the stretch bit i.
inline uint64_t bits_of(uint8x16_t c0, uint8x16_t c1, uint8x16_t c2, uint8x16_t c3) {
    const uint8x16_t bit = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
                            0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
    uint8x16_t a = vpaddq_u8(vandq_u8(c0, bit), vandq_u8(c1, bit));
    const uint8x16_t b = vpaddq_u8(vandq_u8(c2, bit), vandq_u8(c3, bit));
    a = vpaddq_u8(a, b);
    a = vpaddq_u8(a, a);
    return vgetq_lane_u64(vreinterpretq_u64_u8(a), 0);
}

inline uint64_t equal_bits(const uint8x16_t v[4], uint8_t c) {
    const uint8x16_t k = vdupq_n_u8(c);
    return bits_of(vceqq_u8(v[0], k), vceqq_u8(v[1], k), vceqq_u8(v[2], k), vceqq_u8(v[3], k));
}

BlockClass scan_neon(const unsigned char* data, size_t size) {
    BlockClass found;
    uint8x16_t nul = vdupq_n_u8(0);
    uint8x16_t cr = vdupq_n_u8(0);
    uint8x16_t lone = vdupq_n_u8(0);
    size_t at = 0;
    // Whole stretches and the byte behind each, which tells whether its last CR is
    // followed by a line feed.
    for (; at + STRETCH < size; at += STRETCH) {
        uint8x16_t z = vdupq_n_u8(0);
        uint8x16_t n = nul;
        uint8x16_t c = cr;
        uint8x16_t l = lone;
        for (int k = 0; k < 4; ++k) {
            const uint8x16_t v = vld1q_u8(data + at + 16 * k);
            const uint8x16_t behind = vld1q_u8(data + at + 16 * k + 1);
            const uint8x16_t is_cr = vceqq_u8(v, vdupq_n_u8('\r'));
            z = vorrq_u8(z, vceqq_u8(v, vdupq_n_u8(0x1A)));
            n = vorrq_u8(n, vceqq_u8(v, vdupq_n_u8(0)));
            c = vorrq_u8(c, is_cr);
            l = vorrq_u8(l, vbicq_u8(is_cr, vceqq_u8(behind, vdupq_n_u8('\n'))));
        }
        if (vmaxvq_u8(z) != 0) break;
        nul = n;
        cr = c;
        lone = l;
    }
    found.nul = vmaxvq_u8(nul) != 0;
    found.cr = vmaxvq_u8(cr) != 0;
    found.lone_cr = vmaxvq_u8(lone) != 0;
    return block_scalar::scan_rest(data, size, at, found);
}

// The classes a window needs, its four looks compared with each class's byte once.
[[gnu::always_inline]] inline void classify_window_neon(const char* p, StretchMasks& m) {
    const auto* data = reinterpret_cast<const unsigned char*>(p);
    uint8x16_t v[4];
    uint8x16_t digit[4];
    for (int k = 0; k < 4; ++k) {
        v[k] = vld1q_u8(data + 16 * k);
        digit[k] = vcleq_u8(vsubq_u8(v[k], vdupq_n_u8('0')), vdupq_n_u8(9));
    }
    m.digit = bits_of(digit[0], digit[1], digit[2], digit[3]);
    m.blank = equal_bits(v, ' ');
    m.minus = equal_bits(v, '-');
    m.backslash = equal_bits(v, '\\');
    m.lf = equal_bits(v, '\n');
    m.cr = equal_bits(v, '\r');
}

// The line feeds and backslashes of the 64 bytes at p.
inline void line_masks(const unsigned char* p, uint64_t& lf, uint64_t& backslash) {
    uint8x16_t v[4];
    for (int k = 0; k < 4; ++k) v[k] = vld1q_u8(p + 16 * k);
    lf = equal_bits(v, '\n');
    backslash = equal_bits(v, '\\');
}

PassedLines pass_continued_neon(const unsigned char* block, size_t start, size_t stop) {
    return block_scalar::pass_continued_by_windows(block, start, stop, line_masks);
}

// The window's points: walk_points in a function of its own (write_points_by_windows).
[[gnu::noinline]] block_points::WalkEnd walk_neon(const char* p, const block_points::WindowPlan& w, int32_t most,
                                                 const CoordinateText* xs, const CoordinateText* ys, char*& to) {
    return block_points::walk_points<false>(p, w, most, xs, ys, to, block_points::point_digits, block_points::keep_first_bits);
}

[[gnu::noinline]] block_points::WalkEnd walk_signed_neon(const char* p, const block_points::WindowPlan& w,
                                                        int32_t most, const CoordinateText* xs,
                                                        const CoordinateText* ys, char*& to) {
    return block_points::walk_points<true>(p, w, most, xs, ys, to, block_points::point_digits, block_points::keep_first_bits);
}

size_t count_feeds_neon(const unsigned char* data, size_t size) {
    return block_scalar::count_feeds_by_stretches(data, size, classify_window_neon);
}

void write_points_neon(PointRun& run) {
    block_points::write_points_by_windows(run, classify_window_neon, walk_neon, walk_signed_neon);
}

}  // namespace

extern const BlockKernel NEON_KERNEL;
const BlockKernel NEON_KERNEL = {"neon", count_feeds_neon, scan_neon, write_points_neon, pass_continued_neon,
                                 nullptr, nullptr, block_scalar::skip_fields_by_words, NO_RUNS};
