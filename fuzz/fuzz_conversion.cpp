// libFuzzer target: the whole conversion on an arbitrary input file and percent.
//
// The fuzzer's bytes are split so: the first byte n (0 to 255) gives the length of
// the percent text, the next n bytes (fewer if the data ends) are that text, and
// everything after them is the PEM file. Every run checks that the outcome is one of
// the program's own and that the PAS file is well formed, as pas_reference.cpp reads
// it: the four header lines, one record for each record the second pass wrote,
// indices in order, each pair count matching its pairs, every line ending CR LF and
// every number as quendril writes numbers. Each run then reads the file's second
// pass once more as if the file had changed under it after a regular first reading:
// told that its bytes are regular, whatever they hold, the pass must still read
// them all, within them.
#include <cstdint>
#include <string_view>

#include "front_end/fill_fraction.h"
#include "fuzz_support.h"
#include "pas_reference.h"

namespace {

void read_wrongly_known_regular(MemoryConversion& c, size_t size, float fraction) {
    PemInput& input = *c.input;
    Line line;
    check(lseek(c.in, 0, SEEK_SET) == 0, "rewind");
    start_input(input, c.in);
    if (!read_pem_header(input, line)) return;
    Extent extent;
    int64_t count = 0;
    gather_extent(input, line, extent, count);
    check(lseek(c.in, 0, SEEK_SET) == 0, "rewind");
    start_input(input, c.in);
    input.known_regular = true;
    read_pem_header(input, line);
    reset_file(c.out);
    start_output(*c.output, c.out);
    write_pas_file(input, *c.output, *c.cache, count, extent, is_wide(extent), fraction);
    check(flush_output(*c.output), "flush");
    check(input.bytes_read == size, "a reading known regular takes every byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryConversion conversion;
    static PasReading reading;
    const PercentAndPem split = split_percent(fuzz_bytes(data, size), false);
    const float fraction = read_fill_fraction(split.percent);
    const RunResult result = conversion.convert(split.pem, fraction);
    const std::string_view message = outcome_message(result.outcome);
    check(message == "Done.\n" || message == "QUENDRIL: Cannot convert this version of PEM", "console text");
    check(result.outcome == RunOutcome::done || result.outcome == RunOutcome::wrong_version, "unexpected failure");
    if (result.outcome != RunOutcome::done) return 0;
    // The PAS file is well formed, every number written as quendril writes numbers.
    read_pas_reference(conversion.pas(), reading);
    check(reading.accepted, "the PAS file is not well formed");
    check(reading.canonical, "a number with a leading zero or -0");
    check(reading.lf_alone_line == 0, "a line ending in LF alone");
    check(reading.records == result.records_written, "records written");
    read_wrongly_known_regular(conversion, split.pem.size(), fraction);
    return 0;
}
