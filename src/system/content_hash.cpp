#include "system/content_hash.h"

#include <cstring>

namespace {

constexpr uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ULL;  // odd: the multiply loses nothing

inline uint64_t load(const unsigned char* at) {
    uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Sixteen bytes into the hash in three instructions. For fixed bytes each part (xor,
// multiply by an odd number, add) is a bijection of the hash, so two readings that
// differ in one word always differ in the end: the difference is never lost, only
// another differing word could cancel it. The multiply carries low bits up.
inline uint64_t step(uint64_t h, const unsigned char* at) { return (h ^ load(at)) * MULTIPLIER + load(at + 8); }

// Carries the high bits down, after every fourth step (each 64 bytes of the file),
// for the next multiplies to spread.
inline uint64_t rotate(uint64_t h) { return h << 29 | h >> 35; }

// One step where the file's position says, the rotation included when it is due:
// the same bytes so give the same hash however the reads cut them.
inline void single_step(ContentHash& hash, const unsigned char* at) {
    hash.value = step(hash.value, at);
    if (++hash.phase == 4) {
        hash.value = rotate(hash.value);
        hash.phase = 0;
    }
}

}  // namespace

void hash_bytes(ContentHash& hash, const unsigned char* bytes, size_t size) {
    if (hash.carried > 0) {
        const size_t room = sizeof hash.carry - hash.carried;
        const size_t taken = size < room ? size : room;
        std::memcpy(hash.carry + hash.carried, bytes, taken);
        hash.carried += static_cast<unsigned>(taken);
        bytes += taken;
        size -= taken;
        if (hash.carried < sizeof hash.carry) return;
        single_step(hash, hash.carry);
        hash.carried = 0;
    }
    for (; hash.phase != 0 && size >= 16; bytes += 16, size -= 16) single_step(hash, bytes);
    // 128 bytes a turn, so that the loop's own count and test cost little beside it.
    uint64_t h = hash.value;
    for (; size >= 128; bytes += 128, size -= 128) {
        h = rotate(step(step(step(step(h, bytes), bytes + 16), bytes + 32), bytes + 48));
        h = rotate(step(step(step(step(h, bytes + 64), bytes + 80), bytes + 96), bytes + 112));
    }
    hash.value = h;
    for (; size >= 16; bytes += 16, size -= 16) single_step(hash, bytes);
    std::memcpy(hash.carry, bytes, size);
    hash.carried = static_cast<unsigned>(size);
}

bool same_content(const ContentHash& a, const ContentHash& b) {
    return a.value == b.value && a.phase == b.phase && a.carried == b.carried &&
           std::memcmp(a.carry, b.carry, a.carried) == 0;
}
