#include "system/content_hash.h"

#include <chrono>
#include <cstring>

#include "system/random_key.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__)
// content_hash_avx2.cpp: NH's sum for an even count, on a processor with AVX2.
uint64_t nh_avx2(const unsigned char* bytes, const uint32_t* key, size_t count);
#endif

namespace {

constexpr size_t GROUP = 32;                       // NH takes eight 32-bit words a step
constexpr size_t CHUNK = 4096;                     // the bytes under one NH key
constexpr unsigned GROUPS = CHUNK / GROUP;

struct HashKey {
    alignas(16) uint32_t nh[CHUNK / 4];
    uint64_t chain[4];
};
static_assert(sizeof(HashKey) == sizeof HashKey::nh + sizeof HashKey::chain, "the key is its words, nothing between");

// A stand-in where the random source cannot be read (a sandbox without getrandom or
// /dev/urandom): the time and where the program was loaded, stirred. The hash then
// sees every change it sees under a random key, but its bound holds only against
// someone who cannot guess those.
void fill_without_source(unsigned char* bytes, size_t size) {
    static const int here = 0;
    uint64_t state = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&here));
    for (size_t at = 0; at < size; at += 8) {
        state += 0x9E3779B97F4A7C15ULL;  // splitmix64
        uint64_t z = state;
        z = (z ^ z >> 30) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ z >> 27) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        std::memcpy(bytes + at, &z, size - at < 8 ? size - at : 8);
    }
}

// The key's words are its bytes as the source gives them, read in place.
HashKey make_key() {
    HashKey key;
    auto* bytes = reinterpret_cast<unsigned char*>(&key);
    if (!random_bytes(bytes, sizeof key)) fill_without_source(bytes, sizeof key);
    return key;
}

// Made once, at the first call, and the same for the rest of the run.
const HashKey& run_key() {
    static const HashKey key = make_key();
    return key;
}

// NH over count groups from bytes, under key: each group's word i (0 to 3), plus its
// key word, times its word i + 4 plus its key word, 32 bits by 32 into 64, summed
// modulo 2^64. The words are read in the machine's order: the same bytes at the
// same place in the file always give the same words.
#if !defined(__SSE2__)
inline uint32_t load32(const unsigned char* at) {
    uint32_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

inline uint64_t nh(const unsigned char* bytes, const uint32_t* key, size_t count) {
    uint64_t sum = 0;
    for (size_t g = 0; g < count; ++g, bytes += GROUP, key += 8) {
        for (int i = 0; i < 4; ++i) {
            const uint32_t a = load32(bytes + 4 * i) + key[i];
            const uint32_t b = load32(bytes + 16 + 4 * i) + key[i + 4];
            sum += static_cast<uint64_t>(a) * b;
        }
    }
    return sum;
}
#else
// The same sum, four words at a time: eleven instructions for 32 bytes.
inline uint64_t nh(const unsigned char* bytes, const uint32_t* key, size_t count) {
    __m128i sum = _mm_setzero_si128();
    const auto* k = reinterpret_cast<const __m128i*>(key);
#pragma GCC unroll 16
    for (size_t g = 0; g < count; ++g, bytes += GROUP, k += 2) {
        const __m128i a = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), _mm_load_si128(k));
        const __m128i b =
            _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16)), _mm_load_si128(k + 1));
        sum = _mm_add_epi64(sum, _mm_mul_epu32(a, b));
        constexpr int ODD_WORDS = 0xF5;  // words 1 and 3 where the multiply takes 0 and 2
        sum = _mm_add_epi64(sum, _mm_mul_epu32(_mm_shuffle_epi32(a, ODD_WORDS), _mm_shuffle_epi32(b, ODD_WORDS)));
    }
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sum);
    return lanes[0] + lanes[1];
}
#endif

#if defined(__x86_64__)
// NH by the widest way the processor has, chosen once.
uint64_t nh_sum(const unsigned char* bytes, const uint32_t* key, size_t count) {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    if (!avx2) return nh(bytes, key, count);
    const size_t pairs = count & ~size_t{1};
    return nh_avx2(bytes, key, pairs) + nh(bytes + pairs * GROUP, key + pairs * 8, count - pairs);
}
#else
uint64_t nh_sum(const unsigned char* bytes, const uint32_t* key, size_t count) { return nh(bytes, key, count); }
#endif

inline uint64_t rotl(uint64_t x, int bits) { return x << bits | x >> (64 - bits); }

// A whole chunk's sum into the state: one SipHash round between the two additions
// of the word. For a fixed word this is a permutation of the state, and from a fixed
// state different words give different v2: readings whose sums differ in one chunk
// end in different states, and sums that differ in several chunks, or come in
// another order, meet only by chance, from a state that only the key knows.
void chain_sum(uint64_t* v, uint64_t m) {
    v[3] ^= m;
    v[0] += v[1];
    v[1] = rotl(v[1], 13) ^ v[0];
    v[0] = rotl(v[0], 32);
    v[2] += v[3];
    v[3] = rotl(v[3], 16) ^ v[2];
    v[0] += v[3];
    v[3] = rotl(v[3], 21) ^ v[0];
    v[2] += v[1];
    v[1] = rotl(v[1], 17) ^ v[2];
    v[2] = rotl(v[2], 32);
    v[0] ^= m;
}

// count groups, none past the end of the chunk in progress, into the hash.
void add_groups(ContentHash& hash, const uint32_t* key, const unsigned char* bytes, size_t count) {
    hash.sum += nh_sum(bytes, key + hash.groups * 8, count);
    hash.groups += static_cast<unsigned>(count);
    if (hash.groups == GROUPS) {
        chain_sum(hash.chain, hash.sum);
        hash.sum = 0;
        hash.groups = 0;
    }
}

}  // namespace

void start_hash(ContentHash& hash) {
    const HashKey& key = run_key();
    hash = ContentHash{};
    std::memcpy(hash.chain, key.chain, sizeof hash.chain);
}

void hash_bytes(ContentHash& hash, const unsigned char* bytes, size_t size) {
    const uint32_t* key = run_key().nh;
    if (hash.carried > 0) {
        const size_t room = GROUP - hash.carried;
        const size_t taken = size < room ? size : room;
        std::memcpy(hash.carry + hash.carried, bytes, taken);
        hash.carried += static_cast<unsigned>(taken);
        bytes += taken;
        size -= taken;
        if (hash.carried < GROUP) return;
        add_groups(hash, key, hash.carry, 1);
        hash.carried = 0;
    }
    // Groups are taken where the file's position puts them, in chunks that start
    // where the file's chunks do: the same bytes so give the same hash however cut.
    while (size >= GROUP) {
        if (hash.groups == 0 && size >= CHUNK) {
            for (; size >= CHUNK; bytes += CHUNK, size -= CHUNK) chain_sum(hash.chain, nh_sum(bytes, key, GROUPS));
            continue;
        }
        size_t count = GROUPS - hash.groups;
        if (count > size / GROUP) count = size / GROUP;
        add_groups(hash, key, bytes, count);
        bytes += count * GROUP;
        size -= count * GROUP;
    }
    std::memcpy(hash.carry, bytes, size);
    hash.carried = static_cast<unsigned>(size);
}

// Compared here, not by memcmp: a run then binds one C library function less.
bool same_content(const ContentHash& a, const ContentHash& b) {
    uint64_t differ = a.sum ^ b.sum;
    for (int i = 0; i < 4; ++i) differ |= a.chain[i] ^ b.chain[i];
    if (differ != 0 || a.groups != b.groups || a.carried != b.carried) return false;
    unsigned char bytes_differ = 0;
    for (unsigned i = 0; i < a.carried; ++i) bytes_differ |= a.carry[i] ^ b.carry[i];
    return bytes_differ == 0;
}
