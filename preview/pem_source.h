// A PEM file drawn directly: each reading that the preview makes is one conversion of
// the file by quendril's own passes, run on a thread of its own, its PAS text written
// into a pipe that the preview's scanner reads as it reads a PAS file. No PAS file is
// kept, on disk or in memory: the pipe holds a block at a time. The file rules prove
// every conversion's readings to be of the file that the first one read, unchanged.
// Where the records' lines are asked for, the conversion's second pass tells them
// (record_lines.h), in order, through a ring of fixed size beside the pipe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "front_end/run.h"

// More records than the output's block, the pipe and the scanner's block can hold
// between the conversion and the scanner.
inline constexpr int64_t RECORD_LINES_HELD = 65536;

struct PemSource {
    StableInput pem;  // the PEM file, as its first reading found it
    float fill_fraction = 0;
    std::thread conversion;
    RunOutcome outcome = RunOutcome::done;  // of the latest conversion, once it has ended
    PemInput input;
    PasOutput output;
    CoordinateCache cache;
    // The records' lines of the conversion under way, when asked for.
    std::mutex lines_lock;
    std::condition_variable lines_changed;
    int64_t lines[RECORD_LINES_HELD] = {};
    int64_t lines_told = 0;
    int64_t lines_taken = 0;
    bool lines_ended = false;  // the conversion tells no more
    bool lines_unwanted = false;  // the reading has ended: nothing more is taken
};

// Starts a conversion of source.pem, telling each record's line where with_lines;
// the handle from which its PAS text is read, or -1 with reason set when no pipe can
// be made.
int start_pem_conversion(PemSource& source, bool with_lines, const char*& reason);

// The line that the next record of the conversion under way begins on in the PEM
// file, waiting for the conversion to tell it; 0 when it tells no more.
int64_t next_record_line(PemSource& source);

// Ends a reading begun by start_pem_conversion: closes handle, lets the conversion
// finish and waits for it. Null when it converted the file whole, else the reason,
// in the words of quendril's own messages where it has one.
const char* end_pem_conversion(PemSource& source, int handle);
