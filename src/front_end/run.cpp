#include "front_end/run.h"

#include "convert/fill_placement.h"
#include "convert/pem_guard.h"
#include "front_end/console.h"
#include "system/stable_file.h"

namespace {

RunResult ended(RunOutcome outcome, int fd) {
    if (fd >= 0) close_handle(fd);
    return RunResult{outcome, 0};
}

}  // namespace

RunResult convert_file(const char* infile, const char* outfile, float fill_fraction, PemInput& input, PasOutput& output,
                       CoordinateCache& cache) {
    Line line;
    StableInput source;
    source.name = infile;
    InputFault fault = InputFault::none;
    int in = open_reading(source, fault);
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
    keep_first_reading(source, input.bytes_read, input.content);
    close_handle(in);

    // The second pass must read the file the first one measured, as it was then.
    in = open_reading(source, fault);
    if (in < 0) return ended(fault == InputFault::changed ? RunOutcome::unable_to_read : RunOutcome::unable_to_open, -1);
    start_input(input, in);
    read_pem_header(input, line);
    if (input.read_failed) return ended(RunOutcome::unable_to_read, in);

    // Never the input itself, nor another PEM file: those are left as they were.
    OutputFile out;
    if (open_checked_output(out, outfile, &source.identity, guard_protects, PEM_GUARD_LOOK) != OutputRefusal::none) {
        return ended(RunOutcome::unable_to_open, in);
    }
    start_output(output, out.handle);
    RunResult result;
    result.records_written = write_pas_file(input, output, cache, polygon_count, extent, wide, fill_fraction);
    const bool written = !output.write_failed && flush_output(output);
    // A failed read or write stops the pass early; only a whole pass can be compared with the first.
    const bool changed = written && !input.read_failed &&
                         (!reading_matches(source, input.bytes_read, input.content) || !still_unchanged(source, in));
    close_handle(in);
    if (input.read_failed || changed || !written) {
        abandon_output(out);
        result.outcome = input.read_failed || changed ? RunOutcome::unable_to_read : RunOutcome::unable_to_write;
        return result;
    }
    if (!commit_output(out)) result.outcome = RunOutcome::unable_to_write;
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
