#include "convert/pem_guard.h"

#include <cstring>
#include <string_view>

#include "convert/pas_format.h"
#include "convert/pem_format.h"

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
