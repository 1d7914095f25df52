// The x86-64-v3 kernel: AVX2 and BMI2, 32 bytes at a time.
//
// Masks: each 32-byte look is compared with each class's byte (the digits by an
// unsigned minimum: c - '0' <= 9) and the comparison's top bits gathered by movemask
// into 32 bits of the stretch's mask; two looks make a stretch. A stretch that holds
// the block's end or its Ctrl-Z is classified byte by byte, as the portable kernel does.
//
// Pairs: one 32-byte look holds two plain points of up to 16 characters before
// each y's end (a point of two signs and fourteen digits is taken the portable way). The digit, blank and minus masks of the look give
// the four fields' starts and lengths; each point's 16 bytes go into one lane of a
// 256-bit register, vpshufb moves each field's digits, right-aligned, into its own
// 8-byte quarter, zeros before them, and vpmaddubsw, vpmaddwd, vpackusdw and vpmaddwd
// combine each quarter into its number. Fast-path invariant: a point is taken only
// when the masks show an optional minus, one to seven digits and a blank for the x,
// and the same for the y ended by a blank or by the line's end, all within the look;
// any other byte (CR, NUL, tab, backslash, plus, a second blank) stops the run, and
// the caller reads that field the slow way. Looks that would reach past the line's
// end are left to the portable steps.
#include <immintrin.h>

#include "convert/block_kernel.h"
#include "convert/block_kernel_scalar.h"

#define QUENDRIL_V3 [[gnu::target("avx2,bmi,bmi2,popcnt")]]

namespace {

QUENDRIL_V3 inline uint64_t bits_of(__m256i compared) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(compared)));
}

// The masks of a whole stretch at data.
QUENDRIL_V3 inline void classify_stretch(const unsigned char* data, StretchMasks& m) {
    m = StretchMasks{};
    for (int k = 0; k < 2; ++k) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * k));
        const __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
        const int shift = 32 * k;
        m.digit |= bits_of(_mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d)) << shift;
        m.blank |= bits_of(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '))) << shift;
        m.minus |= bits_of(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('-'))) << shift;
        m.backslash |= bits_of(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))) << shift;
        m.lf |= bits_of(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))) << shift;
        m.cr |= bits_of(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))) << shift;
        m.nul |= bits_of(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())) << shift;
        m.ctrl_z |= bits_of(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x1A))) << shift;
    }
}

QUENDRIL_V3 BlockClass classify_v3(const unsigned char* data, size_t size, StretchMasks* masks) {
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

QUENDRIL_V3 BlockClass scan_v3(const unsigned char* data, size_t size) {
    BlockClass found;
    __m256i nul = _mm256_setzero_si256();
    __m256i cr = _mm256_setzero_si256();
    size_t at = 0;
    for (; at + STRETCH <= size; at += STRETCH) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32));
        const __m256i ctrl_z = _mm256_set1_epi8(0x1A);
        const __m256i z = _mm256_or_si256(_mm256_cmpeq_epi8(a, ctrl_z), _mm256_cmpeq_epi8(b, ctrl_z));
        if (!_mm256_testz_si256(z, z)) break;
        const __m256i zero = _mm256_setzero_si256();
        const __m256i ret = _mm256_set1_epi8('\r');
        nul = _mm256_or_si256(nul, _mm256_or_si256(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(b, zero)));
        cr = _mm256_or_si256(cr, _mm256_or_si256(_mm256_cmpeq_epi8(a, ret), _mm256_cmpeq_epi8(b, ret)));
    }
    found.nul = !_mm256_testz_si256(nul, nul);
    found.cr = !_mm256_testz_si256(cr, cr);
    return block_scalar::scan_rest(data, size, at, found);
}

using block_scalar::PointShape;
using block_scalar::repeated;

// The four numbers of the points a (in the low lane, from look) and b (from look_b).
QUENDRIL_V3 inline __m256i point_values(const char* look, const char* look_b, const PointShape& a,
                                        const PointShape& b) {
    const __m256i d = _mm256_sub_epi8(
        _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(look_b)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(look))),
        _mm256_set1_epi8('0'));
    // Each quarter takes the 8 bytes that end at its field's end, the bytes before the
    // field's digits (a minus, the x) zeroed by an index with its top bit set.
    const __m256i iota = _mm256_set1_epi64x(0x0706050403020100LL);
    const __m256i offset =
        _mm256_set_epi64x(static_cast<int64_t>(repeated(b.by - 8)), static_cast<int64_t>(repeated(b.bx - 8)),
                          static_cast<int64_t>(repeated(a.by - 8)), static_cast<int64_t>(repeated(a.bx - 8)));
    const __m256i first = _mm256_set_epi64x(static_cast<int64_t>(repeated(b.ys)), static_cast<int64_t>(repeated(b.sx)),
                                            static_cast<int64_t>(repeated(a.ys)), static_cast<int64_t>(repeated(a.sx)));
    __m256i index = _mm256_add_epi8(iota, offset);
    index = _mm256_or_si256(index, _mm256_cmpgt_epi8(first, index));
    const __m256i digits = _mm256_shuffle_epi8(d, index);
    const __m256i tens = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
    const __m256i hundreds = _mm256_madd_epi16(tens, _mm256_set1_epi32(0x00010064));
    const __m256i packed = _mm256_packus_epi32(hundreds, hundreds);
    return _mm256_madd_epi16(packed, _mm256_set1_epi32(0x00012710));
}

QUENDRIL_V3 size_t read_pairs_v3(const char* at, const char* end, PlainPair* pairs, size_t max, const char** stop) {
    size_t n = 0;
    // 33 bytes: the second point's 16 start at most 17 bytes in.
    while (n + 2 <= max && end - at >= 33) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
        const auto digit = static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d)));
        const auto blank = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '))));
        const auto minus = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('-'))));
        PointShape a;
        if (!block_scalar::point_shape<1>(digit, blank, minus, a)) break;
        if (a.by > 16) {
            // Two signs and fourteen digits: more than the point's 16-byte lane holds.
            bool last = false;
            if (!block_scalar::read_plain_pair(at, end, pairs[n], last)) break;
            ++n;
            continue;
        }
        // The first point's y ends within the look: it needs a blank, as the line's
        // end lies behind the look.
        if (((blank >> a.by) & 1) == 0) break;
        const unsigned b_at = a.by + 1;
        PointShape b;
        const bool both = block_scalar::point_shape<1>(digit >> b_at, blank >> b_at, minus >> b_at, b) && b.by <= 16 &&
                          b_at + b.by < 32 && ((blank >> (b_at + b.by)) & 1) != 0;
        const __m256i values = point_values(at, at + b_at, a, both ? b : a);
        pairs[n++] = block_scalar::pair_of(_mm256_extract_epi32(values, 0), _mm256_extract_epi32(values, 1), a);
        if (!both) {
            at += b_at;
            break;
        }
        pairs[n++] = block_scalar::pair_of(_mm256_extract_epi32(values, 4), _mm256_extract_epi32(values, 5), b);
        at += b_at + b.by + 1;
    }
    return block_scalar::read_pairs_from(at, end, pairs, n, max, stop);
}

}  // namespace

extern const BlockKernel X86_V3_KERNEL;
const BlockKernel X86_V3_KERNEL = {"x86-64-v3", classify_v3, scan_v3, read_pairs_v3};
