// A PEM file drawn directly: each reading that the preview makes is one conversion of
// the file by quendril's own passes, run on a thread of its own, its PAS text written
// into a pipe that the preview's scanner reads as it reads a PAS file. No PAS file is
// kept, on disk or in memory: the pipe holds a block at a time. The file rules prove
// every conversion's readings to be of the file that the first one read, unchanged.
#pragma once

#include <cstdint>
#include <thread>

#include "front_end/run.h"

struct PemSource {
    StableInput pem;  // the PEM file, as its first reading found it
    float fill_fraction = 0;
    std::thread conversion;
    RunOutcome outcome = RunOutcome::done;  // of the latest conversion, once it has ended
    PemInput input;
    PasOutput output;
    CoordinateCache cache;
};

// Starts a conversion of source.pem; the handle from which its PAS text is read, or -1
// with reason set when no pipe can be made.
int start_pem_conversion(PemSource& source, const char*& reason);

// Ends a reading begun by start_pem_conversion: closes handle, lets the conversion
// finish and waits for it. Null when it converted the file whole, else the reason,
// in the words of quendril's own messages where it has one.
const char* end_pem_conversion(PemSource& source, int handle);
