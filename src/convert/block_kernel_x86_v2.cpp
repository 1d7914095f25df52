// The x86-64-v2 kernel: SSSE3, SSE4.1, SSE4.2 and POPCNT, 16 bytes at a time.
//
// Masks: each 16-byte look is compared with each class's byte (the digits by an
// unsigned minimum: c - '0' <= 9) and the comparison's top bits gathered by movemask
// into 16 bits of the stretch's mask; four looks make a stretch. A stretch that holds
// the block's end or its Ctrl-Z is classified byte by byte, as the portable kernel does.
//
// scan compares each look with the look one byte on as well: a CR there that no
// line feed follows is a lone one.
//
// Pairs: the digit, blank and minus masks of a 64-byte window (four 16-byte looks)
// give each field's end; a point of two numbers of at most four digits without a sign
// is converted in one look (block_kernel_ssse3.h: pshufb puts each number's digits,
// right-aligned, into its own 4-byte lane, pmaddubsw and pmaddwd combine them), any
// other plain point a number at a time.
//
// Fast-path invariant: a point is taken only from a window's regular stretch, up to
// its first byte that is none of digit, blank and minus, its first minus that does
// not begin a field or is not followed by a digit, and its first blank that begins an
// empty field; there every field is an optional minus and digits, each CR, NUL, tab,
// backslash, plus or doubled blank stops the stretch, and the caller reads that field
// the slow way. A look may reach into the pad behind the text's end; its bytes from
// the end on are masked off.
#include <immintrin.h>

#include "convert/block_kernel.h"
#include "convert/block_kernel_scalar.h"
#include "convert/block_kernel_ssse3.h"

#define QUENDRIL_V2 [[gnu::target("ssse3,sse4.1,sse4.2,popcnt")]]

namespace {

QUENDRIL_V2 inline uint64_t bits_of(__m128i compared) {
    return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(compared)));
}

// The masks of a whole stretch at data.
QUENDRIL_V2 inline void classify_stretch(const unsigned char* data, StretchMasks& m) {
    m = StretchMasks{};
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k));
        const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        const int shift = 16 * k;
        m.digit |= bits_of(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)) << shift;
        m.blank |= bits_of(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))) << shift;
        m.minus |= bits_of(_mm_cmpeq_epi8(v, _mm_set1_epi8('-'))) << shift;
        m.backslash |= bits_of(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))) << shift;
        m.lf |= bits_of(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))) << shift;
        m.cr |= bits_of(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))) << shift;
        m.nul |= bits_of(_mm_cmpeq_epi8(v, _mm_setzero_si128())) << shift;
        m.ctrl_z |= bits_of(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x1A))) << shift;
    }
}

QUENDRIL_V2 BlockClass classify_v2(const unsigned char* data, size_t size, StretchMasks* masks) {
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

QUENDRIL_V2 BlockClass scan_v2(const unsigned char* data, size_t size) {
    BlockClass found;
    __m128i nul = _mm_setzero_si128();
    __m128i cr = _mm_setzero_si128();
    __m128i lone = _mm_setzero_si128();
    size_t at = 0;
    // Whole stretches and the byte behind each, which tells whether its last CR is
    // followed by a line feed.
    for (; at + STRETCH < size; at += STRETCH) {
        __m128i z = _mm_setzero_si128();
        __m128i n = nul;
        __m128i c = cr;
        __m128i l = lone;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 16 * k));
            const __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 16 * k + 1));
            const __m128i is_cr = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
            z = _mm_or_si128(z, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x1A)));
            n = _mm_or_si128(n, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
            c = _mm_or_si128(c, is_cr);
            l = _mm_or_si128(l, _mm_andnot_si128(_mm_cmpeq_epi8(behind, _mm_set1_epi8('\n')), is_cr));
        }
        if (_mm_movemask_epi8(z) != 0) break;
        nul = n;
        cr = c;
        lone = l;
    }
    found.nul = _mm_movemask_epi8(nul) != 0;
    found.cr = _mm_movemask_epi8(cr) != 0;
    found.lone_cr = _mm_movemask_epi8(lone) != 0;
    return block_scalar::scan_rest(data, size, at, found);
}

// The digit, blank and minus masks of the 64 bytes at p.
QUENDRIL_V2 void pair_masks(const char* p, uint64_t& digit, uint64_t& blank, uint64_t& minus) {
    digit = blank = minus = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        const int shift = 16 * k;
        digit |= bits_of(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)) << shift;
        blank |= bits_of(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))) << shift;
        minus |= bits_of(_mm_cmpeq_epi8(v, _mm_set1_epi8('-'))) << shift;
    }
}

QUENDRIL_V2 size_t read_pairs_v2(const char* at, const char* end, PlainPair* pairs, size_t max, const char** stop) {
    return block_scalar::read_pairs_by_windows(at, end, pairs, max, stop, pair_masks, block_ssse3::convert_one);
}

}  // namespace

extern const BlockKernel X86_V2_KERNEL;
const BlockKernel X86_V2_KERNEL = {"x86-64-v2", classify_v2, scan_v2, read_pairs_v2, false};
