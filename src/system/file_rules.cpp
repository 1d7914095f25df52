/*
 * Compares file identities field by field and builds temporary names in two steps:
 * temporary_beside lays down folder and prefix once, then name_temporary rewrites the suffix for
 * each attempt.
 */
#include "system/file_rules.h"

#include <cerrno>
#include <cstring>

bool same_file(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.file == b.file; }

bool unchanged_file(const FileIdentity& before, const FileIdentity& after) {
    return same_file(before, after) && before.size == after.size && before.modified_seconds == after.modified_seconds &&
           before.modified_nanoseconds == after.modified_nanoseconds &&
           before.changed_seconds == after.changed_seconds && before.changed_nanoseconds == after.changed_nanoseconds;
}

bool copy_path(char* to, const char* from) {
    const size_t length = std::strlen(from);
    // The terminator needs a byte too, so 4095 characters is the longest path that fits; a refused
    // one leaves to untouched.
    if (length >= PATH_ROOM) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(to, from, length + 1);
    return true;
}

char* temporary_beside(const char* target, size_t folder, char* temporary) {
    static constexpr char PREFIX[] = ".quendril-";
    // sizeof PREFIX is 11, terminator included, so the longest folder is 4079: 4079 + 10 + 6 + 1 =
    // 4096.
    if (folder + sizeof PREFIX + 6 > PATH_ROOM) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(temporary, target, folder);
    std::memcpy(temporary + folder, PREFIX, sizeof PREFIX - 1);
    return temporary + folder + sizeof PREFIX - 1;
}

void name_temporary(char* suffix, uint64_t entropy) {
    static unsigned counter = 0;
    // The counter changes mix even when entropy repeats between attempts.
    uint64_t mix = entropy ^ (++counter * 0x9E3779B97F4A7C15ULL);
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";  // one case: some names ignore it
    for (int i = 0; i < 6; ++i) {
        suffix[i] = ALPHABET[mix % 36];
        mix /= 36;
    }
    // Ends the whole path, which temporary_beside leaves unterminated.
    suffix[6] = '\0';
}
