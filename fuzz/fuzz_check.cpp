// libFuzzer target: quendril-check on an arbitrary file and percent, beside the
// conversion of the same file. The check must not fail on any input, and the record
// counts it reports must be those of the conversion: the records the second pass
// writes and the count on the @TILE line.
//
// The fuzzer's bytes: the first byte n gives the length of the percent text (255:
// no percent), the next n bytes are that text, the rest is the PEM file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "front_end/fill_fraction.h"
#include "front_end/run.h"
#include "fuzz_support.h"
#include "pem_check.h"

namespace {

void put_all(int fd, const uint8_t* bytes, size_t size) {
    check(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0, "reset");
    check(write(fd, bytes, size) == static_cast<ssize_t>(size), "write");
    check(lseek(fd, 0, SEEK_SET) == 0, "rewind");
}

// The number on the PAS file's @TILE line.
int64_t tile_count(int fd) {
    char head[64] = {};
    check(pread(fd, head, sizeof head - 1, 0) > 0, "read the PAS header");
    const char* count = std::strstr(head, "@TILE ");
    check(count != nullptr, "@TILE line");
    return std::strtoll(count + 6, nullptr, 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fds[3] = {make_file("a.pem"), make_file("b.pem"), make_file("c.pem")};
    static const int out = make_file("out.pas");
    static FILE* sink = std::fopen("/dev/null", "w");
    static auto buffers = std::make_unique<CheckBuffers>();
    static auto input = std::make_unique<PemInput>();
    static auto output = std::make_unique<PasOutput>();
    static auto cache = std::make_unique<CoordinateCache>();
    static const std::string in_path = "/proc/self/fd/" + std::to_string(fds[0]);
    static const std::string out_path = "/proc/self/fd/" + std::to_string(out);

    const size_t n = size > 0 ? data[0] : 0;
    const bool has_percent = size > 0 && n != 255;
    const size_t percent_length = has_percent ? std::min(n, size - 1) : 0;
    const std::string percent(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), percent_length);
    const size_t pem_start = size > 0 ? 1 + percent_length : 0;
    for (int fd : fds) put_all(fd, data + pem_start, size - pem_start);

    Report report;
    report.out = sink;
    report.file = "in.pem";
    CheckSummary summary;
    const CheckFiles files{fds[0], fds[1], fds[2]};
    check(check_pem(files, has_percent ? percent.c_str() : nullptr, report, *buffers, summary), "check failed");
    print_summary(sink, "in.pem", has_percent ? percent.c_str() : nullptr, summary, report);

    check(ftruncate(out, 0) == 0, "reset output");
    const RunResult result =
        convert_file(in_path.c_str(), out_path.c_str(), read_fill_fraction(percent), *input, *output, *cache);
    check((result.outcome == RunOutcome::done) == summary.converted, "converted or not");
    if (result.outcome == RunOutcome::done) {
        check(result.records_written == summary.records, "records written");
        check(tile_count(out) == summary.tile_count, "@TILE count");
    }
    return 0;
}
