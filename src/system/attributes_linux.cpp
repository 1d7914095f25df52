// Linux's extended attributes, its ACLs (kept by the kernel as the attributes
// "system.posix_acl_access" and "system.posix_acl_default", in the layout below), and
// a folder's append-only and immutable flags (which the page's C library, without
// Linux's headers, cannot ask for: its file systems have none).
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "system/attributes_posix.h"

namespace {

constexpr char ACCESS_ACL[] = "system.posix_acl_access";
constexpr char DEFAULT_ACL[] = "system.posix_acl_default";

// An ACL as the kernel hands it out: a 4-byte version, then 8-byte entries of a tag
// (16 bits), its permissions (16 bits) and an id (32 bits), little-endian.
constexpr size_t ACL_HEADER = 4;
constexpr size_t ACL_ENTRY = 8;
constexpr uint16_t USER_OBJ = 0x01;
constexpr uint16_t GROUP_OBJ = 0x04;
constexpr uint16_t MASK = 0x10;
constexpr uint16_t OTHER = 0x20;

uint16_t read16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
void write16(unsigned char* at, uint16_t value) {
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>(value >> 8);
}

bool absent(int error) { return error == ENODATA || error == ENOTSUP; }

}  // namespace

// Security labels, capabilities and trusted.* attributes are not ours to carry.
bool copy_attributes(int from, int to) {
    static char names[65536];
    static char value[65536];
    const ssize_t listed = ::flistxattr(from, names, sizeof names);
    for (ssize_t at = 0; at < listed; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        const char* name = names + at;
        if (std::strncmp(name, "user.", 5) != 0) continue;
        const ssize_t size = ::fgetxattr(from, name, value, sizeof value);
        if (size >= 0) ::fsetxattr(to, name, value, static_cast<size_t>(size), 0);
    }
    const ssize_t size = ::fgetxattr(from, ACCESS_ACL, value, sizeof value);
    if (size >= 0) return ::fsetxattr(to, ACCESS_ACL, value, static_cast<size_t>(size), 0) == 0;
    if (!absent(errno)) return false;
    // What the new file inherited from its folder must not outlive the file it replaces
    // (most folders give none: then there is nothing to remove).
    if (::fgetxattr(to, ACCESS_ACL, nullptr, 0) < 0 && absent(errno)) return true;
    return ::fremovexattr(to, ACCESS_ACL) == 0 || absent(errno);
}

// As the kernel makes a new file's ACL from its folder's default ACL: each entry
// inherited, with the owner's, the mask's (or, without a mask, the owning group's)
// and the others' permissions cut to what the mode asks.
bool give_new_file_access(int folder, int fd, mode_t umask) {
    static unsigned char acl[65536];
    const ssize_t size = ::fgetxattr(folder, DEFAULT_ACL, acl, sizeof acl);
    if (size < 0) {
        if (!absent(errno)) return false;
        return ::fchmod(fd, 0666 & ~umask) == 0;
    }
    const auto length = static_cast<size_t>(size);
    if (length < ACL_HEADER || (length - ACL_HEADER) % ACL_ENTRY != 0) {
        errno = EINVAL;
        return false;
    }
    constexpr mode_t MODE = 0666;
    bool has_mask = false;
    for (size_t at = ACL_HEADER; at < length; at += ACL_ENTRY) has_mask = has_mask || read16(acl + at) == MASK;
    for (size_t at = ACL_HEADER; at < length; at += ACL_ENTRY) {
        const uint16_t tag = read16(acl + at);
        const uint16_t permissions = read16(acl + at + 2);
        unsigned allowed = 7;
        if (tag == USER_OBJ) allowed = (MODE >> 6) & 7;
        if (tag == MASK || (tag == GROUP_OBJ && !has_mask)) allowed = (MODE >> 3) & 7;
        if (tag == OTHER) allowed = MODE & 7;
        write16(acl + at + 2, static_cast<uint16_t>(permissions & allowed));
    }
    return ::fsetxattr(fd, ACCESS_ACL, acl, length, 0) == 0;
}

bool folder_refuses_names([[maybe_unused]] int folder) {
#ifdef FS_IOC_GETFLAGS
    int flags = 0;
    if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0) return false;  // a file system without such flags
    return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
#else
    return false;
#endif
}
