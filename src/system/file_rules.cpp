#include "system/file_rules.h"

#include <cerrno>
#include <cstring>

#include "system/output_file.h"

bool same_file(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.file == b.file; }

bool unchanged_file(const FileIdentity& before, const FileIdentity& after) {
    return same_file(before, after) && before.size == after.size && before.modified_seconds == after.modified_seconds &&
           before.modified_nanoseconds == after.modified_nanoseconds &&
           before.changed_seconds == after.changed_seconds && before.changed_nanoseconds == after.changed_nanoseconds;
}

// The first line begins with the version mark and a line within the look begins with
// "@POLY ". A PAS file never holds such a line, so an earlier output may be written
// over; a PEM file, most likely the input named in the wrong place, may not.
bool guard_protects(const unsigned char* start, size_t size) {
    const auto* block = reinterpret_cast<const char*>(start);
    static constexpr char MARK[] = "@VERSION 10000";
    if (size < sizeof MARK - 1 || std::memcmp(block, MARK, sizeof MARK - 1) != 0) return false;
    for (size_t i = 0; i + 6 <= size; ++i) {
        if ((i == 0 || block[i - 1] == '\n') && std::memcmp(block + i, "@POLY ", 6) == 0) return true;
    }
    return false;
}

bool holds_pem_file(const char* path) {
    static unsigned char start[PEM_GUARD_LOOK];
    const int64_t size = read_file_start(path, start, sizeof start);
    if (size < 0) return false;  // what cannot be read cannot be told apart
    return guard_protects(start, static_cast<size_t>(size));
}

bool output_holds_pem(const OutputFile& output) {
    return output.exists && output.identity.regular && holds_pem_file(output.target);
}

bool copy_path(char* to, const char* from) {
    const size_t length = std::strlen(from);
    if (length >= PATH_ROOM) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(to, from, length + 1);
    return true;
}

char* temporary_beside(const char* target, size_t folder, char* temporary) {
    static constexpr char PREFIX[] = ".quendril-";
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
    uint64_t mix = entropy ^ (++counter * 0x9E3779B97F4A7C15ULL);
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";  // one case: some names ignore it
    for (int i = 0; i < 6; ++i) {
        suffix[i] = ALPHABET[mix % 36];
        mix /= 36;
    }
    suffix[6] = '\0';
}
