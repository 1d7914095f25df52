// One conversion run after the argument rule: the opening and closing of both
// files, the two passes in their order, and the outcome. The run says nothing on
// the console; main turns the outcome into its message and exit status.
#pragma once

#include "convert/pas_writer.h"
#include "convert/pem_reader.h"
#include "system/stable_file.h"

enum class RunOutcome {
    done,
    unable_to_open,  // either file, or an output that is the input itself or a PEM file
    wrong_version,
    unable_to_read,  // a failed read, or an input that changed between the passes
    unable_to_write,
};

struct RunResult {
    RunOutcome outcome = RunOutcome::done;
    int64_t records_written = 0;  // tile-line records the second pass wrote
};

// Converts infile into outfile. The stream buffers and the coordinate cache are the
// caller's, so that the run itself allocates nothing and runs after it reuse them.
// outfile is opened only after the first pass, and never when it is infile itself or
// another PEM file. A regular outfile is replaced whole, only when the run is done;
// a run that fails leaves the earlier file as it was. The second pass must find
// infile as the first one left it (the same file, size, time and bytes), else the
// run ends unable_to_read.
RunResult convert_file(const char* infile, const char* outfile, float fill_fraction, PemInput& input, PasOutput& output,
                       CoordinateCache& cache);

// The passes of convert_file, for a program that takes the PAS file another way
// (quendril-preview draws a PEM file through them, as often as it reads it):

// What the first pass measured.
struct MeasuredInput {
    Extent extent;
    int64_t polygon_count = 0;
    bool wide = false;
    bool regular = false;  // the reading held no NUL, Ctrl-Z or lone CR (read_regular)
};

// The first pass over source (opened by its name, and closed again): its header and
// the records' boxes. The first reading of source is kept; a later one must take
// the same bytes, else unable_to_read.
RunOutcome measure_input(StableInput& source, PemInput& input, MeasuredInput& measured);

// Opens source again, unchanged, for the second pass, with input standing behind its
// header, each header line told to observer: the handle, or -1 with outcome set. A
// regular first reading is not scanned for a second time: write_second_pass compares
// the two readings.
template <typename Observer = NoObserver>
int open_second_pass(StableInput& source, const MeasuredInput& measured, PemInput& input, RunOutcome& outcome,
                     const Observer& observer = Observer{}) {
    // The second pass must read the file the first one measured, as it was then.
    InputFault fault = InputFault::none;
    const int in = open_reading(source, fault);
    if (in < 0) {
        outcome = fault == InputFault::changed ? RunOutcome::unable_to_read : RunOutcome::unable_to_open;
        return -1;
    }
    Line line;
    start_input(input, in);
    input.known_regular = measured.regular;
    read_pem_header(input, line, [](int, const Line&) {}, observer);
    if (input.read_failed) {
        close_handle(in);
        outcome = RunOutcome::unable_to_read;
        return -1;
    }
    outcome = RunOutcome::done;
    return in;
}

// The second pass from in (then closed) into output, started on its handle and
// flushed, its reading told to observer; done only when it read what the first pass
// read from the unchanged file.
template <typename Observer = NoObserver>
RunOutcome write_second_pass(const StableInput& source, int in, PemInput& input, PasOutput& output,
                             CoordinateCache& cache, const MeasuredInput& measured, float fill_fraction,
                             int64_t& records_written, const Observer& observer = Observer{}) {
    records_written = write_pas_file(input, output, cache, measured.polygon_count, measured.extent, measured.wide,
                                     fill_fraction, observer);
    const bool written = !output.write_failed && flush_output(output);
    // A failed read or write stops the pass early; only a whole pass can be compared with the first.
    const bool changed = written && !input.read_failed &&
                         (!reading_matches(source, input.bytes_read, input.content) || !still_unchanged(source, in));
    close_handle(in);
    if (input.read_failed || changed) return RunOutcome::unable_to_read;
    return written ? RunOutcome::done : RunOutcome::unable_to_write;
}

// The console text of an outcome.
const char* outcome_message(RunOutcome outcome);
