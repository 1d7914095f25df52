#include "front_end/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "convert/fill_placement.h"
#include "front_end/console.h"
#include "front_end/input_file.h"
#include "front_end/output_file.h"

namespace {

// True when the file at path is a PEM polygon file: its first line begins with the
// version mark and a line within its first block begins with "@POLY ". A PAS file
// never holds such a line, so an earlier output may be written over; a PEM file, most
// likely the input named in the wrong place, may not.
bool holds_pem(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;  // what cannot be read cannot be told apart
    static char block[INPUT_BLOCK];
    size_t size = 0;
    while (size < sizeof block) {
        const ssize_t n = ::read(fd, block + size, sizeof block - size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += static_cast<size_t>(n);
    }
    ::close(fd);
    static constexpr char MARK[] = "@VERSION 10000";
    if (size < sizeof MARK - 1 || std::memcmp(block, MARK, sizeof MARK - 1) != 0) return false;
    for (size_t i = 0; i + 6 <= size; ++i) {
        if ((i == 0 || block[i - 1] == '\n') && std::memcmp(block + i, "@POLY ", 6) == 0) return true;
    }
    return false;
}

// Finds and opens outfile for the second pass; false when it cannot be, or when it
// is the input itself or another PEM file, which are then left as they were.
bool open_pas_output(OutputFile& output, const char* outfile, const struct stat& input_status) {
    if (!find_output(output, outfile) || output_is_file(output, input_status)) return false;
    if (output.exists && S_ISREG(output.status.st_mode) && holds_pem(output.target)) return false;
    return open_output(output);
}

RunResult ended(RunOutcome outcome, int fd) {
    if (fd >= 0) ::close(fd);
    return RunResult{outcome, 0};
}

}  // namespace

RunResult convert_file(const char* infile, const char* outfile, float fill_fraction, PemInput& input, PasOutput& output,
                       CoordinateCache& cache) {
    Line line;
    struct stat first_status {};
    int in = open_input_file(infile, first_status);
    if (in < 0) return ended(RunOutcome::unable_to_open, -1);
    start_input(input, in);
    if (!read_pem_header(input, line)) {
        return ended(input.read_failed ? RunOutcome::unable_to_read : RunOutcome::wrong_version, in);
    }

    Extent extent;
    int64_t polygon_count = 0;
    gather_extent(input, line, extent, polygon_count);
    const bool wide = is_wide(extent);
    const uint64_t first_pass_bytes = input.bytes_read;
    if (input.read_failed) return ended(RunOutcome::unable_to_read, in);
    ::close(in);

    // The second pass must read the file the first one measured, as it was then.
    struct stat second_status {};
    in = open_input_file(infile, second_status);
    if (in < 0) return ended(RunOutcome::unable_to_open, -1);
    if (!unchanged_file(first_status, second_status)) return ended(RunOutcome::unable_to_read, in);
    start_input(input, in);
    read_pem_header(input, line);
    if (input.read_failed) return ended(RunOutcome::unable_to_read, in);

    OutputFile out;
    if (!open_pas_output(out, outfile, second_status)) return ended(RunOutcome::unable_to_open, in);
    start_output(output, out.fd);
    RunResult result;
    result.records_written = write_pas_file(input, output, cache, polygon_count, extent, wide, fill_fraction);
    const bool written = !output.write_failed && flush_output(output);
    // A failed read or write stops the pass early; only a whole pass can be compared with the first.
    bool changed = false;
    if (written && !input.read_failed) {
        struct stat last_status {};
        changed = input.bytes_read != first_pass_bytes || ::fstat(in, &last_status) != 0 ||
                  !unchanged_file(first_status, last_status);
    }
    ::close(in);
    if (input.read_failed || changed || !written) {
        abandon_output(out);
        result.outcome = input.read_failed || changed ? RunOutcome::unable_to_read : RunOutcome::unable_to_write;
        return result;
    }
    if (!finish_output(out)) result.outcome = RunOutcome::unable_to_write;
    return result;
}

const char* outcome_message(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::done:
            return DONE;
        case RunOutcome::unable_to_open:
            return UNABLE_TO_OPEN;
        case RunOutcome::wrong_version:
            return WRONG_VERSION;
        case RunOutcome::unable_to_read:
            return UNABLE_TO_READ;
        case RunOutcome::unable_to_write:
            return UNABLE_TO_WRITE;
    }
    return UNABLE_TO_OPEN;
}
