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
// the run, and the caller reads that field the slow way. Looks that would reach past
// the line's end are left to the portable steps.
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
        block_scalar::note_stretch(found, m);
    }
    return block_scalar::classify_rest(data, size, at, masks, found);
}

BlockClass scan_neon(const unsigned char* data, size_t size) {
    BlockClass found;
    uint8x16_t nul = vdupq_n_u8(0);
    uint8x16_t cr = vdupq_n_u8(0);
    size_t at = 0;
    for (; at + STRETCH <= size; at += STRETCH) {
        uint8x16_t z = vdupq_n_u8(0);
        uint8x16_t n = nul;
        uint8x16_t c = cr;
        for (int k = 0; k < 4; ++k) {
            const uint8x16_t v = vld1q_u8(data + at + 16 * k);
            z = vorrq_u8(z, vceqq_u8(v, vdupq_n_u8(0x1A)));
            n = vorrq_u8(n, vceqq_u8(v, vdupq_n_u8(0)));
            c = vorrq_u8(c, vceqq_u8(v, vdupq_n_u8('\r')));
        }
        if (vmaxvq_u8(z) != 0) break;
        nul = n;
        cr = c;
    }
    found.nul = vmaxvq_u8(nul) != 0;
    found.cr = vmaxvq_u8(cr) != 0;
    return block_scalar::scan_rest(data, size, at, found);
}

// Four bits a byte: the nibble mask of a comparison of 16 bytes, byte i bits 4i to 4i + 3.
inline uint64_t nibbles_of(uint8x16_t compared) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(compared), 4)), 0);
}

size_t read_pairs_neon(const char* at, const char* end, PlainPair* pairs, size_t max, const char** stop) {
    size_t n = 0;
    const uint8x16_t iota = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
    const uint8x16_t tens = {10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1};
    const uint16x8_t hundreds = {100, 1, 100, 1, 100, 1, 100, 1};
    const uint32x4_t ten_thousands = {10000, 1, 10000, 1};
    while (n < max && end - at >= 16) {
        const uint8x16_t v = vld1q_u8(reinterpret_cast<const uint8_t*>(at));
        const uint8x16_t d = vsubq_u8(v, vdupq_n_u8('0'));
        const uint64_t digit = nibbles_of(vcleq_u8(d, vdupq_n_u8(9)));
        const uint64_t blank = nibbles_of(vceqq_u8(v, vdupq_n_u8(' ')));
        const uint64_t minus = nibbles_of(vceqq_u8(v, vdupq_n_u8('-')));
        block_scalar::PointShape s;
        if (!block_scalar::point_shape<4>(digit, blank, minus, s)) break;
        const char* next = nullptr;
        const bool blank_at_end = s.by < 16 && ((blank >> (4 * s.by)) & 1) != 0;
        const block_scalar::PointEnd got = block_scalar::end_of_point(at, end, s, blank_at_end, next);
        if (got == block_scalar::PointEnd::not_plain) break;
        if (got == block_scalar::PointEnd::beyond) {
            bool last = false;
            if (!block_scalar::read_plain_pair(at, end, pairs[n], last)) break;
            ++n;
            if (last) break;
            continue;
        }
        // Each half takes the 8 bytes that end at its field's end; an index at 16 or
        // above gives zero, and the bytes before the field's digits get one.
        using block_scalar::repeated;
        const uint8x16_t offset =
            vreinterpretq_u8_u64(vcombine_u64(vdup_n_u64(repeated(s.bx - 8)), vdup_n_u64(repeated(s.by - 8))));
        const int8x16_t first =
            vreinterpretq_s8_u64(vcombine_u64(vdup_n_u64(repeated(s.sx)), vdup_n_u64(repeated(s.ys))));
        uint8x16_t index = vaddq_u8(iota, offset);
        index = vorrq_u8(index, vcltq_s8(vreinterpretq_s8_u8(index), first));
        const uint8x16_t digits = vqtbl1q_u8(d, index);
        const uint16x8_t pairs16 = vpaddlq_u8(vmulq_u8(digits, tens));
        const uint32x4_t fours = vpaddlq_u16(vmulq_u16(pairs16, hundreds));
        const uint64x2_t values = vpaddlq_u32(vmulq_u32(fours, ten_thousands));
        pairs[n++] = block_scalar::pair_of(static_cast<int32_t>(vgetq_lane_u64(values, 0)),
                                           static_cast<int32_t>(vgetq_lane_u64(values, 1)), s);
        at = next;
        if (next == end) break;
    }
    return block_scalar::read_pairs_from(at, end, pairs, n, max, stop);
}

}  // namespace

extern const BlockKernel NEON_KERNEL;
const BlockKernel NEON_KERNEL = {"neon", classify_neon, scan_neon, read_pairs_neon};
