// The vector step both x86-64 kernels share (SSSE3, which each of them includes):
// a short point, two numbers of at most four digits, converted at once. Internal to
// the kernels.
#pragma once

#include <immintrin.h>

#include "convert/block_kernel_points.h"
#include "convert/block_kernel_scalar.h"

namespace block_ssse3 {

// The numbers of the 16 bytes at text whose digits index gathers into the first two
// 4-byte lanes (the others zero): pmaddubsw and pmaddwd combine each lane's digits.
[[gnu::target("ssse3"), gnu::always_inline]] inline void lane_values(const char* text, __m128i index, int32_t& a,
                                                                     int32_t& b) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i digits = _mm_shuffle_epi8(_mm_sub_epi8(chars, _mm_set1_epi8('0')), index);
    const __m128i tens = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010A));
    const __m128i values = _mm_madd_epi16(tens, _mm_set1_epi32(0x00010064));
    const auto both = static_cast<uint64_t>(_mm_cvtsi128_si64(values));
    a = static_cast<int32_t>(static_cast<uint32_t>(both));
    b = static_cast<int32_t>(both >> 32);
}

// The point at place in the window at p, two numbers of at most four digits whose
// text lies within the 16 bytes from its start, without their signs.
// The point's 16 bytes are loaded from its start; pshufb puts each number's digits,
// right-aligned, into its own 4-byte lane (x, then y), an index below the number's
// first digit (behind its minus, or below zero) setting the top bit that makes the
// byte zero; pmaddubsw and pmaddwd then combine each lane's four digits.
[[gnu::target("ssse3"), gnu::always_inline]] inline void convert_pair(const char* p,
                                                                      const block_points::PointPlace& q,
                                                                      int32_t& a, int32_t& b) {
    const auto ends = static_cast<int64_t>((uint64_t{q.by - q.s} << 32) | (q.bx - q.s));
    const auto firsts = static_cast<int64_t>((uint64_t{q.fy - q.s} << 32) | (q.fx - q.s));
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, -1, -1, -1, -1, -1, -1, -1, -1);
    __m128i index = _mm_add_epi8(_mm_shuffle_epi8(_mm_cvtsi64_si128(ends), spread),
                                 _mm_setr_epi8(-4, -3, -2, -1, -4, -3, -2, -1, 0, 0, 0, 0, 0, 0, 0, 0));
    index = _mm_or_si128(index, _mm_cmplt_epi8(index, _mm_shuffle_epi8(_mm_cvtsi64_si128(firsts), spread)));
    lane_values(p + q.s, index, a, b);
}

// The shuffles of convert_plain_pair, by the x's digit count lx (1 to 4), the bytes
// between the two numbers, gap (1, 3 or 4: a blank or a continuation), and the
// y's digit count ly (1 to 4): each number's digits right-aligned in its 4-byte lane,
// every other byte of the lanes zero (index 0x80).
struct PairShuffles {
    alignas(16) int8_t index[4 * 5 * 4][16] = {};
    constexpr PairShuffles() {
        for (int lx = 1; lx <= 4; ++lx) {
            for (int gap = 0; gap < 5; ++gap) {
                for (int ly = 1; ly <= 4; ++ly) {
                    int8_t* row = index[((lx - 1) * 5 + gap) * 4 + (ly - 1)];
                    for (int j = 0; j < 16; ++j) row[j] = -128;
                    for (int j = 0; j < 4; ++j) {
                        const int x_at = lx - 4 + j;
                        if (x_at >= 0) row[j] = static_cast<int8_t>(x_at);
                        const int y_first = lx + gap;
                        const int y_at = y_first + ly - 4 + j;
                        if (y_at >= y_first) row[4 + j] = static_cast<int8_t>(y_at);
                    }
                }
            }
        }
    }
};
inline constexpr PairShuffles PAIR_SHUFFLES{};

// convert_pair for a point without a sign (fx is s, fy is sy), its shuffle taken
// from PAIR_SHUFFLES.
[[gnu::target("ssse3"), gnu::always_inline]] inline void convert_plain_pair(const char* p,
                                                                            const block_points::PointPlace& q,
                                                                            int32_t& a, int32_t& b) {
    const unsigned lx = q.bx - q.s;
    const unsigned gap = q.sy - q.bx;
    const unsigned ly = q.by - q.sy;
    const __m128i index =
        _mm_load_si128(reinterpret_cast<const __m128i*>(PAIR_SHUFFLES.index[((lx - 1) * 5 + gap) * 4 + (ly - 1)]));
    lane_values(p + q.s, index, a, b);
}

}  // namespace block_ssse3
