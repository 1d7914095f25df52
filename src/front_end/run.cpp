#include "front_end/run.h"

#include "convert/fill_placement.h"
#include "front_end/console.h"
#include "system/file_rules.h"
#include "system/output_file.h"

namespace {

// Finds and opens outfile for the second pass; false when it cannot be, or when it
// is the input itself or another PEM file, which are then left as they were.
bool open_pas_output(OutputFile& output, const char* outfile, const FileIdentity& input_identity) {
    if (!find_output(output, outfile) || output_is_file(output, input_identity)) return false;
    if (output_holds_pem(output)) return false;
    return open_output(output);
}

RunResult ended(RunOutcome outcome, int fd) {
    if (fd >= 0) close_handle(fd);
    return RunResult{outcome, 0};
}

}  // namespace

RunResult convert_file(const char* infile, const char* outfile, float fill_fraction, PemInput& input, PasOutput& output,
                       CoordinateCache& cache) {
    Line line;
    FileIdentity first_status;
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
    const ContentHash first_pass_content = input.content;
    if (input.read_failed) return ended(RunOutcome::unable_to_read, in);
    close_handle(in);

    // The second pass must read the file the first one measured, as it was then.
    FileIdentity second_status;
    in = open_input_file(infile, second_status);
    if (in < 0) return ended(RunOutcome::unable_to_open, -1);
    if (!unchanged_file(first_status, second_status)) return ended(RunOutcome::unable_to_read, in);
    start_input(input, in);
    read_pem_header(input, line);
    if (input.read_failed) return ended(RunOutcome::unable_to_read, in);

    OutputFile out;
    if (!open_pas_output(out, outfile, second_status)) return ended(RunOutcome::unable_to_open, in);
    start_output(output, out.handle);
    RunResult result;
    result.records_written = write_pas_file(input, output, cache, polygon_count, extent, wide, fill_fraction);
    const bool written = !output.write_failed && flush_output(output);
    // A failed read or write stops the pass early; only a whole pass can be compared with the first.
    bool changed = false;
    if (written && !input.read_failed) {
        FileIdentity last_status;
        changed = input.bytes_read != first_pass_bytes || !same_content(input.content, first_pass_content) ||
                  !identity_of(in, last_status) ||
                  !unchanged_file(first_status, last_status);
    }
    close_handle(in);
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
