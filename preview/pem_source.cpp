/*
 * Turns a PEM file into PAS text on a thread of its own and hands the text to the caller through a
 * pipe. start_pem_conversion makes the pipe and starts convert_into, which measures the input and
 * then writes the second pass into the pipe. When asked for lines, the thread also puts them into
 * a ring that next_record_line empties. The ring, its counters and its flags are shared under
 * lines_lock, and lines_changed wakes both sides. A conversion must be ended by end_pem_conversion
 * before the next one starts on the same source.
 */
#include "pem_source.h"

#include <cerrno>
#include <cstring>

#include "record_lines.h"
#include "system/system.h"

namespace {

// Hands a record's line to the scanner's side, waiting while the ring is full.
struct TellLine {
    PemSource* source;
    void operator()(int64_t line) const {
        std::unique_lock<std::mutex> hold(source->lines_lock);
        // Both counters grow through a conversion and the remainder picks the slot: 5 told and 3
        // taken mean 2 lines waiting.
        source->lines_changed.wait(hold, [this] {
            return source->lines_unwanted || source->lines_told - source->lines_taken < RECORD_LINES_HELD;
        });
        if (source->lines_unwanted) return;
        source->lines[source->lines_told++ % RECORD_LINES_HELD] = line;
        source->lines_changed.notify_all();
    }
};

template <typename Observer>
RunOutcome second_pass(PemSource& source, int out, const MeasuredInput& measured, const Observer& observer) {
    RunOutcome outcome = RunOutcome::done;
    const int in = open_second_pass(source.pem, measured, source.input, outcome, observer);
    if (in < 0) return outcome;
    start_output(source.output, out);
    int64_t records = 0;
    return write_second_pass(source.pem, in, source.input, source.output, source.cache, measured,
                             source.fill_fraction, records, observer);
}

// One conversion into out, which it closes, so that the reader sees the end.
void convert_into(PemSource& source, int out, bool with_lines) {
    // A reader that stops early closes its end: the writes then fail, and the
    // conversion ends, instead of a broken pipe ending the program.
    block_ending_signals();
    MeasuredInput measured;
    source.outcome = measure_input(source.pem, source.input, measured);
    if (source.outcome == RunOutcome::done) {
        if (with_lines) {
            TellLine tell{&source};
            int64_t lines_ended = 0;
            int64_t latest_start = 1;
            source.outcome = second_pass(source, out, measured, RecordLines<TellLine>{&tell, &lines_ended, &latest_start});
        } else {
            source.outcome = second_pass(source, out, measured, NoObserver{});
        }
    }
    {
        // Set after a failed measurement too: next_record_line would otherwise wait for ever.
        const std::lock_guard<std::mutex> hold(source.lines_lock);
        source.lines_ended = true;
        source.lines_changed.notify_all();
    }
    close_handle(out);
}

}  // namespace

int start_pem_conversion(PemSource& source, bool with_lines, const char*& reason) {
    int ends[2];
    if (!make_pipe(ends)) {
        reason = std::strerror(errno);
        return -1;
    }
    source.outcome = RunOutcome::done;
    // The ring is reset before the thread exists, so no lock is needed here.
    source.lines_told = source.lines_taken = 0;
    source.lines_ended = source.lines_unwanted = false;
    source.conversion = std::thread(convert_into, std::ref(source), ends[1], with_lines);
    return ends[0];
}

int64_t next_record_line(PemSource& source) {
    std::unique_lock<std::mutex> hold(source.lines_lock);
    source.lines_changed.wait(hold, [&source] { return source.lines_ended || source.lines_taken < source.lines_told; });
    // Lines still in the ring are handed out after the conversion has ended; 0 comes once it is
    // empty.
    if (source.lines_taken == source.lines_told) return 0;
    const int64_t line = source.lines[source.lines_taken++ % RECORD_LINES_HELD];
    source.lines_changed.notify_all();
    return line;
}

const char* end_pem_conversion(PemSource& source, int handle) {
    // The order matters: closing the read end frees a conversion stuck on a full pipe, and
    // lines_unwanted frees one stuck on a full ring. Joining before either could wait for ever.
    close_handle(handle);
    {
        const std::lock_guard<std::mutex> hold(source.lines_lock);
        source.lines_unwanted = true;
        source.lines_changed.notify_all();
    }
    if (source.conversion.joinable()) source.conversion.join();
    // The join makes the thread's last write to outcome visible here without a lock.
    switch (source.outcome) {
        case RunOutcome::done:
            return nullptr;
        case RunOutcome::wrong_version:
            return "Cannot convert this version of PEM";
        case RunOutcome::unable_to_open:
            return "Unable to open file";
        case RunOutcome::unable_to_read:
            return "Unable to read file: it changed while it was drawn, or a read failed";
        case RunOutcome::unable_to_write:
            return nullptr;  // the reading stopped first: its own reason is told
    }
    return nullptr;
}
