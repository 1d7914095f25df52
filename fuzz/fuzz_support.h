// What the fuzz targets share: a check that ends the run with a message, and files
// held in memory and read back.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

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

// Makes the file fd empty, written from its start.
inline void reset_file(int fd) { check(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0, "reset"); }

// Makes the file fd hold bytes alone, read from its start.
inline void put_all(int fd, std::string_view bytes) {
    reset_file(fd);
    check(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
    check(lseek(fd, 0, SEEK_SET) == 0, "rewind");
}

// The output as the target reads it back, in a buffer kept from run to run.
inline std::string_view read_all(int fd) {
    static std::string bytes;
    const off_t size = lseek(fd, 0, SEEK_END);
    check(size >= 0, "output size");
    bytes.resize(static_cast<size_t>(size));
    check(pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()), "read output");
    return bytes;
}
