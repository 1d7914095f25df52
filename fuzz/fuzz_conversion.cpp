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

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        write(2, what, std::strlen(what));
        write(2, "\n", 1);
        std::abort();
    }
}

int make_file(const char* name) {
    const int fd = memfd_create(name, 0);
    check(fd >= 0, "memfd_create");
    return fd;
}

std::string read_all(int fd) {
    std::string bytes;
    lseek(fd, 0, SEEK_SET);
    char block[65536];
    for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<size_t>(n));
    return bytes;
}

// A signed decimal without leading zeros, no plus sign, a lone 0 for zero.
bool is_number(std::string_view text) {
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    if (text.empty() || (text[0] == '0' && text.size() > 1)) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

void check_pas(const std::string& pas, int64_t records_written) {
    for (size_t i = 0; i < pas.size(); ++i) {
        const auto c = static_cast<unsigned char>(pas[i]);
        if (c == '\r') {
            check(i + 1 < pas.size() && pas[i + 1] == '\n', "CR without LF");
        } else if (c == '\n') {
            check(i > 0 && pas[i - 1] == '\r', "LF without CR");
        } else {
            check(c >= 0x20 && c <= 0x7E, "byte outside printable ASCII");
        }
    }
    check(pas.size() >= 2 && pas.compare(pas.size() - 2, 2, "\r\n") == 0, "last line unended");
    const std::string_view head = "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE ";
    check(pas.compare(0, head.size(), head) == 0, "header");
    size_t at = head.size();
    size_t end = pas.find("\r\n", at);
    check(end != std::string::npos && is_number(std::string_view(pas).substr(at, end - at)), "tile count");
    at = end + 2;

    int64_t index = 0;
    while (at < pas.size()) {
        check(pas.compare(at, 10, "@TILELINE ") == 0, "record head");
        at += 10;
        // The record's numbers up to its closing pair: lines ending " \" go on.
        std::string joined;
        for (;;) {
            end = pas.find("\r\n", at);
            std::string_view line = std::string_view(pas).substr(at, end - at);
            at = end + 2;
            const bool continued = line.size() >= 2 && line.substr(line.size() - 2) == " \\";
            if (continued) line.remove_suffix(2);
            joined.append(line).append(continued ? " " : "");
            if (!continued) break;
        }
        const std::string_view numbers = joined;
        int64_t count = 0;
        int64_t pairs_expected = -1;
        int64_t field = 0;
        for (size_t start = 0; start <= numbers.size(); ++field) {
            size_t blank = numbers.find(' ', start);
            if (blank == std::string_view::npos) blank = numbers.size();
            const std::string_view n = numbers.substr(start, blank - start);
            check(is_number(n), "number in record");
            if (field == 0) check(std::stoll(std::string(n)) == index, "tile index");
            if (field == 1) pairs_expected = std::stoll(std::string(n));
            if (field >= 2) ++count;
            start = blank + 1;
        }
        check(count % 2 == 0, "odd count of coordinates");
        // A count of 0 or less still closes with one pair.
        check(count / 2 == (pairs_expected >= 1 ? pairs_expected : 1), "pair count");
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
