// The system's random source, from which each run takes the key of its content
// hashes: one function, with one implementation file per platform
// (random_key_posix.cpp, random_key_windows.cpp).
#pragma once

#include <cstddef>

// Fills bytes[0, size) from the system's random source (getentropy, else
// /dev/urandom; BCryptGenRandom on Windows; under emscripten the browser's or
// node's crypto source, as its C library gives getentropy). False when the source
// cannot be read; bytes is then left in no particular state.
bool random_bytes(unsigned char* bytes, size_t size);
