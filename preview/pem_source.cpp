#include "pem_source.h"

#include <cerrno>
#include <cstring>

#include "system/system.h"

namespace {

// One conversion into out, which it closes, so that the reader sees the end.
void convert_into(PemSource& source, int out) {
    // A reader that stops early closes its end: the writes then fail, and the
    // conversion ends, instead of a broken pipe ending the program.
    block_ending_signals();
    MeasuredInput measured;
    source.outcome = measure_input(source.pem, source.input, measured);
    if (source.outcome == RunOutcome::done) {
        const int in = open_second_pass(source.pem, source.input, source.outcome);
        if (in >= 0) {
            start_output(source.output, out);
            int64_t records = 0;
            source.outcome = write_second_pass(source.pem, in, source.input, source.output, source.cache, measured,
                                               source.fill_fraction, records);
        }
    }
    close_handle(out);
}

}  // namespace

int start_pem_conversion(PemSource& source, const char*& reason) {
    int ends[2];
    if (!make_pipe(ends)) {
        reason = std::strerror(errno);
        return -1;
    }
    source.outcome = RunOutcome::done;
    source.conversion = std::thread(convert_into, std::ref(source), ends[1]);
    return ends[0];
}

const char* end_pem_conversion(PemSource& source, int handle) {
    close_handle(handle);
    if (source.conversion.joinable()) source.conversion.join();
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
