// The output file's rules on POSIX systems; the rest of the system layer is in
// system_posix.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "system/file_rules.h"
#include "system/output_file.h"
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

// Ends the hold on the temporary file, after renaming it to target or, with target
// null, removing it. False, with errno, when the rename fails; the file is then removed.
bool release_temporary(const char* path, const char* target) {
    hold_ending_signals();
    bool renamed = false;
    int error = 0;
    if (target != nullptr) {
        // From just before the rename on the work is done: no signal stops it now.
        finish_without_signals();
        renamed = ::rename(path, target) == 0;
        error = errno;
    }
    if (!renamed) ::unlink(path);
    remove_on_ending_signal(nullptr);
    release_ending_signals();
    errno = error;
    return renamed;
}

uint64_t entropy() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 20);
}

// Makes a new temporary file in the target's folder, readable by its owner only
// until it is complete (finish_output gives it its mode).
bool open_temporary(OutputFile& output) {
    char* suffix = temporary_beside(output.target, folder_length(output.target), output.temporary);
    if (suffix == nullptr) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_temporary(suffix, entropy());
        // Signals held first, so that no moment has the file made and not yet held.
        hold_ending_signals();
        const int fd = ::open(output.temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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

// Copies the target's user.* extended attributes and its access ACL to the file fd.
// Security labels, capabilities and trusted.* attributes are not ours to carry. A
// user.* attribute that cannot be copied is passed over; an ACL that cannot be is a
// failure, since dropping it could widen who may read the file.
bool copy_attributes(const char* target, int fd) {
    static char names[65536];
    static char value[65536];
    const ssize_t listed = ::listxattr(target, names, sizeof names);
    for (ssize_t at = 0; at < listed; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        const char* name = names + at;
        if (std::strncmp(name, "user.", 5) != 0) continue;
        const ssize_t size = ::getxattr(target, name, value, sizeof value);
        if (size >= 0) ::fsetxattr(fd, name, value, static_cast<size_t>(size), 0);
    }
    static constexpr char ACL[] = "system.posix_acl_access";
    const ssize_t size = ::getxattr(target, ACL, value, sizeof value);
    if (size < 0) return errno == ENODATA || errno == ENOTSUP;
    return ::fsetxattr(fd, ACL, value, static_cast<size_t>(size), 0) == 0;
}

// True when the target's folder would refuse to rename over it: a sticky folder
// where neither the folder nor the file is the user's, and the user is not root.
bool sticky_refuses(const OutputFile& output) {
    const uid_t user = ::geteuid();
    if (user == 0 || output.owner == user) return false;
    char folder[PATH_ROOM];
    const size_t length = folder_length(output.target);
    std::memcpy(folder, length == 0 ? "." : output.target, length == 0 ? 1 : length);
    folder[length == 0 ? 1 : length] = '\0';
    struct stat status {};
    return ::stat(folder, &status) == 0 && (status.st_mode & S_ISVTX) != 0 && status.st_uid != user;
}

bool open_direct(OutputFile& output) {
    const int flags = O_WRONLY | O_CLOEXEC | (output.exists ? 0 : O_CREAT | O_EXCL);
    const int fd = ::open(output.target, flags, 0666);
    if (fd < 0) return false;
    output.handle = fd;
    output.created = !output.exists;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || (S_ISREG(status.st_mode) && ::ftruncate(fd, 0) != 0)) {
        const int error = errno;
        abandon_output(output);
        errno = error;
        return false;
    }
    return true;
}

void take_status(OutputFile& output, const struct stat& status) {
    output.identity = identity_of_status(status);
    output.mode = status.st_mode & 07777;
    output.owner = status.st_uid;
    output.group = status.st_gid;
}

void sync_folder(const char* path) {
    char folder[PATH_ROOM];
    const size_t length = folder_length(path);
    if (length == 0) {
        std::memcpy(folder, ".", 2);
    } else {
        std::memcpy(folder, path, length);
        folder[length] = '\0';
    }
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // a failure cannot undo the rename, which stands either way
    ::close(fd);
}

}  // namespace

bool find_output(OutputFile& output, const char* name) {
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
        if (::stat(output.target, &reached) != 0 || !output_is_file(output, identity_of_status(reached))) {
            copy_path(output.target, name);
            output.direct = true;
        }
        if (!output.identity.regular) output.direct = true;
    }
    return true;
}

bool open_output(OutputFile& output) {
    if (output.exists && output.identity.regular) {
        // Only a file that the user could open for writing is replaced, as cp would write it.
        const int probe = ::open(output.target, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) return false;
        ::close(probe);
        // Where the rename would be refused, the file is written in place.
        if (sticky_refuses(output)) output.direct = true;
    }
    if (output.direct) return open_direct(output);
    if (open_temporary(output)) return true;
    // A folder that refuses a new file, while the file itself may be written: written
    // in place, the one case where a failed run damages the earlier file. Any other
    // failure (no space or inode left, a name too long) leaves it as it was.
    if ((errno != EACCES && errno != EPERM) || !output.exists) return false;
    output.direct = true;
    return open_direct(output);
}

bool finish_output(OutputFile& output) {
    const int fd = output.handle;
    output.handle = -1;
    if (output.direct) {
        struct stat status {};
        const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
        const bool synced = !regular || ::fsync(fd) == 0;
        const int error = errno;
        const bool closed = ::close(fd) == 0;
        if (!synced) errno = error;
        return synced && closed;
    }
    // Only once the content is on disk: the attributes, the owner (which may clear
    // set-user-ID bits), then the final mode, then the rename.
    const mode_t mode = output.exists ? static_cast<mode_t>(output.mode) : 0666 & ~UMASK;
    bool synced = ::fsync(fd) == 0;
    if (synced && output.exists) {
        synced = copy_attributes(output.target, fd);
        if (synced && ::fchown(fd, output.owner, output.group) != 0) {
            // not permitted: the file is this process's own, as any new file would be
        }
    }
    synced = synced && ::fchmod(fd, mode) == 0;
    int error = errno;
    const bool closed = ::close(fd) == 0;
    if (synced) error = errno;
    if (!synced || !closed) {
        release_temporary(output.temporary, nullptr);
        output.temporary[0] = '\0';
        errno = error;
        return false;
    }
    const bool renamed = release_temporary(output.temporary, output.target);
    output.temporary[0] = '\0';
    if (renamed) sync_folder(output.target);
    return renamed;
}

void abandon_output(OutputFile& output) {
    if (output.handle >= 0) ::close(output.handle);
    output.handle = -1;
    if (output.temporary[0] != '\0') {
        release_temporary(output.temporary, nullptr);
        output.temporary[0] = '\0';
    } else if (output.created) {
        ::unlink(output.target);
        output.created = false;
    }
}
