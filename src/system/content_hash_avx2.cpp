// NH of the content hash (content_hash.cpp) with AVX2, for the processors that have
// it: two groups of 32 bytes a step, each group's words 0 to 3 and 4 to 7 brought
// into lanes of their own by one cross-lane move, so that each 32-by-32 multiply
// takes word i and word i + 4 of one group, as the 16-byte way does. The products are
// summed modulo 2^64, so the sum is that of the other ways, in whatever order.
//
// Invariant: count is even, and count groups of bytes and count * 8 key words are
// readable from bytes and key.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

[[gnu::target("avx2")]] uint64_t nh_avx2(const unsigned char* bytes, const uint32_t* key, size_t count) {
    __m256i sum = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (size_t g = 0; g < count; g += 2, bytes += 64, key += 16) {
        const __m256i a = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key)));
        const __m256i b = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32)),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key + 8)));
        const __m256i first = _mm256_permute2x128_si256(a, b, 0x20);   // words 0 to 3 of both groups
        const __m256i second = _mm256_permute2x128_si256(a, b, 0x31);  // words 4 to 7
        sum = _mm256_add_epi64(sum, _mm256_mul_epu32(first, second));
        sum = _mm256_add_epi64(sum, _mm256_mul_epu32(_mm256_srli_epi64(first, 32), _mm256_srli_epi64(second, 32)));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
