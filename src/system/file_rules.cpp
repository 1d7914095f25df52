#include "system/file_rules.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "convert/pas_format.h"
#include "convert/pem_format.h"
#include "system/output_file.h"

bool same_file(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.file == b.file; }

bool unchanged_file(const FileIdentity& before, const FileIdentity& after) {
    return same_file(before, after) && before.size == after.size && before.modified_seconds == after.modified_seconds &&
           before.modified_nanoseconds == after.modified_nanoseconds &&
           before.changed_seconds == after.changed_seconds && before.changed_nanoseconds == after.changed_nanoseconds;
}

namespace {

// True when text[at, size) begins with word, letters compared without case.
bool begins_with(const unsigned char* text, size_t at, size_t size, std::string_view word) {
    if (size - at < word.size()) return false;
    for (const char w : word) {
        const unsigned char c = text[at++];
        const unsigned char lower = c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
        const auto wanted = static_cast<unsigned char>(w);
        if (lower != (wanted >= 'A' && wanted <= 'Z' ? wanted - 'A' + 'a' : wanted)) return false;
    }
    return true;
}

// A PAS file as the programs write it: its header lines exact, each of the first
// three ended by CR LF or LF.
bool is_pas(const unsigned char* start, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(start), size);
    size_t at = 0;
    for (int index = 0; index < PAS_HEADER_LINES - 1; ++index) {
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos) return false;
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!is_pas_header_line(index, line)) return false;
        at = end + 1;
    }
    return is_pas_header_line(PAS_HEADER_LINES - 1, text.substr(at));
}

}  // namespace

// Wider than the reader's own rules, so that a PEM file that quendril would refuse or
// read differently (a byte-order mark, CR line ends, a blank before the mark, another
// version, records only behind the first block) is kept too. A PAS file never meets
// it: its first line is exact and it holds no record line.
bool guard_protects(const unsigned char* start, size_t size) {
    size_t at = size >= 3 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    for (bool first = true; at < size; first = false) {
        while (at < size && (start[at] == ' ' || start[at] == '\t')) ++at;
        if (first && begins_with(start, at, size, PEM_VERSION_WORD) && !is_pas(start, size)) return true;
        if (begins_with(start, at, size, PEM_KEYWORD)) return true;
        while (at < size && start[at] != '\n' && start[at] != '\r') ++at;
        if (at < size && start[at] == '\r' && at + 1 < size && start[at + 1] == '\n') ++at;  // CR LF
        ++at;  // the line's end: CR, LF or the LF of CR LF
    }
    return false;
}

bool holds_pem_file(const char* path) {
    static unsigned char start[PEM_GUARD_LOOK];
    const int64_t size = read_file_start(path, start, sizeof start);
    if (size < 0) return true;  // what cannot be read cannot be told apart, so it is kept
    return guard_protects(start, static_cast<size_t>(size));
}

bool output_is_file(const OutputFile& output, const FileIdentity& identity) {
    return output.exists && same_file(output.identity, identity);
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
