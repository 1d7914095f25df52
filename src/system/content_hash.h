// A keyed hash of the bytes that one reading of a file took, so that two readings
// can be compared cheaply: a file rewritten between them at the same size, with its
// times put back, reads differently, even when the rewrite was made to fool a hash.
//
// Every step depends on a key that each run takes once from the system's random
// source, before its first hash starts. The bytes go through NH (the universal hash
// of UMAC) in chunks of 4 KiB, and each chunk's sum is chained into a state by a
// round of SipHash. Two different readings of the same length so keep the same hash
// with a chance of at most 2^-32, whatever the rewrite, as long as it was chosen
// without the key. The same bytes give the same hash however the reads cut them into
// blocks. The hash is compared within one run only, so it differs between runs and
// platforms.
#pragma once

#include <cstddef>
#include <cstdint>

struct ContentHash {
    uint64_t chain[4] = {};         // the SipHash state over the whole chunks' sums
    uint64_t sum = 0;               // NH's sum over the chunk in progress
    unsigned groups = 0;            // the groups of 32 bytes in that sum
    unsigned char carry[32] = {};   // the bytes of a group not yet whole
    unsigned carried = 0;
};

// Empties hash for a new reading; the run's key is made at the first call.
void start_hash(ContentHash& hash);

// Adds bytes[0, size) to a started hash.
void hash_bytes(ContentHash& hash, const unsigned char* bytes, size_t size);

// True when a and b took the same bytes (but for the chance above).
bool same_content(const ContentHash& a, const ContentHash& b);
