/*
 * Opens the file first and judges it by its descriptor, so the status handed back, which
 * unchanged_file can compare later, belongs to the very file that will be read.
 */
#include "front_end/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int open_input_file(const char* name, struct stat& status) {
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &status) != 0) {
        // close may overwrite errno, so the fstat error is kept across it.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(status.st_mode) ? EISDIR : 0;
        return NOT_REGULAR;
    }
    // Non-blocking mode served only the open; the descriptor's other flags stay as they are.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool unchanged_file(const struct stat& before, const struct stat& after) {
    return before.st_dev == after.st_dev && before.st_ino == after.st_ino && before.st_size == after.st_size &&
           before.st_mtim.tv_sec == after.st_mtim.tv_sec && before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}
