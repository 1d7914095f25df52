// The system's random source on POSIX systems and under emscripten.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "system/random_key.h"

namespace {

constexpr size_t ENTROPY_LIMIT = 256;  // the most getentropy gives in one call

// The kernels and C libraries without getentropy (ENOSYS) still have the device.
bool read_urandom(unsigned char* bytes, size_t size) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    ::close(fd);
    return size == 0;
}

}  // namespace

bool random_bytes(unsigned char* bytes, size_t size) {
    for (size_t at = 0; at < size; at += ENTROPY_LIMIT) {
        const size_t n = size - at < ENTROPY_LIMIT ? size - at : ENTROPY_LIMIT;
        if (::getentropy(bytes + at, n) != 0) return read_urandom(bytes, size);
    }
    return true;
}
