// The aarch64 kernel: NEON (Advanced SIMD), which every aarch64 processor has, so it
// needs no target attribute and no run-time test.
//
// Masks: each 16-byte look is compared with each class's byte (the digits by an
// unsigned comparison: c - '0' <= 9); four looks' comparisons, each byte ANDed with
// its bit within a byte, are added in pairs three times (vpaddq) into the stretch's
// 64-bit mask. A stretch that holds the block's end or its Ctrl-Z is classified byte
// by byte, as the portable kernel does.
//
// Pairs: one 16-byte look holds a plain point of up to 16 characters before the
// y's end (one of two signs and fourteen digits is taken the portable way). The comparisons are narrowed to four bits a byte (vshrn), and
// those nibble masks give the fields' starts and lengths; vqtbl1q moves each field's
// digits, right-aligned, into its own 8-byte half, zeros before them, and multiplies
// with pairwise widening adds (vpaddl) combine each half into its number. Fast-path
// invariant: a point is taken only when the masks show an optional minus, one to seven
// digits and a blank for the x, and the same for the y ended by a blank or by the
// line's end; any other byte (CR, NUL, tab, backslash, plus, a second blank) stops
// the run, and the caller reads that field the slow way. A look may reach into the
// pad behind the text's end; its bytes from the end on are masked off.
#include <arm_neon.h>

#include "convert/block_kernel.h"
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

// The masks of a whole stretch at data.
inline void classify_stretch(const unsigned char* data, StretchMasks& m) {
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
    m.nul = equal_bits(v, '\0');
    m.ctrl_z = equal_bits(v, 0x1A);
}

BlockClass classify_neon(const unsigned char* data, size_t size, StretchMasks* masks) {
    BlockClass found;
    size_t at = 0;
    for (; at + STRETCH <= size; at += STRETCH) {
        StretchMasks& m = masks[at / STRETCH];
        classify_stretch(data + at, m);
        if (m.ctrl_z != 0) break;
        block_scalar::note_stretch(found, m, data, at, size);
    }
    return block_scalar::classify_rest(data, size, at, masks, found);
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

// The digit, blank and minus masks of the 64 bytes at p.
void pair_masks(const char* p, uint64_t& digit, uint64_t& blank, uint64_t& minus) {
    uint8x16_t v[4];
    uint8x16_t is_digit[4];
    for (int k = 0; k < 4; ++k) {
        v[k] = vld1q_u8(reinterpret_cast<const uint8_t*>(p) + 16 * k);
        is_digit[k] = vcleq_u8(vsubq_u8(v[k], vdupq_n_u8('0')), vdupq_n_u8(9));
    }
    digit = bits_of(is_digit[0], is_digit[1], is_digit[2], is_digit[3]);
    blank = equal_bits(v, ' ');
    minus = equal_bits(v, '-');
}

// The points at places[0] and places[1] of the window at p into out[0] and out[1],
// each of two numbers of at most four digits without a sign. Each point's 16 bytes
// are loaded from its start; vqtbl1q puts each number's digits, right-aligned, into
// its own 4-byte lane (x0, y0 from the first load, x1, y1 from the second), an index
// below the number's first digit (or below zero) set to 0xFF, which gives zero;
// multiplies and pairwise widening adds then combine each lane into its number.
inline void convert_two(const char* p, const block_scalar::PointPlace* places, PlainPair* out) {
    const block_scalar::PointPlace& a = places[0];
    const block_scalar::PointPlace& b = places[1];
    const uint32x4_t ends = {a.bx - a.s, a.by - a.s, b.bx - b.s, b.by - b.s};
    const uint32x4_t firsts = {0, a.bx + 1 - a.s, 0, b.bx + 1 - b.s};
    const uint8x16_t spread = {0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12};
    const int8x16_t back = {-4, -3, -2, -1, -4, -3, -2, -1, -4, -3, -2, -1, -4, -3, -2, -1};
    int8x16_t index = vaddq_s8(vreinterpretq_s8_u8(vqtbl1q_u8(vreinterpretq_u8_u32(ends), spread)), back);
    const int8x16_t first = vreinterpretq_s8_u8(vqtbl1q_u8(vreinterpretq_u8_u32(firsts), spread));
    const uint8x16_t before = vcltq_s8(index, first);
    const uint8x16_t at = vorrq_u8(vreinterpretq_u8_s8(index), before);
    const uint8x16_t zero_chars = vdupq_n_u8('0');
    const uint8x16_t da = vsubq_u8(vld1q_u8(reinterpret_cast<const uint8_t*>(p + a.s)), zero_chars);
    const uint8x16_t db = vsubq_u8(vld1q_u8(reinterpret_cast<const uint8_t*>(p + b.s)), zero_chars);
    const uint8x16_t first_half = vreinterpretq_u8_u32(uint32x4_t{0, 0, ~0U, ~0U});
    const uint8x16_t digits =
        vorrq_u8(vqtbl1q_u8(da, vorrq_u8(at, first_half)), vqtbl1q_u8(db, vorrq_u8(at, vmvnq_u8(first_half))));
    const uint8x16_t tens = {10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1};
    const uint16x8_t hundreds = {100, 1, 100, 1, 100, 1, 100, 1};
    const uint32x4_t values = vpaddlq_u16(vmulq_u16(vpaddlq_u8(vmulq_u8(digits, tens)), hundreds));
    static_assert(sizeof(PlainPair) == 8, "two points are four 32-bit numbers");
    vst1q_s32(reinterpret_cast<int32_t*>(out), vreinterpretq_s32_u32(values));
}

size_t read_pairs_neon(const char* at, const char* end, PlainPair* pairs, size_t max, const char** stop) {
    return block_scalar::read_pairs_by_windows(at, end, pairs, max, stop, pair_masks, convert_two);
}

}  // namespace

extern const BlockKernel NEON_KERNEL;
const BlockKernel NEON_KERNEL = {"neon", classify_neon, scan_neon, read_pairs_neon};
