/*
 * Measures the whole input before the output is opened, then reads it again to write the records.
 * StableInput carries the first reading on to the comparison that ends the second pass, and
 * MeasuredInput carries the extent and count the writing needs. Once opened, the output is either
 * abandoned or committed.
 */
#include "front_end/run.h"

#include "convert/fill_placement.h"
#include "convert/pem_guard.h"
#include "front_end/console.h"
#include "system/stable_file.h"

RunOutcome measure_input(StableInput& source, PemInput& input, MeasuredInput& measured) {
    Line line;
    InputFault fault = InputFault::none;
    const int in = open_reading(source, fault);
    if (in < 0) return fault == InputFault::changed ? RunOutcome::unable_to_read : RunOutcome::unable_to_open;
    start_input(input, in);
    // read_failed tells a header lost to a read error from one that was read but not accepted.
    if (!read_pem_header(input, line)) {
        close_handle(in);
        return input.read_failed ? RunOutcome::unable_to_read : RunOutcome::wrong_version;
    }
    // Cleared only now, so a failed open or header leaves the caller's earlier measurements alone.
    measured = MeasuredInput{};
    gather_extent(input, line, measured.extent, measured.polygon_count);
    measured.wide = is_wide(measured.extent);
    measured.regular = read_regular(input);
    close_handle(in);
    // Checked before the reading is kept, so that a partial one never becomes the reference for
    // later readings.
    if (input.read_failed) return RunOutcome::unable_to_read;
    if (!source.measured) {
        keep_first_reading(source, input.bytes_read, input.content);
    } else if (!reading_matches(source, input.bytes_read, input.content)) {
        return RunOutcome::unable_to_read;
    }
    return RunOutcome::done;
}

RunResult convert_file(const char* infile, const char* outfile, float fill_fraction, PemInput& input, PasOutput& output,
                       CoordinateCache& cache) {
    StableInput source;
    source.name = infile;
    MeasuredInput measured;
    RunResult result;
    result.outcome = measure_input(source, input, measured);
    if (result.outcome != RunOutcome::done) return result;
    const int in = open_second_pass(source, measured, input, result.outcome);
    if (in < 0) return result;

    // Never the input itself, nor another PEM file: those are left as they were.
    OutputFile out;
    if (open_checked_output(out, outfile, &source.identity, guard_protects, PEM_GUARD_LOOK) != OutputRefusal::none) {
        close_handle(in);
        return RunResult{RunOutcome::unable_to_open, 0};
    }
    start_output(output, out.handle);
    // write_second_pass closes in whatever its outcome, so neither path below does.
    result.outcome =
        write_second_pass(source, in, input, output, cache, measured, fill_fraction, result.records_written);
    if (result.outcome != RunOutcome::done) {
        abandon_output(out);
        return result;
    }
    // records_written keeps its count when the commit fails, so only the outcome tells whether the
    // output stands.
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
    // Reached only by a value outside the enumeration; without a default label, a compiler can
    // warn of an outcome that has no text.
    return UNABLE_TO_OPEN;
}
