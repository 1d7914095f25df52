// Shared by the POSIX files of the system layer: a file's status as its identity.
#pragma once

#include <sys/stat.h>

#include "system/system.h"

inline FileIdentity identity_of_status(const struct stat& status) {
    FileIdentity identity;
    identity.device = static_cast<uint64_t>(status.st_dev);
    identity.file = static_cast<uint64_t>(status.st_ino);
    identity.size = static_cast<int64_t>(status.st_size);
    identity.modified_seconds = static_cast<int64_t>(status.st_mtim.tv_sec);
    identity.modified_nanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec);
    identity.changed_seconds = static_cast<int64_t>(status.st_ctim.tv_sec);
    identity.changed_nanoseconds = static_cast<int64_t>(status.st_ctim.tv_nsec);
    identity.regular = S_ISREG(status.st_mode);
    return identity;
}
