// A 64-bit hash of the bytes that one reading of a file took, so that two readings
// can be compared cheaply: a file rewritten between them at the same size, with its
// times put back, reads differently. The same bytes give the same hash however the
// reads cut them into blocks. The hash is compared within one run only, so it may
// differ between platforms.
#pragma once

#include <cstddef>
#include <cstdint>

struct ContentHash {
    uint64_t value = 0;
    unsigned char carry[16] = {};  // the bytes of a step not yet whole
    unsigned carried = 0;
    unsigned phase = 0;  // steps since the last rotation
};

// Adds bytes[0, size) to the hash.
void hash_bytes(ContentHash& hash, const unsigned char* bytes, size_t size);

// True when a and b took the same bytes (but for hash collisions).
bool same_content(const ContentHash& a, const ContentHash& b);
