// Shared by the POSIX files of the system layer: a file's status as its identity.
#pragma once

#include <sys/stat.h>

#include "system/system.h"

// macOS names the times' fields otherwise.
#if defined(__APPLE__)
#define QUENDRIL_MODIFIED st_mtimespec
#define QUENDRIL_CHANGED st_ctimespec
#else
#define QUENDRIL_MODIFIED st_mtim
#define QUENDRIL_CHANGED st_ctim
#endif

inline FileIdentity identity_of_status(const struct stat& status) {
    FileIdentity identity;
    identity.device = static_cast<uint64_t>(status.st_dev);
    identity.file = static_cast<uint64_t>(status.st_ino);
    identity.size = static_cast<int64_t>(status.st_size);
    identity.modified_seconds = static_cast<int64_t>(status.QUENDRIL_MODIFIED.tv_sec);
    identity.modified_nanoseconds = static_cast<int64_t>(status.QUENDRIL_MODIFIED.tv_nsec);
    identity.changed_seconds = static_cast<int64_t>(status.QUENDRIL_CHANGED.tv_sec);
    identity.changed_nanoseconds = static_cast<int64_t>(status.QUENDRIL_CHANGED.tv_nsec);
    identity.regular = S_ISREG(status.st_mode);
    return identity;
}
