// The extended-attribute calls that the system layer makes when an output replaces a
// file, which emscripten's C library declares but does not have. Its file systems
// hold no extended attributes, so each call answers as such a file system does:
// not supported, and the layer passes over the attributes as it does there.
#include <sys/xattr.h>

#include <cerrno>

extern "C" {

ssize_t flistxattr(int, char*, size_t) {
    errno = ENOTSUP;
    return -1;
}

ssize_t fgetxattr(int, const char*, void*, size_t) {
    errno = ENOTSUP;
    return -1;
}

int fsetxattr(int, const char*, const void*, size_t, int) {
    errno = ENOTSUP;
    return -1;
}

int fremovexattr(int, const char*) {
    errno = ENOTSUP;
    return -1;
}

}  // extern "C"
