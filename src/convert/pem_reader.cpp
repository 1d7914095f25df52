/*
 * Reads the header and steps from record line to record line with no observer; each read
 * overwrites line, so a record must be used up before the next search.
 */
#include "convert/pem_reader.h"

#include <cstring>

bool read_pem_header(PemInput& input, Line& line) {
    return read_pem_header(input, line, [](int, const Line&) {});
}

bool is_record_line(const Line& line) {
    return static_cast<size_t>(line.length) >= PEM_RECORD_KEYWORD.size() &&
           std::memcmp(line.text, PEM_RECORD_KEYWORD.data(), PEM_RECORD_KEYWORD.size()) == 0;
}

bool next_poly_line(PemInput& input, Line& line) {
    while (read_line(input, line, LINE_LIMIT)) {
        strip_newline(line);
        if (is_record_line(line)) return true;
    }
    return false;
}
