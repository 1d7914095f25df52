// What the fuzz targets share: a check that ends the run with a message, and files
// held in memory.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// Aborts with what on standard error unless ok: the fuzzer keeps the input.
inline void check(bool ok, const char* what) {
    if (!ok) {
        write(2, what, std::strlen(what));
        write(2, "\n", 1);
        std::abort();
    }
}

// A new empty file in memory.
inline int make_file(const char* name) {
    const int fd = memfd_create(name, 0);
    check(fd >= 0, "memfd_create");
    return fd;
}
