// libFuzzer target: quendril-check on an arbitrary file and percent, beside the
// conversion of the same file. The check must not fail on any input, and the record
// counts it reports must be those of the conversion: the records the second pass
// writes and the count on the @TILE line.
//
// The fuzzer's bytes: the first byte n gives the length of the percent text (255:
// no percent), the next n bytes are that text, the rest is the PEM file.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "front_end/fill_fraction.h"
#include "fuzz_support.h"
#include "pas_reference.h"
#include "pem_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fds[3] = {make_file("a.pem"), make_file("b.pem"), make_file("c.pem")};
    static FILE* sink = std::fopen("/dev/null", "w");
    static auto buffers = std::make_unique<CheckBuffers>();
    static MemoryConversion conversion;
    static PasReading reading;

    const PercentAndPem split = split_percent(fuzz_bytes(data, size), true);
    const char* const percent = split.has_percent ? split.percent.c_str() : nullptr;
    for (int fd : fds) put_all(fd, split.pem);

    Report report;
    report.out = sink;
    report.file = "in.pem";
    CheckSummary summary;
    CheckFiles files{fds[0], fds[1], fds[2], {}};
    check(check_pem(files, percent, report, *buffers, summary), "check failed");
    print_summary(sink, "in.pem", percent, summary, report);

    const RunResult result = conversion.convert(split.pem, read_fill_fraction(split.percent));
    check((result.outcome == RunOutcome::done) == summary.converted, "converted or not");
    if (result.outcome == RunOutcome::done) {
        check(result.records_written == summary.records, "records written");
        read_pas_reference(conversion.pas(), reading);
        check(!reading.items.empty() && reading.items[0].kind == PasItem::tile_count, "the PAS header");
        check(reading.items[0].a == summary.tile_count, "@TILE count");
    }
    return 0;
}
