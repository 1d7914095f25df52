#include "front_end/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/fill_placement.h"
#include "front_end/console.h"

namespace {

// Opens name for reading; -1 unless it is a regular file, since only a regular file
// reads the same twice. Does not wait on a FIFO without a writer.
int open_input(const char* name) {
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Opens name for writing, created or emptied; -1 if that fails or if it is the same
// file as the open input, which is then left as it was.
int open_output(const char* name, int input_fd) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat output_status {};
    struct stat input_status {};
    const bool known = ::fstat(fd, &output_status) == 0 && ::fstat(input_fd, &input_status) == 0;
    const bool same =
        known && output_status.st_dev == input_status.st_dev && output_status.st_ino == input_status.st_ino;
    if (!known || same || (S_ISREG(output_status.st_mode) && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

RunResult ended(RunOutcome outcome, int fd) {
    if (fd >= 0) ::close(fd);
    return RunResult{outcome, 0};
}

}  // namespace

RunResult convert_file(const char* infile, const char* outfile, float fill_fraction, PemInput& input, PasOutput& output,
                       CoordinateCache& cache) {
    Line line;
    int in = open_input(infile);
    if (in < 0) return ended(RunOutcome::unable_to_open, -1);
    start_input(input, in);
    if (!read_pem_header(input, line)) {
        return ended(input.read_failed ? RunOutcome::unable_to_read : RunOutcome::wrong_version, in);
    }

    Extent extent;
    int64_t polygon_count = 0;
    gather_extent(input, line, extent, polygon_count);
    const bool wide = is_wide(extent);
    if (input.read_failed) return ended(RunOutcome::unable_to_read, in);
    ::close(in);

    in = open_input(infile);
    if (in < 0) return ended(RunOutcome::unable_to_open, -1);
    start_input(input, in);
    read_pem_header(input, line);
    if (input.read_failed) return ended(RunOutcome::unable_to_read, in);

    const int out = open_output(outfile, in);
    if (out < 0) return ended(RunOutcome::unable_to_open, in);
    start_output(output, out);
    RunResult result;
    result.records_written = write_pas_file(input, output, cache, polygon_count, extent, wide, fill_fraction);
    ::close(in);
    const bool written = flush_output(output);
    const bool closed = ::close(out) == 0;
    if (input.read_failed) {
        result.outcome = RunOutcome::unable_to_read;
    } else if (!written || !closed) {
        result.outcome = RunOutcome::unable_to_write;
    }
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
