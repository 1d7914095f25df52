// Preloaded into a run of quendril by the tests: the second opening of the file named
// by QUENDRIL_FAIL_PATH gets a descriptor whose second read fails with EIO, so that
// a read error strikes the second pass after it has converted the first block.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

int opened = 0;
int failing_fd = -1;
int reads_on_failing_fd = 0;

int open_and_watch(const char* name, int flags, mode_t mode, const char* symbol) {
    using Open = int (*)(const char*, int, ...);
    static auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, symbol));
    const int fd = real(name, flags, mode);
    const char* watched = std::getenv("QUENDRIL_FAIL_PATH");
    if (fd >= 0 && watched != nullptr && std::strcmp(name, watched) == 0 && ++opened == 2) failing_fd = fd;
    return fd;
}

}  // namespace

extern "C" int open(const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const auto mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    return open_and_watch(name, flags, mode, "open");
}

extern "C" int open64(const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const auto mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    return open_and_watch(name, flags, mode, "open64");
}

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    using Read = ssize_t (*)(int, void*, size_t);
    static auto real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    if (fd == failing_fd && ++reads_on_failing_fd >= 2) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, count);
}
