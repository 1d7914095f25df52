// The system layer on POSIX systems (Linux, the BSDs, macOS). The output file's
// primitives are in output_file_posix.cpp. What only Linux has stands behind
// __linux__ here: the processors this process may run on (elsewhere: those online).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "system/ending_signals.h"
#include "system/file_primitives.h"
#include "system/status_posix.h"
#include "system/system.h"

namespace {

// The signals whose default action ends the program, and which so must not leave a
// half-written temporary file behind: the one list of them, the real-time signals
// besides. SIGKILL and SIGSTOP cannot be caught; a SIGKILL leaves the hidden
// temporary file. The first ones arrive from outside and are held while the
// temporary file is made or renamed; the faults behind them come from the thread
// that caused them and cannot wait.
constexpr int ARRIVING_SIGNALS[] = {
    SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF,
    SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int FAULT_SIGNALS[] = {SIGABRT, SIGSEGV, SIGBUS, SIGSYS, SIGFPE, SIGILL, SIGTRAP};
constexpr int FAULT_COUNT = sizeof FAULT_SIGNALS / sizeof FAULT_SIGNALS[0];
constexpr int MOST_SIGNALS = 128;  // room for the list and every real-time signal

struct EndingSignals {
    int signals[MOST_SIGNALS];
    int count = 0;  // every ending signal
    int held = 0;   // the first held of them: those that arrive from outside
    sigset_t held_set;
};

// Made on first use: the real-time signals' range is known only while running.
const EndingSignals& ending_signals() {
    static const EndingSignals list = [] {
        EndingSignals l;
        for (int s : ARRIVING_SIGNALS) l.signals[l.count++] = s;
        for (int s = SIGRTMIN; s <= SIGRTMAX && l.count < MOST_SIGNALS - FAULT_COUNT; ++s) l.signals[l.count++] = s;
        l.held = l.count;
        for (int s : FAULT_SIGNALS) l.signals[l.count++] = s;
        sigemptyset(&l.held_set);
        for (int i = 0; i < l.held; ++i) sigaddset(&l.held_set, l.signals[i]);
        return l;
    }();
    return list;
}

sigset_t mask_before_blocking;
sigset_t mask_before_holding;

// The file that an ending signal removes, by its folder's descriptor and its name in
// it, so that a folder renamed meanwhile does not keep it; set and cleared with the
// signals held, read only by the handler.
volatile sig_atomic_t pending_set = 0;
int pending_folder = AT_FDCWD;
char pending[4096];
bool handler_installed = false;

// Unlinks the file set, if any, restores the default action and raises the signal
// again, so that the status and any core dump are as they would have been. With no
// file set it is the default action itself, a step later.
extern "C" void remove_pending_and_end(int signal) {
    const int saved = errno;
    if (pending_set != 0) ::unlinkat(pending_folder, pending, 0);
    errno = saved;
    ::raise(signal);  // the handler was reset on entry: the signal now ends the process
}

bool is_default(const struct sigaction& action) {
    return action.sa_handler == SIG_DFL && (action.sa_flags & SA_SIGINFO) == 0;
}

// Puts the handler in place of the default action of every ending signal, once for
// the process: it stays, since with no file set it ends the process as the default
// would. An ignored signal ends nothing, and a handler of the process's own (a
// sanitizer's, a fuzzer's) stays. Called with the arriving signals held, so that one
// of them may be given the handler and its earlier action back in one moment unseen;
// a fault cannot wait, so its action is looked at before anything is put in its place.
void install_handler() {
    const EndingSignals& list = ending_signals();
    struct sigaction action {};
    action.sa_handler = remove_pending_and_end;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int i = 0; i < list.count; ++i) {
        struct sigaction previous;  // filled by each call: the signals are all valid
        if (i >= list.held) {
            if (::sigaction(list.signals[i], nullptr, &previous) == 0 && is_default(previous)) {
                ::sigaction(list.signals[i], &action, nullptr);
            }
            continue;
        }
        if (::sigaction(list.signals[i], &action, &previous) == 0 && !is_default(previous)) {
            ::sigaction(list.signals[i], &previous, nullptr);
        }
    }
    handler_installed = true;
}

const char* failed_allocation_program = "";
int failed_allocation_status = 1;

void tell_failed_allocation() {
    if (pending_set != 0) ::unlinkat(pending_folder, pending, 0);
    std::fprintf(stderr, "%s: %s\n", failed_allocation_program, std::strerror(ENOMEM));
    std::_Exit(failed_allocation_status);
}

// Closes fd, keeping errno as the failure before it left it.
int close_keeping_errno(int fd) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

}  // namespace

void program_arguments(int&, char**&) {}  // the arguments are bytes, as the user gave them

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

int scratch_copy(const void* bytes, size_t size) {
    // A name of this process's own in the temporary folder, taken only where nothing
    // stands (O_EXCL, no link followed) and removed at once: the handle keeps the file.
    static unsigned serial = 0;
    char name[96];
    int handle = -1;
    for (int attempt = 0; attempt < 100 && handle < 0; ++attempt) {
        std::snprintf(name, sizeof name, "/tmp/quendril-scratch-%ld-%u", static_cast<long>(::getpid()), serial++);
        handle = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (handle < 0 && errno != EEXIST) return -1;
    }
    if (handle < 0) return -1;
    ::unlink(name);
    if (!write_all(handle, bytes, size) || ::lseek(handle, 0, SEEK_SET) != 0) {
        const int error = errno;
        ::close(handle);
        errno = error;
        return -1;
    }
    return handle;
}

bool write_console_text(int handle, const char* text, size_t size) { return write_all(handle, text, size); }

bool close_handle(int handle) { return ::close(handle) == 0; }

bool make_pipe(int (&handles)[2]) {
    if (::pipe(handles) != 0) return false;
    for (const int handle : handles) ::fcntl(handle, F_SETFD, FD_CLOEXEC);
    return true;
}

bool is_terminal(int handle) { return ::isatty(handle) == 1; }

int processor_count() {
#ifdef __linux__
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return std::max(CPU_COUNT(&cpus), 1);
#endif
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(std::min(online, 4096L)) : 1;
}

void block_ending_signals() { pthread_sigmask(SIG_BLOCK, &ending_signals().held_set, &mask_before_blocking); }

void unblock_ending_signals() { pthread_sigmask(SIG_SETMASK, &mask_before_blocking, nullptr); }

void hold_ending_signals() { ::sigprocmask(SIG_BLOCK, &ending_signals().held_set, &mask_before_holding); }

void release_ending_signals() { ::sigprocmask(SIG_SETMASK, &mask_before_holding, nullptr); }

void remove_on_ending_signal(int folder, const char* name) {
    if (name == nullptr) {
        pending_set = 0;
        return;
    }
    std::memcpy(pending, name, std::min(std::strlen(name) + 1, sizeof pending));
    pending[sizeof pending - 1] = '\0';
    pending_folder = folder < 0 ? AT_FDCWD : folder;
    pending_set = 1;
    if (!handler_installed) install_handler();
}

void finish_without_signals() {
    // Within a hold the mask found is the one from before it with the held signals
    // added: kept as the hold's, it keeps them blocked once the hold ends. Outside a
    // hold the next one sets its own.
    ::sigprocmask(SIG_BLOCK, &ending_signals().held_set, &mask_before_holding);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

int open_input_file(const char* name, FileIdentity& identity) {
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0) return close_keeping_errno(fd);
    identity = identity_of_status(status);
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(status.st_mode) ? EISDIR : 0;
        return NOT_REGULAR;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return close_keeping_errno(fd);
    return fd;
}

bool identity_of(int handle, FileIdentity& identity) {
    struct stat status {};
    if (::fstat(handle, &status) != 0) return false;
    identity = identity_of_status(status);
    return true;
}

int64_t read_file_start(const char* path, void* into, size_t size) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    auto* at = static_cast<char*>(into);
    size_t got = 0;
    while (got < size) {
        const int64_t n = read_block(fd, at + got, size - got);
        if (n < 0) return close_keeping_errno(fd);
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return static_cast<int64_t>(got);
}

void end_on_failed_allocation(const char* program, int status) {
    failed_allocation_program = program;
    failed_allocation_status = status;
    std::set_new_handler(tell_failed_allocation);
}
