// Preloaded into runs of the built programs by the tests, to make the system fail or
// the world change at a chosen moment. Driven by the environment:
//
//   QUENDRIL_SHIM_WATCH=PATH         the input file that the other settings speak of
//   QUENDRIL_SHIM_SECOND_OPEN=HOW    just before PATH is opened the second time:
//                                    "append" a record, "shrink" it to half its size,
//                                    "replace" it by a new file of the same size,
//                                    "rewrite" one digit in its middle in place, or
//                                    "copy:FILE" FILE's bytes over it in place, its
//                                    modification time then put back (touch -r)
//   QUENDRIL_SHIM_REWRITE_AT_READ=N  just before the Nth read of PATH's second
//                                    opening, "rewrite" it as above
//   QUENDRIL_SHIM_FROZEN_TIMES=1     fstat reports no modification or change time,
//                                    as a file system with coarse times shows none
//   QUENDRIL_SHIM_FAIL=CALL:N:ERRNO  the Nth call of CALL fails with ERRNO (EIO,
//                                    ENOSPC, EINTR, EACCES, EPERM, EMFILE, EDQUOT or
//                                    ENAMETOOLONG); CALL is one of open,
//                                    create, read, write, fstat, fcntl, fsync,
//                                    rename. open counts every opening (openat
//                                    too), create only those that may make a file
//                                    (O_CREAT: a temporary file, or an output made
//                                    in place), fstat only those of PATH's
//                                    descriptors, rename renameat too. read
//                                    counts only reads of PATH's second opening,
//                                    write only writes to files (not to standard
//                                    output or error; with standard input closed,
//                                    a file may get descriptor 0).
//                                    Several entries are separated by commas.
//   QUENDRIL_SHIM_SIGNAL_AT_WRITE=N  the Nth write to a file raises SIGTERM
//                                    instead of writing (with no core file)
//   QUENDRIL_SHIM_SIGNAL=S           that signal is number S instead
//   QUENDRIL_SHIM_MODE_AT_WRITE=PATH the mode of the file that the first write to a
//                                    file goes to, in octal, is written to PATH
//   QUENDRIL_SHIM_SIGNAL_AT_RENAME=S a rename first raises signal number S
//   QUENDRIL_SHIM_SIGNAL_AT_READ=N   the Nth read of PATH's second opening sends
//                                    SIGTERM to the whole process, as kill(1) does
//   QUENDRIL_SHIM_EXCHANGE_AT_OPEN=A:B  just before the first opening of a name that
//                                    ends as A's last part, A and B change places
//                                    (renameat2's RENAME_EXCHANGE), as a racer would
//                                    swap them between a look at A and its opening
//   QUENDRIL_SHIM_EXCHANGE_AT_FSYNC=A:B  the same just before the first fsync
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int opened = 0;
int second_fd = -1;
constexpr int WATCHED_ROOM = 64;
int watched_fds[WATCHED_ROOM];  // every descriptor opened on PATH
int watched_count = 0;

bool is_watched_fd(int fd) {
    for (int i = 0; i < watched_count; ++i) {
        if (watched_fds[i] == fd) return true;
    }
    return false;
}

enum Call { OPEN, CREATE, READ, WRITE, FSTAT, FCNTL, FSYNC, RENAME, CALLS };
constexpr const char* CALL_NAMES[CALLS] = {"open", "create", "read", "write", "fstat", "fcntl", "fsync", "rename"};
int counts[CALLS] = {};

template <typename F>
F real(const char* symbol) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, symbol));
}

int error_number(const char* name) {
    static constexpr struct {
        const char* name;
        int number;
    } ERRORS[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EINTR", EINTR},
                  {"EACCES", EACCES}, {"EPERM", EPERM},   {"EMFILE", EMFILE},
                  {"EDQUOT", EDQUOT}, {"ENAMETOOLONG", ENAMETOOLONG}};
    for (const auto& e : ERRORS) {
        if (std::strncmp(name, e.name, std::strlen(e.name)) == 0) return e.number;
    }
    return EIO;
}

// True, with errno set, when this call of call is one to fail. The setting may name
// several calls, separated by commas.
bool fails_now(Call call) {
    const char* setting = std::getenv("QUENDRIL_SHIM_FAIL");
    if (setting == nullptr) return false;
    ++counts[call];
    const size_t name_length = std::strlen(CALL_NAMES[call]);
    for (const char* entry = setting; entry != nullptr;
         entry = std::strchr(entry, ',') ? std::strchr(entry, ',') + 1 : nullptr) {
        if (std::strncmp(entry, CALL_NAMES[call], name_length) != 0 || entry[name_length] != ':') continue;
        char* rest = nullptr;
        if (std::strtol(entry + name_length + 1, &rest, 10) != counts[call]) continue;
        errno = *rest == ':' ? error_number(rest + 1) : EIO;
        return true;
    }
    return false;
}

void write_bytes(const char* path, const char* bytes, size_t length, int flags) {
    using Open = int (*)(const char*, int, ...);
    const int fd = real<Open>("open")(path, flags, 0644);
    if (fd < 0) return;
    using Write = ssize_t (*)(int, const void*, size_t);
    real<Write>("write")(fd, bytes, length);
    ::close(fd);
}

// Changes the watched file as a drawing program saving it would.
void change_file(const char* path, const char* how) {
    struct stat status {};
    if (::stat(path, &status) != 0) return;
    static const char RECORD[] = "@POLY 0 0 0 0 0 0 0 0 0 30000 30000 30100 30100 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0\n";
    if (std::strcmp(how, "append") == 0) {
        write_bytes(path, RECORD, sizeof RECORD - 1, O_WRONLY | O_APPEND);
    } else if (std::strcmp(how, "shrink") == 0) {
        ::truncate(path, status.st_size / 2);
    } else if (std::strcmp(how, "rewrite") == 0) {
        using Open = int (*)(const char*, int, ...);
        const int fd = real<Open>("open")(path, O_RDWR);
        if (fd < 0) return;
        for (off_t at = status.st_size / 2; at < status.st_size; ++at) {
            char c = 0;
            if (::pread(fd, &c, 1, at) != 1) break;
            if (c < '0' || c > '9') continue;
            c = c == '9' ? '1' : static_cast<char>(c + 1);
            if (::pwrite(fd, &c, 1, at) == 1) break;
        }
        const timespec times[2] = {status.st_atim, status.st_mtim};
        ::futimens(fd, times);
        ::close(fd);
    } else if (std::strncmp(how, "copy:", 5) == 0) {
        using Open = int (*)(const char*, int, ...);
        const int from = real<Open>("open")(how + 5, O_RDONLY);
        const int fd = real<Open>("open")(path, O_WRONLY);
        char block[65536];
        ssize_t got = 0;
        for (off_t at = 0; from >= 0 && fd >= 0 && (got = ::pread(from, block, sizeof block, at)) > 0; at += got)
            if (::pwrite(fd, block, static_cast<size_t>(got), at) != got) break;
        const timespec times[2] = {status.st_atim, status.st_mtim};
        if (fd >= 0) ::futimens(fd, times);
        if (from >= 0) ::close(from);
        if (fd >= 0) ::close(fd);
    } else if (std::strcmp(how, "replace") == 0) {
        // A new file of the same size under the same name, written beside it and renamed.
        const size_t size = static_cast<size_t>(status.st_size);
        char* bytes = static_cast<char*>(std::malloc(size));
        if (bytes == nullptr) return;
        std::memset(bytes, '\n', size);
        static const char HEAD[] = "@VERSION 10000\n\n\n\n\n";
        std::memcpy(bytes, HEAD, std::min(size, sizeof HEAD - 1));
        if (size > sizeof HEAD - 1 + sizeof RECORD - 1) std::memcpy(bytes + sizeof HEAD - 1, RECORD, sizeof RECORD - 1);
        char temporary[4096];
        std::snprintf(temporary, sizeof temporary, "%s.new", path);
        write_bytes(temporary, bytes, size, O_WRONLY | O_CREAT | O_TRUNC);
        std::free(bytes);
        using Rename = int (*)(const char*, const char*);
        real<Rename>("rename")(temporary, path);
    }
}

// Exchanges the two names of setting "A:B", once.
void exchange_names(const char* setting, bool& done) {
    if (setting == nullptr || done) return;
    done = true;
    const char* colon = std::strchr(setting, ':');
    if (colon == nullptr) return;
    char first[4096];
    std::snprintf(first, sizeof first, "%.*s", static_cast<int>(colon - setting), setting);
    ::renameat2(AT_FDCWD, first, AT_FDCWD, colon + 1, RENAME_EXCHANGE);
}

// True when name ends as the path's last part does.
bool names_last_part(const char* name, const char* setting) {
    if (setting == nullptr) return false;
    const char* colon = std::strchr(setting, ':');
    if (colon == nullptr) return false;
    const char* last = setting;
    for (const char* at = setting; at < colon; ++at) {
        if (*at == '/') last = at + 1;
    }
    const auto length = static_cast<size_t>(colon - last);
    const size_t name_length = std::strlen(name);
    return name_length >= length && std::strncmp(name + name_length - length, last, length) == 0 &&
           (name_length == length || name[name_length - length - 1] == '/');
}

constexpr int NO_FOLDER = -1000;  // a plain open, not openat

int open_and_watch(int folder, const char* name, int flags, mode_t mode, const char* symbol) {
    if (fails_now(OPEN)) return -1;
    if ((flags & O_CREAT) != 0 && fails_now(CREATE)) return -1;
    static bool exchanged = false;
    const char* exchange = std::getenv("QUENDRIL_SHIM_EXCHANGE_AT_OPEN");
    if (names_last_part(name, exchange)) exchange_names(exchange, exchanged);
    const char* watched = std::getenv("QUENDRIL_SHIM_WATCH");
    const bool is_watched = watched != nullptr && std::strcmp(name, watched) == 0;
    if (is_watched && opened == 1) {
        if (const char* how = std::getenv("QUENDRIL_SHIM_SECOND_OPEN")) change_file(name, how);
    }
    int fd = -1;
    if (folder == NO_FOLDER) {
        using Open = int (*)(const char*, int, ...);
        fd = real<Open>(symbol)(name, flags, mode);
    } else {
        using OpenAt = int (*)(int, const char*, int, ...);
        fd = real<OpenAt>(symbol)(folder, name, flags, mode);
    }
    if (fd >= 0 && is_watched && watched_count < WATCHED_ROOM) watched_fds[watched_count++] = fd;
    if (fd >= 0 && is_watched && ++opened == 2) second_fd = fd;
    return fd;
}

}  // namespace

extern "C" int open(const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const auto mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    return open_and_watch(NO_FOLDER, name, flags, mode, "open");
}

extern "C" int open64(const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const auto mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    return open_and_watch(NO_FOLDER, name, flags, mode, "open64");
}

extern "C" int openat(int folder, const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const auto mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    return open_and_watch(folder, name, flags, mode, "openat");
}

extern "C" int openat64(int folder, const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const auto mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    return open_and_watch(folder, name, flags, mode, "openat64");
}

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    if (fd == second_fd) {
        static int reads = 0;
        const char* signal_at = std::getenv("QUENDRIL_SHIM_SIGNAL_AT_READ");
        ++reads;
        if (signal_at != nullptr && reads == std::atoi(signal_at)) ::kill(::getpid(), SIGTERM);
        const char* rewrite_at = std::getenv("QUENDRIL_SHIM_REWRITE_AT_READ");
        const char* watched = std::getenv("QUENDRIL_SHIM_WATCH");
        if (rewrite_at != nullptr && watched != nullptr && reads == std::atoi(rewrite_at)) change_file(watched, "rewrite");
        if (fails_now(READ)) return -1;
    }
    using Read = ssize_t (*)(int, void*, size_t);
    return real<Read>("read")(fd, buffer, count);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    if (fd != STDOUT_FILENO && fd != STDERR_FILENO) {
        static int writes = 0;
        const char* signal_at = std::getenv("QUENDRIL_SHIM_SIGNAL_AT_WRITE");
        ++writes;
        if (signal_at != nullptr && writes == std::atoi(signal_at)) {
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            const char* number = std::getenv("QUENDRIL_SHIM_SIGNAL");
            ::raise(number != nullptr ? std::atoi(number) : SIGTERM);
        }
        if (fails_now(WRITE)) return -1;
        const char* mode_file = std::getenv("QUENDRIL_SHIM_MODE_AT_WRITE");
        struct stat status {};
        if (mode_file != nullptr && writes == 1 && ::fstat(fd, &status) == 0) {
            char text[16];
            const int n = std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(status.st_mode & 07777));
            write_bytes(mode_file, text, static_cast<size_t>(n), O_WRONLY | O_CREAT | O_TRUNC);
        }
    }
    using Write = ssize_t (*)(int, const void*, size_t);
    return real<Write>("write")(fd, buffer, count);
}

extern "C" int fstat(int fd, struct stat* status) {
    if (is_watched_fd(fd) && fails_now(FSTAT)) return -1;
    using Fstat = int (*)(int, struct stat*);
    const int result = real<Fstat>("fstat")(fd, status);
    if (result == 0 && std::getenv("QUENDRIL_SHIM_FROZEN_TIMES") != nullptr) status->st_mtim = status->st_ctim = {};
    return result;
}

extern "C" int fstat64(int fd, struct stat64* status) {
    if (is_watched_fd(fd) && fails_now(FSTAT)) return -1;
    using Fstat = int (*)(int, struct stat64*);
    const int result = real<Fstat>("fstat64")(fd, status);
    if (result == 0 && std::getenv("QUENDRIL_SHIM_FROZEN_TIMES") != nullptr) status->st_mtim = status->st_ctim = {};
    return result;
}

namespace {

int fcntl_unless_failing(const char* symbol, int fd, int command, long argument) {
    if (fails_now(FCNTL)) return -1;
    using Fcntl = int (*)(int, int, ...);
    return real<Fcntl>(symbol)(fd, command, argument);
}

}  // namespace

// Every command the programs use takes an int or a pointer, both passed on as a long.
extern "C" int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    const long argument = va_arg(args, long);
    va_end(args);
    return fcntl_unless_failing("fcntl", fd, command, argument);
}

extern "C" int fcntl64(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    const long argument = va_arg(args, long);
    va_end(args);
    return fcntl_unless_failing("fcntl64", fd, command, argument);
}

extern "C" int fsync(int fd) {
    static bool exchanged = false;
    exchange_names(std::getenv("QUENDRIL_SHIM_EXCHANGE_AT_FSYNC"), exchanged);
    if (fails_now(FSYNC)) return -1;
    using Fsync = int (*)(int);
    return real<Fsync>("fsync")(fd);
}

extern "C" int rename(const char* from, const char* to) {
    if (const char* signal_number = std::getenv("QUENDRIL_SHIM_SIGNAL_AT_RENAME")) ::raise(std::atoi(signal_number));
    if (fails_now(RENAME)) return -1;
    using Rename = int (*)(const char*, const char*);
    return real<Rename>("rename")(from, to);
}

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) {
    if (const char* signal_number = std::getenv("QUENDRIL_SHIM_SIGNAL_AT_RENAME")) ::raise(std::atoi(signal_number));
    if (fails_now(RENAME)) return -1;
    using RenameAt = int (*)(int, const char*, int, const char*);
    return real<RenameAt>("renameat")(from_folder, from, to_folder, to);
}
