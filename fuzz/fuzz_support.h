// What the fuzz targets share: a check that ends the run with a message, files held
// in memory and read back, the split of the fuzzer's bytes, and one conversion
// between files in memory.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "front_end/run.h"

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

// The fuzzer's bytes as text.
inline std::string_view fuzz_bytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The first byte of bytes (0 when there is none), and the rest.
inline uint8_t take_first(std::string_view& bytes) {
    if (bytes.empty()) return 0;
    const auto first = static_cast<uint8_t>(bytes[0]);
    bytes.remove_prefix(1);
    return first;
}

// A percent text and a PEM file, split from the fuzzer's bytes: the first byte n
// gives the length of the percent text, the next n bytes (fewer where the bytes end)
// are that text, the rest is the PEM file. With none_at_255, an n of 255 stands for
// no percent at all.
struct PercentAndPem {
    bool has_percent = true;
    std::string percent;  // a string, for the NUL that ends it
    std::string_view pem;
};

inline PercentAndPem split_percent(std::string_view bytes, bool none_at_255) {
    PercentAndPem split;
    const uint8_t n = take_first(bytes);
    split.has_percent = !(none_at_255 && n == 255);
    const size_t length = split.has_percent ? std::min<size_t>(n, bytes.size()) : 0;
    split.percent = bytes.substr(0, length);
    split.pem = bytes.substr(length);
    return split;
}

// Where the text behind the count-th line of text starts, each line ending in end;
// npos when text holds fewer lines.
inline size_t behind_lines(std::string_view text, int count, std::string_view end) {
    size_t at = 0;
    for (int i = 0; i < count && at != std::string_view::npos; ++i) {
        at = text.find(end, at);
        if (at != std::string_view::npos) at += end.size();
    }
    return at;
}

// The name by which the file fd is opened anew.
inline std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The whole conversion of a PEM file in memory into a PAS file in memory, the
// engine's buffers kept from run to run, as a caller may keep them.
struct MemoryConversion {
    int in = make_file("in.pem");
    int out = make_file("out.pas");
    std::string in_path = fd_path(in);
    std::string out_path = fd_path(out);
    std::unique_ptr<PemInput> input = std::make_unique<PemInput>();
    std::unique_ptr<PasOutput> output = std::make_unique<PasOutput>();
    std::unique_ptr<CoordinateCache> cache = std::make_unique<CoordinateCache>();

    RunResult convert(std::string_view pem, float fill_fraction) {
        put_all(in, pem);
        reset_file(out);
        return convert_file(in_path.c_str(), out_path.c_str(), fill_fraction, *input, *output, *cache);
    }
    // The PAS file the last conversion wrote.
    std::string_view pas() const { return read_all(out); }
};
