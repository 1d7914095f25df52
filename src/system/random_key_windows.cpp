// The system's random source on Windows: the system's preferred generator.
#include <windows.h>  // before the other system headers, which build on it

#include <bcrypt.h>

#include "system/random_key.h"

bool random_bytes(unsigned char* bytes, size_t size) {
    constexpr size_t PIECE = 1u << 30;  // the length is a ULONG
    for (size_t at = 0; at < size; at += PIECE) {
        const size_t n = size - at < PIECE ? size - at : PIECE;
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes + at, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return false;
    }
    return true;
}
