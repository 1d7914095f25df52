#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "system/system.h"

namespace {

// The signals whose default action ends the program, and which so must not leave a
// half-written temporary file behind.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t mask_before_blocking;

}  // namespace

int64_t read_block(int handle, void* into, size_t size) {
    for (;;) {
        const ssize_t got = ::read(handle, into, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool write_all(int handle, const void* bytes, size_t size) {
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(handle, at, size);
        if (n > 0) {
            at += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n == 0) errno = EIO;
            return false;
        }
    }
    return true;
}

bool is_terminal(int handle) { return ::isatty(handle) == 1; }

int processor_count() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return std::max(CPU_COUNT(&cpus), 1);
}

void block_ending_signals() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : ENDING_SIGNALS) sigaddset(&blocked, s);
    pthread_sigmask(SIG_BLOCK, &blocked, &mask_before_blocking);
}

void unblock_ending_signals() { pthread_sigmask(SIG_SETMASK, &mask_before_blocking, nullptr); }
