// The x86-64-v2 kernel: SSSE3, SSE4.1, SSE4.2 and POPCNT, 16 bytes at a time.
//
// Masks: each 16-byte look is compared with each class's byte (the digits by an
// unsigned minimum: c - '0' <= 9) and the comparison's top bits gathered by movemask
// into 16 bits of the stretch's mask; four looks make a stretch. A stretch that holds
// the block's end or its Ctrl-Z is classified byte by byte, as the portable kernel does.
//
// Pairs: one 16-byte look holds a plain point of up to 16 characters before the
// y's end (one of two signs and fourteen digits is taken the portable way). The digit, blank and minus masks of the look give the fields'
// starts and lengths; pshufb moves each field's digits, right-aligned, into its own
// 8-byte half, zeros before them, and pmaddubsw, pmaddwd, packusdw and pmaddwd
// combine each half into its number. Fast-path invariant: a point is taken only when
// the masks show an optional minus, one to seven digits and a blank for the x, and the
// same for the y ended by a blank or by the line's end; any other byte (CR, NUL, tab,
// backslash, plus, a second blank) stops the run, and the caller reads that field the
// slow way. Looks that would reach past the line's end are left to the portable steps.
#include <immintrin.h>

#include "convert/block_kernel.h"
#include "convert/block_kernel_scalar.h"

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
        block_scalar::note_stretch(found, m);
    }
    return block_scalar::classify_rest(data, size, at, masks, found);
}

QUENDRIL_V2 BlockClass scan_v2(const unsigned char* data, size_t size) {
    BlockClass found;
    __m128i nul = _mm_setzero_si128();
    __m128i cr = _mm_setzero_si128();
    size_t at = 0;
    for (; at + STRETCH <= size; at += STRETCH) {
        __m128i z = _mm_setzero_si128();
        __m128i n = nul;
        __m128i c = cr;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 16 * k));
            z = _mm_or_si128(z, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x1A)));
            n = _mm_or_si128(n, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
            c = _mm_or_si128(c, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        }
        if (_mm_movemask_epi8(z) != 0) break;
        nul = n;
        cr = c;
    }
    found.nul = _mm_movemask_epi8(nul) != 0;
    found.cr = _mm_movemask_epi8(cr) != 0;
    return block_scalar::scan_rest(data, size, at, found);
}

QUENDRIL_V2 size_t read_pairs_v2(const char* at, const char* end, PlainPair* pairs, size_t max, const char** stop) {
    size_t n = 0;
    const __m128i iota = _mm_set1_epi64x(0x0706050403020100LL);
    while (n < max && end - at >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        const auto digit = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
        const auto blank = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
        const auto minus = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('-'))));
        block_scalar::PointShape s;
        if (!block_scalar::point_shape<1>(digit, blank, minus, s)) break;
        const char* next = nullptr;
        const block_scalar::PointEnd got = block_scalar::end_of_point(at, end, s, ((blank >> s.by) & 1) != 0, next);
        if (got == block_scalar::PointEnd::not_plain) break;
        if (got == block_scalar::PointEnd::beyond) {
            bool last = false;
            if (!block_scalar::read_plain_pair(at, end, pairs[n], last)) break;
            ++n;
            if (last) break;
            continue;
        }
        // Each half takes the 8 bytes that end at its field's end, the bytes before the
        // field's digits (a minus, the x) zeroed by an index with its top bit set.
        using block_scalar::repeated;
        const __m128i offset = _mm_set_epi64x(static_cast<int64_t>(repeated(s.by - 8)),
                                              static_cast<int64_t>(repeated(s.bx - 8)));
        const __m128i first = _mm_set_epi64x(static_cast<int64_t>(repeated(s.ys)), static_cast<int64_t>(repeated(s.sx)));
        __m128i index = _mm_add_epi8(iota, offset);
        index = _mm_or_si128(index, _mm_cmplt_epi8(index, first));
        const __m128i digits = _mm_shuffle_epi8(d, index);
        const __m128i tens = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010A));
        const __m128i hundreds = _mm_madd_epi16(tens, _mm_set1_epi32(0x00010064));
        const __m128i packed = _mm_packus_epi32(hundreds, hundreds);
        const __m128i values = _mm_madd_epi16(packed, _mm_set1_epi32(0x00012710));
        pairs[n++] = block_scalar::pair_of(_mm_cvtsi128_si32(values), _mm_extract_epi32(values, 1), s);
        at = next;
        if (next == end) break;
    }
    return block_scalar::read_pairs_from(at, end, pairs, n, max, stop);
}

}  // namespace

extern const BlockKernel X86_V2_KERNEL;
const BlockKernel X86_V2_KERNEL = {"x86-64-v2", classify_v2, scan_v2, read_pairs_v2};
