// libFuzzer target: the whole conversion on an arbitrary input file and percent.
//
// The fuzzer's bytes are split so: the first byte n (0 to 255) gives the length of
// the percent text, the next n bytes (fewer if the data ends) are that text, and
// everything after them is the PEM file. Every run checks that the outcome is one of
// the program's own and that the PAS file is well formed: printable ASCII, blanks and
// CR LF line ends only, the four header lines, one "@TILELINE " record for each
// record the second pass wrote, indices in order, each pair count matching its pairs.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "front_end/fill_fraction.h"
#include "front_end/run.h"
#include "fuzz_support.h"

namespace {

// Reads the PAS text in one pass, with the position kept in at.
struct PasCursor {
    std::string_view pas;
    size_t at = 0;
    // By hand: libFuzzer's memcmp hook would take more time than the conversion.
    bool next_is(std::string_view text) const {
        if (pas.size() - at < text.size()) return false;
        for (size_t i = 0; i < text.size(); ++i) {
            if (pas[at + i] != text[i]) return false;
        }
        return true;
    }
    void expect(std::string_view text, const char* what) {
        check(next_is(text), what);
        at += text.size();
    }
    // A signed decimal without leading zeros, no plus sign, a lone 0 for zero; its
    // value for the few numbers that are compared, at most 18 digits.
    int64_t number(const char* what) {
        const char* p = pas.data() + at;
        const char* const end = pas.data() + pas.size();
        const bool negative = p < end && *p == '-';
        p += negative ? 1 : 0;
        const char* const digits = p;
        int64_t value = 0;
        while (p < end && *p >= '0' && *p <= '9' && p - digits < 18) value = value * 10 + (*p++ - '0');
        check(p > digits && (*digits != '0' || p == digits + 1) && !(negative && value == 0), what);
        at = static_cast<size_t>(p - pas.data());
        return negative ? -value : value;
    }
};

// The PAS file is well formed: printable ASCII, blanks and CR LF line ends only, the
// four header lines, then records_written records with indices in order, each pair
// count matching its pairs, its lines continued by " \".
void check_pas(std::string_view pas, int64_t records_written) {
    PasCursor c{pas};
    c.expect("@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE ", "header");
    c.number("tile count");
    c.expect("\r\n", "tile count's line end");
    int64_t index = 0;
    while (c.at < pas.size()) {
        c.expect("@TILELINE ", "record head");
        check(c.number("tile index") == index, "tile index");
        c.expect(" ", "blank after the index");
        const int64_t pair_count = c.number("pair count");
        c.expect(" ", "blank after the pair count");
        int64_t pairs = 0;
        for (;;) {
            c.number("x");
            c.expect(" ", "blank within a pair");
            c.number("y");
            ++pairs;
            if (c.next_is("\r\n")) break;
            c.expect(" ", "blank after a pair");
            if (c.next_is("\\\r\n")) c.at += 3;
        }
        c.at += 2;
        // A count of 0 or less still closes with one pair.
        check(pairs == (pair_count >= 1 ? pair_count : 1), "pair count");
        ++index;
    }
    check(index == records_written, "records written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int in = make_file("in.pem");
    static const int out = make_file("out.pas");
    static auto input = std::make_unique<PemInput>();
    static auto output = std::make_unique<PasOutput>();
    static auto cache = std::make_unique<CoordinateCache>();  // kept from run to run, as a caller may
    static const std::string in_path = "/proc/self/fd/" + std::to_string(in);
    static const std::string out_path = "/proc/self/fd/" + std::to_string(out);

    const size_t percent_length = size > 0 ? std::min<size_t>(data[0], size - 1) : 0;
    const std::string percent(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), percent_length);
    const size_t pem_start = size > 0 ? 1 + percent_length : 0;
    check(ftruncate(in, 0) == 0 && lseek(in, 0, SEEK_SET) == 0, "reset input");
    check(write(in, data + pem_start, size - pem_start) == static_cast<ssize_t>(size - pem_start), "write input");
    check(ftruncate(out, 0) == 0, "reset output");

    const RunResult result =
        convert_file(in_path.c_str(), out_path.c_str(), read_fill_fraction(percent), *input, *output, *cache);
    const std::string_view message = outcome_message(result.outcome);
    check(message == "Done.\n" || message == "QUENDRIL: Cannot convert this version of PEM", "console text");
    if (result.outcome == RunOutcome::done) check_pas(read_all(out), result.records_written);
    check(result.outcome == RunOutcome::done || result.outcome == RunOutcome::wrong_version, "unexpected failure");
    return 0;
}
