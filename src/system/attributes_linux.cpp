// Linux's extended attributes and its access ACL, which the kernel keeps as the
// attribute "system.posix_acl_access".
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "system/attributes_posix.h"

// Security labels, capabilities and trusted.* attributes are not ours to carry.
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
