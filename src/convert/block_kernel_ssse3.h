// The vector step both x86-64 kernels share (SSSE3, which each of them includes):
// a short point, two numbers of at most four digits without a sign, converted at
// once. Internal to the kernels.
#pragma once

#include <immintrin.h>

#include "convert/block_kernel_scalar.h"

namespace block_ssse3 {

// The point at place in the window at p, of two numbers of at most four digits
// without a sign. The point's 16 bytes are loaded from its start; pshufb puts each
// number's digits, right-aligned, into its own 4-byte lane (x, then y), an index
// below the number's first digit (or below zero) setting the top bit that makes the
// byte zero; pmaddubsw and pmaddwd then combine each lane's four digits.
[[gnu::target("ssse3"), gnu::always_inline]] inline PlainPair convert_one(const char* p,
                                                                          const block_scalar::PointPlace& q) {
    // Each number's end and first digit, counted from the point's start, in the
    // lowest byte of its lane.
    const auto ends = static_cast<int64_t>((uint64_t{q.by - q.s} << 32) | (q.bx - q.s));
    const auto firsts = static_cast<int64_t>(uint64_t{q.bx + 1 - q.s} << 32);
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, -1, -1, -1, -1, -1, -1, -1, -1);
    __m128i index = _mm_add_epi8(_mm_shuffle_epi8(_mm_cvtsi64_si128(ends), spread),
                                 _mm_setr_epi8(-4, -3, -2, -1, -4, -3, -2, -1, 0, 0, 0, 0, 0, 0, 0, 0));
    index = _mm_or_si128(index, _mm_cmplt_epi8(index, _mm_shuffle_epi8(_mm_cvtsi64_si128(firsts), spread)));
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + q.s));
    const __m128i digits = _mm_shuffle_epi8(_mm_sub_epi8(chars, _mm_set1_epi8('0')), index);
    const __m128i tens = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010A));
    const __m128i values = _mm_madd_epi16(tens, _mm_set1_epi32(0x00010064));
    const auto both = static_cast<uint64_t>(_mm_cvtsi128_si64(values));
    return PlainPair{static_cast<int32_t>(static_cast<uint32_t>(both)), static_cast<int32_t>(both >> 32)};
}

}  // namespace block_ssse3
