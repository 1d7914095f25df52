// The POSIX systems other than Linux (the BSDs, macOS): no extended attribute is
// carried over, and since an ACL is not copied here, a target that carries one is
// not replaced. An ACL is told by the POSIX.1e calls: on macOS acl_get_fd answers
// only for an extended ACL; elsewhere an ACL of more than its three base entries
// (owner, group, others) is one. A new file gets 0666 less the umask; a folder's
// flags are not looked at.
#include <sys/types.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>

#include "system/attributes_posix.h"

namespace {

bool carries_acl(int fd) {
#if defined(__APPLE__)
    const acl_t acl = ::acl_get_fd_np(fd, ACL_TYPE_EXTENDED);
    if (acl == nullptr) return false;
    ::acl_free(acl);
    return true;
#else
    const acl_t acl = ::acl_get_fd(fd);
    if (acl == nullptr) return false;
    int entries = 0;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) ++entries;
    ::acl_free(acl);
    return entries > 3;
#endif
}

}  // namespace

bool copy_attributes(int from, int) {
    if (!carries_acl(from)) return true;
    errno = ENOTSUP;
    return false;
}

bool give_new_file_access(int, int fd, mode_t umask) { return ::fchmod(fd, 0666 & ~umask) == 0; }

bool folder_refuses_names(int) { return false; }
