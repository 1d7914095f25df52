// The floors the benchmark sets the converter against, each doing no more than any
// conversion must:
//
//   io_floor io INFILE OUTFILE PAS_BYTES  reads INFILE twice in 64 KiB reads, writes
//                                         PAS_BYTES bytes to OUTFILE in 64 KiB writes,
//                                         and syncs it: the fair I/O floor
//   io_floor memory INFILE                maps INFILE and finds every line end twice
//                                         with memchr: the memory-scan floor
//
// It prints nothing but its faults; the exit status is 0 when all went through.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr size_t BLOCK = 64 * 1024;

bool read_through(const char* path, unsigned char* block) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    ssize_t got = 0;
    while ((got = read(fd, block, BLOCK)) > 0) {
    }
    close(fd);
    return got == 0;
}

int io_floor(const char* in, const char* out, uint64_t bytes) {
    static unsigned char block[BLOCK];
    if (!read_through(in, block) || !read_through(in, block)) {
        std::perror(in);
        return 1;
    }
    const int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(out);
        return 1;
    }
    std::memset(block, 'x', BLOCK);
    while (bytes > 0) {
        const size_t n = bytes < BLOCK ? static_cast<size_t>(bytes) : BLOCK;
        if (write(fd, block, n) != static_cast<ssize_t>(n)) {
            std::perror(out);
            return 1;
        }
        bytes -= n;
    }
    const bool synced = fsync(fd) == 0;
    return close(fd) == 0 && synced ? 0 : 1;
}

int memory_floor(const char* in) {
    const int fd = open(in, O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::perror(in);
        return 1;
    }
    const auto size = static_cast<size_t>(st.st_size);
    if (size == 0) return 0;
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        std::perror(in);
        return 1;
    }
    const auto* text = static_cast<const char*>(map);
    size_t lines = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const char* at = text;
        const char* end = text + size;
        while (const void* lf = std::memchr(at, '\n', static_cast<size_t>(end - at))) {
            at = static_cast<const char*>(lf) + 1;
            ++lines;
        }
    }
    munmap(map, size);
    close(fd);
    return lines == static_cast<size_t>(-1) ? 1 : 0;  // the count kept, so that the scans are made
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "io" && argc == 5) return io_floor(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
    if (mode == "memory" && argc == 3) return memory_floor(argv[2]);
    std::fputs("usage: io_floor io INFILE OUTFILE PAS_BYTES | io_floor memory INFILE\n", stderr);
    return 2;
}
