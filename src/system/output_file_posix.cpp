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
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

// Follows the symbolic links that path names, link by link, to a name that is no
// link: an existing file or one still to be made.
bool follow_links(char* path) {
    for (int hops = 0;; ++hops) {
        struct stat status {};
        if (::lstat(path, &status) != 0 || !S_ISLNK(status.st_mode)) return true;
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

uint64_t entropy() {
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

}  // namespace

bool resolve_output_name(OutputFile& output, const char* name) {
    // TODO(descriptors): looked at by name and followed by name, then opened again by
    // name; the look and the open are to become one.
    struct stat status {};
    output.exists = ::stat(name, &status) == 0;
    if (output.exists) take_status(output, status);
    if (!output.exists && errno != ENOENT) return false;
    // A link to a file not there is never followed to make it, as cp refuses it.
    if (!output.exists && ::lstat(name, &status) == 0 && S_ISLNK(status.st_mode)) {
        errno = ENOENT;
        return false;
    }
    if (!copy_path(output.target, name) || !follow_links(output.target)) return false;
    if (output.exists) {
        // A name that reaches a file through no path of its own (such as a descriptor
        // under /proc) is written directly, as the name itself.
        struct stat reached {};
        if (::stat(output.target, &reached) != 0 || !same_file(output.identity, identity_of_status(reached))) {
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

void close_output_folder(OutputFile& output) {
    if (output.folder >= 0) ::close(output.folder);
    output.folder = -1;
}

int64_t read_target_start(const OutputFile& output, void* into, size_t size) {
    // TODO(descriptors): read by name, not from the descriptor that was looked at.
    return read_file_start(output.target, into, size);
}

bool target_writable(const OutputFile& output) {
    // TODO(descriptors): a probe by name.
    const int probe = ::open(output.target, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) return false;
    ::close(probe);
    return true;
}

bool folder_refuses_rename(const OutputFile& output) {
    const uid_t user = ::geteuid();
    if (user == 0 || output.owner == user) return false;
    char folder[PATH_ROOM];
    const size_t length = output.leaf;
    std::memcpy(folder, length == 0 ? "." : output.target, length == 0 ? 1 : length);
    folder[length == 0 ? 1 : length] = '\0';
    struct stat status {};
    return ::stat(folder, &status) == 0 && (status.st_mode & S_ISVTX) != 0 && status.st_uid != user;
}

bool make_temporary(OutputFile& output) {
    char* suffix = temporary_beside(output.target, output.leaf, output.temporary);
    if (suffix == nullptr) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_temporary(suffix, entropy());
        // Signals held first, so that no moment has the file made and not yet held.
        hold_ending_signals();
        const int fd =
            ::openat(output.folder, leaf_of_temporary(output), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) remove_on_ending_signal(output.temporary);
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
    // TODO(descriptors): opened again by name.
    const int flags = O_WRONLY | O_CLOEXEC | (output.exists ? 0 : O_CREAT | O_EXCL);
    const int fd = ::open(output.target, flags, 0666);
    if (fd < 0) return false;
    output.handle = fd;
    output.created = !output.exists;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || (S_ISREG(status.st_mode) && ::ftruncate(fd, 0) != 0)) {
        const int error = errno;
        ::close(fd);
        output.handle = -1;
        if (output.created) ::unlink(output.target);
        output.created = false;
        errno = error;
        return false;
    }
    return true;
}

bool sync_handle(int handle) {
    struct stat status {};
    if (::fstat(handle, &status) != 0) return false;
    return !S_ISREG(status.st_mode) || ::fsync(handle) == 0;
}

bool settle_temporary(const OutputFile& output) {
    const int fd = output.handle;
    if (output.exists) {
        // TODO(descriptors): the target's attributes are read by name.
        if (!copy_attributes(output.target, fd)) return false;
        if (::fchown(fd, output.owner, output.group) != 0) {
            // not permitted: the file is this process's own, as any new file would be
        }
    }
    const mode_t mode = output.exists ? static_cast<mode_t>(output.mode) : 0666 & ~UMASK;
    return ::fchmod(fd, mode) == 0;
}

bool rename_temporary(const OutputFile& output) {
    return ::renameat(output.folder, leaf_of_temporary(output), output.folder, leaf_of(output)) == 0;
}

void remove_temporary(const OutputFile& output) {
    if (output.temporary[0] != '\0') ::unlinkat(output.folder, leaf_of_temporary(output), 0);
}

void remove_created_target(const OutputFile& output) { ::unlink(output.target); }

void sync_output_folder(OutputFile& output) {
    // A failure cannot undo the rename, which stands either way.
    if (output.folder >= 0) ::fsync(output.folder);
}
