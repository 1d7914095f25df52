// libFuzzer target: the engine's whole conversion against the plain reference of
// reference_conversion.cpp, byte for byte on the PAS file and on the outcome.
//
// The fuzzer's bytes: the first byte is the mode, the second n gives the length of
// the percent text, the next n bytes are that text, the rest is the PEM file. Mode
// bit 0 moves the PEM body (what follows the fifth line feed) to just before the
// 64 KiB input block boundary, behind filler lines that are no records, so that the
// body's lines cross it; bit 1 puts filler records first, so that the body's output
// crosses the 64 KiB output block. Bit 7 makes the body regular: records built from
// its bytes, every field an optional minus and one to seven digits, single blanks,
// continuation lines behind points, LF or CR LF line ends, so that the reader's fast
// paths take it and meet its slow ones only at the block's edges. The other five
// bits shift both by up to 1 KiB.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "front_end/fill_fraction.h"
#include "fuzz_support.h"
#include "reference_conversion.h"

namespace {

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

// A regular body made from bytes, each byte one decision.
std::string regular_body(std::string_view bytes) {
    size_t i = 0;
    const auto next = [&]() -> unsigned { return i < bytes.size() ? static_cast<unsigned char>(bytes[i++]) : 0U; };
    const auto number = [&](std::string& out) {
        const unsigned b = next();
        if ((b & 0x80) != 0) out += '-';
        // Mostly at most four digits, as coordinates are; up to seven.
        const unsigned digits = 1 + ((b & 0x40) != 0 ? b % 7 : b % 4);
        for (unsigned d = 0; d < digits; ++d) out += static_cast<char>('0' + next() % 10);
    };
    std::string out;
    while (i < bytes.size()) {
        const unsigned points = next() % 48;
        const bool crlf = (next() & 1) != 0;
        const std::string line_end = crlf ? "\r\n" : "\n";
        out += "@POLY";
        for (int field = 1; field < 27; ++field) {
            out += ' ';
            number(out);
        }
        out += ' ' + std::to_string(points);
        for (unsigned c = 0; c < 2 * points; ++c) {
            out += ' ';
            number(out);
            // Now and then the record goes on on the next line, behind an x or a y.
            if (next() % 12 == 0) out += "\\" + line_end;
        }
        out += line_end;
    }
    return out;
}

std::string arrange(std::string pem, uint8_t mode) {
    // The body: what follows the fifth line feed.
    const size_t at = behind_lines(pem, HEADER_LINES, "\n");
    if (at == std::string::npos) return pem;
    if ((mode & 0x80) != 0) pem = pem.substr(0, at) + regular_body(std::string_view(pem).substr(at));
    if ((mode & 3) == 0) return pem;
    const size_t shift = static_cast<size_t>((mode >> 2) & 0x1F) * 33;
    std::string inserted;
    if ((mode & 2) != 0) inserted += filler_records(OUTPUT_BLOCK - shift);
    if ((mode & 1) != 0) {
        const size_t before = at + inserted.size();
        size_t body = INPUT_BLOCK - shift;
        while (body < before + 2) body += INPUT_BLOCK;
        inserted += filler_lines(body - before);
    }
    pem.insert(at, inserted);
    return pem;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryConversion conversion;
    std::string_view bytes = fuzz_bytes(data, size);
    const uint8_t mode = take_first(bytes);
    const PercentAndPem split = split_percent(bytes, false);
    const std::string pem = arrange(std::string(split.pem), mode);
    const float fraction = read_fill_fraction(split.percent);
    const RunResult result = conversion.convert(pem, fraction);
    const ReferenceResult expected = reference_convert(pem, fraction);
    if (!expected.version_accepted) {
        check(result.outcome == RunOutcome::wrong_version, "outcome differs: the reference refuses the version");
        return 0;
    }
    check(result.outcome == RunOutcome::done, "outcome differs: the reference converts");
    check(conversion.pas() == expected.pas, "PAS bytes differ");
    return 0;
}
