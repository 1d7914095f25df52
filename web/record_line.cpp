#include "record_line.h"

#include <fcntl.h>
#include <unistd.h>

#include "convert/pem_reader.h"
#include "system/system.h"

namespace {

PemInput input;
Line line;
unsigned char block[64 * 1024];

// The byte offset at which record number index begins; false when there is none.
bool record_offset(int fd, int64_t index, uint64_t& offset) {
    start_input(input, fd);
    read_pem_header(input, line);
    for (int64_t record = 0;; ++record) {
        // next_poly_line, with the offset of the line it ends on.
        bool found = false;
        while (!found) {
            offset = bytes_taken(input);
            if (!read_line(input, line, LINE_LIMIT)) return false;
            strip_newline(line);
            found = is_record_line(line);
        }
        if (record == index) return true;
        // The record's points, read as the second pass reads them.
        int position = 0;
        const PolyRecord poly = read_poly_record(line, position);
        for (int16_t j = 0; j < poly.point_count; ++j) {
            bool continued = false;
            read_point_value(input, line, position, continued);
            read_point_value(input, line, position, continued);
            if (input.read_failed) return false;
        }
    }
}

// 1 and the line feeds among the file's first `offset` bytes.
int64_t line_at(int fd, uint64_t offset) {
    int64_t lines = 1;
    for (uint64_t done = 0; done < offset;) {
        const uint64_t want = offset - done < sizeof block ? offset - done : sizeof block;
        const int64_t got = read_block(fd, block, static_cast<size_t>(want));
        if (got <= 0) return 0;
        for (int64_t i = 0; i < got; ++i) lines += block[i] == '\n';
        done += static_cast<uint64_t>(got);
    }
    return lines;
}

}  // namespace

int64_t pem_record_line(const char* pemfile, int64_t index) {
    const int records = ::open(pemfile, O_RDONLY | O_CLOEXEC);
    if (records < 0) return 0;
    uint64_t offset = 0;
    const bool found = index >= 0 && record_offset(records, index, offset);
    ::close(records);
    if (!found) return 0;
    const int bytes = ::open(pemfile, O_RDONLY | O_CLOEXEC);
    if (bytes < 0) return 0;
    const int64_t line_number = line_at(bytes, offset);
    ::close(bytes);
    return line_number;
}
