#include "record_line.h"

#include "convert/pas_writer.h"
#include "convert/pem_reader.h"
#include "record_lines.h"
#include "system/stable_file.h"

namespace {

PemInput input;
PasOutput output;
CoordinateCache cache;

// Keeps the line of record number wanted, counting the records as they are told.
struct KeepLine {
    int64_t wanted = 0;
    int64_t told = 0;
    int64_t line = 0;
    void operator()(int64_t record_line) {
        if (told++ == wanted) line = record_line;
    }
};

}  // namespace

int64_t pem_record_line(const char* pemfile, int64_t index) {
    StableInput file;
    file.name = pemfile;
    InputFault fault = InputFault::none;
    const int fd = open_reading(file, fault);
    if (fd < 0 || index < 0) {
        if (fd >= 0) close_handle(fd);
        return 0;
    }
    KeepLine keep{index, 0, 0};
    int64_t lines_ended = 0;
    int64_t latest_start = 1;
    const RecordLines<KeepLine> observer{&keep, &lines_ended, &latest_start};
    // The second pass run for its observer alone: where the points land plays no part.
    Line line;
    start_input(input, fd);
    read_pem_header(input, line, [](int, const Line&) {}, observer);
    start_output(output, -1);
    output.discard = true;
    write_pas_file(input, output, cache, 0, Extent{}, false, 1.0F, observer);
    close_handle(fd);
    return input.read_failed ? 0 : keep.line;
}
