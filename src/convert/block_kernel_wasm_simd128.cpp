// The WebAssembly kernel: SIMD128, 16 bytes at a time. A module holds its
// instructions or it does not, so the page's build carries this kernel and every
// engine it runs on must have SIMD128 (all of the last years' browsers and node do).
//
// Masks: each 16-byte look is compared with each class's byte (the digits by an
// unsigned comparison: c - '0' <= 9), and the comparison's top bits gathered by
// bitmask into 16 bits of the stretch's mask; four looks make a stretch.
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
#include <wasm_simd128.h>

#include "convert/block_kernel.h"
#include "convert/block_kernel_points.h"
#include "convert/block_kernel_scalar.h"

namespace {

// The 64-bit mask of four comparisons of 16 bytes each, byte i of the stretch bit i.
inline uint64_t bits_of(v128_t c0, v128_t c1, v128_t c2, v128_t c3) {
    return uint64_t{wasm_i8x16_bitmask(c0)} | (uint64_t{wasm_i8x16_bitmask(c1)} << 16) |
           (uint64_t{wasm_i8x16_bitmask(c2)} << 32) | (uint64_t{wasm_i8x16_bitmask(c3)} << 48);
}

inline uint64_t equal_bits(const v128_t v[4], int8_t c) {
    const v128_t k = wasm_i8x16_splat(c);
    return bits_of(wasm_i8x16_eq(v[0], k), wasm_i8x16_eq(v[1], k), wasm_i8x16_eq(v[2], k), wasm_i8x16_eq(v[3], k));
}

inline uint64_t digit_bits(const v128_t v[4]) {
    v128_t digit[4];
    for (int k = 0; k < 4; ++k) {
        digit[k] = wasm_u8x16_le(wasm_i8x16_sub(v[k], wasm_i8x16_splat('0')), wasm_i8x16_splat(9));
    }
    return bits_of(digit[0], digit[1], digit[2], digit[3]);
}

// The classes a window needs, from its four looks.
inline void classify_window_simd128(const char* p, StretchMasks& m) {
    v128_t v[4];
    for (int k = 0; k < 4; ++k) v[k] = wasm_v128_load(p + 16 * k);
    m.digit = digit_bits(v);
    m.blank = equal_bits(v, ' ');
    m.minus = equal_bits(v, '-');
    m.backslash = equal_bits(v, '\\');
    m.lf = equal_bits(v, '\n');
    m.cr = equal_bits(v, '\r');
}

BlockClass scan_simd128(const unsigned char* data, size_t size) {
    BlockClass found;
    v128_t nul = wasm_i8x16_splat(0);
    v128_t cr = wasm_i8x16_splat(0);
    v128_t lone = wasm_i8x16_splat(0);
    size_t at = 0;
    // Whole stretches and the byte behind each, which tells whether its last CR is
    // followed by a line feed.
    for (; at + STRETCH < size; at += STRETCH) {
        v128_t z = wasm_i8x16_splat(0);
        v128_t n = nul;
        v128_t c = cr;
        v128_t l = lone;
        for (int k = 0; k < 4; ++k) {
            const v128_t v = wasm_v128_load(data + at + 16 * k);
            const v128_t behind = wasm_v128_load(data + at + 16 * k + 1);
            const v128_t is_cr = wasm_i8x16_eq(v, wasm_i8x16_splat('\r'));
            z = wasm_v128_or(z, wasm_i8x16_eq(v, wasm_i8x16_splat(0x1A)));
            n = wasm_v128_or(n, wasm_i8x16_eq(v, wasm_i8x16_splat(0)));
            c = wasm_v128_or(c, is_cr);
            l = wasm_v128_or(l, wasm_v128_andnot(is_cr, wasm_i8x16_eq(behind, wasm_i8x16_splat('\n'))));
        }
        if (wasm_v128_any_true(z)) break;
        nul = n;
        cr = c;
        lone = l;
    }
    found.nul = wasm_v128_any_true(nul);
    found.cr = wasm_v128_any_true(cr);
    found.lone_cr = wasm_v128_any_true(lone);
    return block_scalar::scan_rest(data, size, at, found);
}

// The line feeds and backslashes of the 64 bytes at p.
inline void line_masks(const unsigned char* p, uint64_t& lf, uint64_t& backslash) {
    v128_t v[4];
    for (int k = 0; k < 4; ++k) v[k] = wasm_v128_load(p + 16 * k);
    lf = equal_bits(v, '\n');
    backslash = equal_bits(v, '\\');
}

PassedLines pass_continued_simd128(const unsigned char* block, size_t start, size_t stop) {
    return block_scalar::pass_continued_by_windows(block, start, stop, line_masks);
}

// The window's points: walk_points in a function of its own (write_points_by_windows).
[[gnu::noinline]] block_points::WalkEnd walk_simd128(const char* p, const block_points::WindowPlan& w, int32_t most,
                                                 const CoordinateText* xs, const CoordinateText* ys, char*& to) {
    return block_points::walk_points<false>(p, w, most, xs, ys, to, block_points::point_digits, block_points::keep_first_bits);
}

[[gnu::noinline]] block_points::WalkEnd walk_signed_simd128(const char* p, const block_points::WindowPlan& w,
                                                        int32_t most, const CoordinateText* xs,
                                                        const CoordinateText* ys, char*& to) {
    return block_points::walk_points<true>(p, w, most, xs, ys, to, block_points::point_digits, block_points::keep_first_bits);
}

size_t count_feeds_simd128(const unsigned char* data, size_t size) {
    return block_scalar::count_feeds_by_stretches(data, size, classify_window_simd128);
}

void write_points_simd128(PointRun& run) {
    block_points::write_points_by_windows(run, classify_window_simd128, walk_simd128, walk_signed_simd128);
}

}  // namespace

extern const BlockKernel WASM_SIMD128_KERNEL;
const BlockKernel WASM_SIMD128_KERNEL = {"simd128", count_feeds_simd128, scan_simd128, write_points_simd128,
                                         pass_continued_simd128, nullptr, nullptr, block_scalar::skip_fields_by_words, 16};
