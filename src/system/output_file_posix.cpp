// The output file's primitives on POSIX systems, working in the target's folder
// through one open descriptor of it; the rules are stable_file.cpp's, the rest of
// the system layer is in system_posix.cpp, and what only Linux has (extended
// attributes and the access ACL) in attributes_linux.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "system/attributes_posix.h"
#include "system/ending_signals.h"
#include "system/file_primitives.h"
#include "system/file_rules.h"
#include "system/random_key.h"
#include "system/status_posix.h"

namespace {

constexpr int LINK_HOPS = 40;  // as the kernel's own limit on following links

// The umask, read once while the program is still one thread (reading it means
// setting it), for the mode a new file gets.
const mode_t UMASK = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}();

// The length of path's folder part, its last slash included (0: the current folder).
size_t folder_length(const char* path) {
    size_t length = 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '/') length = i + 1;
    }
    return length;
}

// stat (following links) or lstat: the one call that looks in a folder, so that a
// run binds one name of the C library for them all.
int look_by_name(const char* path, struct stat& status, bool follow) {
    return ::fstatat(AT_FDCWD, path, &status, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

// Follows the symbolic links that path names, link by link, to a name that is no
// link: an existing file or one still to be made.
bool follow_links(char* path) {
    for (int hops = 0;; ++hops) {
        struct stat status {};
        if (look_by_name(path, status, false) != 0 || !S_ISLNK(status.st_mode)) return true;
        if (hops == LINK_HOPS) {
            errno = ELOOP;
            return false;
        }
        char link[PATH_ROOM];
        const ssize_t n = ::readlink(path, link, sizeof link - 1);
        if (n < 0) return false;
        link[n] = '\0';
        const size_t keep = link[0] == '/' ? 0 : folder_length(path);
        if (keep + static_cast<size_t>(n) >= PATH_ROOM) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(path + keep, link, static_cast<size_t>(n) + 1);
    }
}

// The random source, which the content hash's key has read already; without it the
// time and the process.
uint64_t entropy() {
    uint64_t value = 0;
    if (random_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value)) return value;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 20);
}

void take_status(OutputFile& output, const struct stat& status) {
    output.identity = identity_of_status(status);
    output.mode = status.st_mode & 07777;
    output.owner = status.st_uid;
    output.group = status.st_gid;
}

const char* leaf_of(const OutputFile& output) { return output.target + output.leaf; }
const char* leaf_of_temporary(const OutputFile& output) { return output.temporary + output.leaf; }

// True when fd is open on the file that the look found.
bool is_looked_at(const OutputFile& output, int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && same_file(output.identity, identity_of_status(status)) &&
           S_ISREG(status.st_mode) == output.identity.regular;
}

// Opens the target by its name in the folder, never through a link, or by the name
// itself where only that reaches it.
int open_in_folder(const OutputFile& output, int flags) {
    if (output.reached_otherwise) return ::open(output.target, flags | O_CLOEXEC);
    return ::openat(output.folder, leaf_of(output), flags | O_NOFOLLOW | O_CLOEXEC);
}

void close_descriptor(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

bool resolve_output_name(OutputFile& output, const char* name) {
    struct stat status {};
    const bool exists = look_by_name(name, status, true) == 0;
    if (!exists && errno != ENOENT) return false;
    // A link to a file not there is never followed to make it, as cp refuses it.
    if (!exists && look_by_name(name, status, false) == 0 && S_ISLNK(status.st_mode)) {
        errno = ENOENT;
        return false;
    }
    if (!copy_path(output.target, name) || !follow_links(output.target)) return false;
    if (exists) {
        // A name that reaches a file through no path of its own (such as a descriptor
        // under /proc) is written directly, as the name itself.
        struct stat reached {};
        if (look_by_name(output.target, reached, true) != 0 ||
            !same_file(identity_of_status(status), identity_of_status(reached))) {
            copy_path(output.target, name);
            output.reached_otherwise = true;
        }
    }
    output.leaf = folder_length(output.target);
    return true;
}

bool open_output_folder(OutputFile& output) {
    if (output.folder >= 0) return true;
    char folder[PATH_ROOM];
    if (output.leaf == 0) {
        std::memcpy(folder, ".", 2);
    } else {
        std::memcpy(folder, output.target, output.leaf);
        folder[output.leaf] = '\0';
    }
    output.folder = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
    // A folder the user may search and write but not list is still worked in.
    if (output.folder < 0 && errno == EACCES) output.folder = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
    return output.folder >= 0;
}

bool look_at_target(OutputFile& output) {
    struct stat status {};
    const int looked = output.reached_otherwise ? look_by_name(output.target, status, true)
                                                : ::fstatat(output.folder, leaf_of(output), &status, AT_SYMLINK_NOFOLLOW);
    output.exists = looked == 0;
    if (!output.exists) return errno == ENOENT;
    if (S_ISLNK(status.st_mode)) {
        errno = ELOOP;  // made a link since it was followed
        return false;
    }
    take_status(output, status);
    return true;
}

bool open_target_once(OutputFile& output) {
    // Writable where the user may write it, as cp would; readable for the guard.
    output.target_handle = open_in_folder(output, O_RDWR | O_NONBLOCK | O_NOCTTY);
    output.writable = output.target_handle >= 0;
    if (!output.writable && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        output.target_handle = open_in_folder(output, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    }
    if (output.target_handle < 0) {
        if (errno == EPERM) errno = EACCES;
        return false;
    }
    if (!is_looked_at(output, output.target_handle)) {
        close_descriptor(output.target_handle);
        errno = EAGAIN;  // the name now holds another file than the one looked at
        return false;
    }
    return true;
}

int64_t read_target_start(const OutputFile& output, void* into, size_t size) {
    auto* at = static_cast<char*>(into);
    size_t got = 0;
    while (got < size) {
        const int64_t n = read_block(output.target_handle, at + got, size - got);
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(got);
}

bool folder_refuses_new_files(const OutputFile& output) { return folder_refuses_names(output.folder); }

bool folder_refuses_rename(const OutputFile& output) {
    const uid_t user = ::geteuid();
    if (user == 0 || output.owner == user) return false;
    struct stat status {};
    return ::fstat(output.folder, &status) == 0 && (status.st_mode & S_ISVTX) != 0 && status.st_uid != user;
}

bool make_temporary(OutputFile& output) {
    char* suffix = temporary_beside(output.target, output.leaf, output.temporary);
    if (suffix == nullptr) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_temporary(suffix, entropy());
        // Signals held first, so that no moment has the file made and not yet held.
        hold_ending_signals();
        const int fd =
            ::openat(output.folder, leaf_of_temporary(output), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) remove_on_ending_signal(output.folder, leaf_of_temporary(output));
        const int error = errno;
        release_ending_signals();
        if (fd < 0) {
            if (error == EEXIST) continue;
            output.temporary[0] = '\0';
            errno = error;
            return false;
        }
        output.handle = fd;
        return true;
    }
    output.temporary[0] = '\0';
    errno = EEXIST;
    return false;
}

bool open_target_direct(OutputFile& output) {
    if (output.identity.regular) {
        // The file opened once and checked, written from its start.
        if (!output.writable) {
            errno = EACCES;
            return false;
        }
        if (::ftruncate(output.target_handle, 0) != 0 || ::lseek(output.target_handle, 0, SEEK_SET) != 0) return false;
        output.handle = output.target_handle;
        output.target_handle = -1;
        return true;
    }
    // A device, FIFO, terminal or socket: written only when the name still holds it.
    const int fd = open_in_folder(output, O_WRONLY | O_NOCTTY);
    if (fd < 0) return false;
    if (!is_looked_at(output, fd)) {
        ::close(fd);
        errno = EAGAIN;
        return false;
    }
    output.handle = fd;
    return true;
}

bool sync_handle(int handle) {
    struct stat status {};
    if (::fstat(handle, &status) != 0) return false;
    return !S_ISREG(status.st_mode) || ::fsync(handle) == 0;
}

bool settle_temporary(OutputFile& output) {
    const int fd = output.handle;
    if (!output.exists) return give_new_file_access(output.folder, fd, UMASK);
    if (!copy_attributes(output.target_handle, fd)) return false;
    // Where the owner or the group cannot be kept, the set-user-ID and set-group-ID
    // bits are not either, as cp clears them: they would pass to another user.
    if (::fchown(fd, output.owner, output.group) != 0 && ::fchown(fd, static_cast<uid_t>(-1), output.group) != 0) {
        // not permitted: the file stays this process's own, as any new file would be
    }
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    mode_t mode = static_cast<mode_t>(output.mode);
    if (now.st_uid != output.owner || now.st_gid != output.group) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (::fchmod(fd, mode) != 0) return false;
    output.spare = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);  // for a rename refused for good; without it that case fails
    return true;
}

bool rename_temporary(const OutputFile& output) {
    return ::renameat(output.folder, leaf_of_temporary(output), output.folder, leaf_of(output)) == 0;
}

bool copy_temporary_into_target(const OutputFile& output) {
    static char block[64 * 1024];
    if (output.spare < 0 || output.target_handle < 0 || !is_looked_at(output, output.target_handle)) {
        errno = EBUSY;
        return false;
    }
    // The name must still hold the file checked: a mount point stays where it is.
    struct stat named {};
    if (::fstatat(output.folder, leaf_of(output), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(output.identity, identity_of_status(named))) {
        errno = EBUSY;
        return false;
    }
    if (::ftruncate(output.target_handle, 0) != 0) return false;
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(output.spare, block, sizeof block, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::pwrite(output.target_handle, block + put, static_cast<size_t>(got - put), at + put);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = EIO;
                return false;
            }
            put += n;
        }
        at += got;
    }
    return ::fsync(output.target_handle) == 0;
}

void remove_temporary(const OutputFile& output) {
    if (output.temporary[0] != '\0') ::unlinkat(output.folder, leaf_of_temporary(output), 0);
}


void sync_output_folder(const OutputFile& output) {
    // A failure cannot undo the rename, which stands either way.
    if (output.folder >= 0) ::fsync(output.folder);
}

void release_output(OutputFile& output) {
    close_descriptor(output.folder);
    close_descriptor(output.target_handle);
    close_descriptor(output.spare);
}
