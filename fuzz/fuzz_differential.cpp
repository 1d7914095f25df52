// libFuzzer target: the engine's whole conversion against the plain reference of
// reference_conversion.cpp, byte for byte on the PAS file and on the outcome.
//
// The fuzzer's bytes: the first byte is the mode, the second n gives the length of
// the percent text, the next n bytes are that text, the rest is the PEM file. Mode
// bit 0 moves the PEM body (what follows the fifth line feed) to just before the
// 64 KiB input block boundary, behind filler lines that are no records, so that the
// body's lines cross it; bit 1 puts filler records first, so that the body's output
// crosses the 64 KiB output block. The other six bits shift both by up to 2 KiB.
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
#include "reference_conversion.h"

namespace {

constexpr size_t BLOCK = 64 * 1024;

// Where the body starts: just behind the fifth line feed, or npos.
size_t body_start(const std::string& pem) {
    size_t at = 0;
    for (int i = 0; i < 5; ++i) {
        at = pem.find('\n', at);
        if (at == std::string::npos) return at;
        ++at;
    }
    return at;
}

// Lines that no pass takes for records, count bytes in all.
std::string filler_lines(size_t count) {
    std::string filler;
    while (filler.size() < count) {
        const size_t length = std::min<size_t>(count - filler.size(), 1000);
        filler.append(length - 1, 'x').append(1, '\n');
    }
    return filler;
}

// Records of points at the origin, at least count bytes of output in all.
std::string filler_records(size_t count) {
    std::string records;
    std::string line = "@POLY 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 200";
    for (int i = 0; i < 200; ++i) line += " 0 0";
    line += '\n';
    for (size_t made = 0; made < count; made += 200 * 8) records += line;
    return records;
}

std::string arrange(std::string pem, uint8_t mode) {
    const size_t at = body_start(pem);
    if (at == std::string::npos || (mode & 3) == 0) return pem;
    const size_t shift = static_cast<size_t>(mode >> 2) * 33;
    std::string inserted;
    if ((mode & 2) != 0) inserted += filler_records(BLOCK - shift);
    if ((mode & 1) != 0) {
        const size_t before = at + inserted.size();
        size_t body = BLOCK - shift;
        while (body < before + 2) body += BLOCK;
        inserted += filler_lines(body - before);
    }
    pem.insert(at, inserted);
    return pem;
}

void put_all(int fd, std::string_view bytes) {
    check(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0, "reset");
    check(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int in = make_file("in.pem");
    static const int out = make_file("out.pas");
    static auto input = std::make_unique<PemInput>();
    static auto output = std::make_unique<PasOutput>();
    static auto cache = std::make_unique<CoordinateCache>();
    static const std::string in_path = "/proc/self/fd/" + std::to_string(in);
    static const std::string out_path = "/proc/self/fd/" + std::to_string(out);

    const uint8_t mode = size > 0 ? data[0] : 0;
    const std::string_view rest = size > 0 ? std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1) : "";
    const size_t percent_length = rest.empty() ? 0 : std::min<size_t>(static_cast<uint8_t>(rest[0]), rest.size() - 1);
    const std::string percent(rest.substr(rest.empty() ? 0 : 1, percent_length));
    const std::string pem = arrange(std::string(rest.substr(rest.empty() ? 0 : 1 + percent_length)), mode);
    put_all(in, pem);
    check(ftruncate(out, 0) == 0, "reset output");

    const float fraction = read_fill_fraction(percent);
    const RunResult result = convert_file(in_path.c_str(), out_path.c_str(), fraction, *input, *output, *cache);
    const ReferenceResult expected = reference_convert(pem, fraction);
    if (!expected.version_accepted) {
        check(result.outcome == RunOutcome::wrong_version, "outcome differs: the reference refuses the version");
        return 0;
    }
    check(result.outcome == RunOutcome::done, "outcome differs: the reference converts");
    check(read_all(out) == expected.pas, "PAS bytes differ");
    return 0;
}
