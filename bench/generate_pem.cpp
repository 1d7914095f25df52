// generate_pem [--outlines] SIZE_BYTES [SEED [LINE_LENGTH [MIN_POINTS MAX_POINTS [MAX_COORDINATE]]]] > file.pem
//
// Writes a realistic PEM file of about SIZE_BYTES: CR LF line ends, records of 20 to
// 2000 points with coordinates of up to five digits, point lists continued over lines
// of about 75 characters. A record's points lie anywhere in its box, so its sides
// cross each other all over it, the hardest fill to draw; with --outlines they are
// taken in order of their direction from the box's centre instead, which makes each
// record an outline that never crosses itself, as a drawing program's are.
// LINE_LENGTH (at most 1985, so that a line stays within the reader's 1998), the
// range of points per record and the largest coordinate (boxes and offsets then lie
// within 0..MAX_COORDINATE) can be set. The same size and seed give the same bytes
// everywhere: the random numbers come from a fixed xorshift generator, not from the
// library.
// --help prints what the arguments mean.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "convert/pem_format.h"
#include "system/system.h"

namespace {

uint64_t state = 0x9E3779B97F4A7C15ULL;

uint64_t next_random() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1DULL;
}

// A whole number from low to high, both included.
int random_between(int low, int high) {
    return low + static_cast<int>(next_random() % static_cast<uint64_t>(high - low + 1));
}

void append_number(std::string& text, int value) { text += std::to_string(value); }

// Orders offsets from a centre by their direction, counter-clockwise from the positive
// x axis, in whole numbers only, so that every platform sorts them alike; offsets of
// one direction by their distance.
bool turns_before(const std::pair<long long, long long>& a, const std::pair<long long, long long>& b) {
    const auto lower = [](const std::pair<long long, long long>& p) {
        return p.second < 0 || (p.second == 0 && p.first < 0);
    };
    if (lower(a) != lower(b)) return !lower(a);
    const long long cross = a.first * b.second - a.second * b.first;
    if (cross != 0) return cross > 0;
    return a.first * a.first + a.second * a.second < b.first * b.first + b.second * b.second;
}

constexpr char USAGE[] =
    "usage: generate_pem [--outlines] SIZE_BYTES [SEED [LINE_LENGTH [MIN_POINTS MAX_POINTS [MAX_COORDINATE]]]]\n";

constexpr char HELP[] =
    "Writes a PEM polygon file of about SIZE_BYTES bytes to standard output, for\n"
    "quendril's benchmark or as a large test file:\n"
    "  generate_pem 10000000 > big.pem\n"
    "Records of MIN_POINTS to MAX_POINTS points (20 to 2000), continued over lines\n"
    "of about LINE_LENGTH characters (75; 20 to 1985), CR LF line ends. Each record's\n"
    "points lie anywhere in its box, so its sides cross (the hardest fill to draw);\n"
    "--outlines takes them in order around the box's centre, an outline that never\n"
    "crosses itself. MAX_COORDINATE (200 to 32767) bounds boxes and offsets. The same\n"
    "arguments give the same bytes on every machine; SEED picks another file.\n";

}  // namespace

int main(int argc, char** argv) {
    program_arguments(argc, argv);  // binary streams: the CR LF lines as they are written
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        std::fputs(HELP, stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    const bool outlines = argc > 1 && std::strcmp(argv[1], "--outlines") == 0;
    if (outlines) {
        --argc;
        ++argv;
    }
    // SIZE_BYTES is a whole number of bytes: an option or a word there is no size.
    char* size_end = nullptr;
    const long long size = argc >= 2 ? std::strtoll(argv[1], &size_end, 10) : 0;
    if (argc < 2 || size_end == argv[1] || *size_end != '\0' || size <= 0) {
        if (argc >= 2) std::fprintf(stderr, "generate_pem: SIZE_BYTES \"%s\" is not a whole number of bytes\n", argv[1]);
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (argc > 2) state ^= std::strtoull(argv[2], nullptr, 10) * 0xD1B54A32D192ED03ULL;
    const size_t line_length = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 75;
    const int min_points = argc > 5 ? std::atoi(argv[4]) : 20;
    const int max_points = argc > 5 ? std::atoi(argv[5]) : 2000;
    // Without MAX_COORDINATE: origins up to 20000 and boxes up to 12000 wide, as always.
    const int max_coordinate = argc > 6 ? std::atoi(argv[6]) : 0;
    const int max_origin = max_coordinate > 0 ? max_coordinate / 2 : 20000;
    const int max_side = max_coordinate > 0 ? max_coordinate / 2 : 12000;
    if (line_length < 20 || line_length > 1985 || min_points < 1 || max_points < min_points || max_points > 32767 ||
        (argc > 6 && (max_coordinate < 200 || max_coordinate > 32767))) {
        std::fputs(
            "generate_pem: LINE_LENGTH 20 to 1985, 1 <= MIN_POINTS <= MAX_POINTS <= 32767, MAX_COORDINATE 200 to "
            "32767\n",
            stderr);
        return 2;
    }
    std::string out = std::string(PEM_VERSION_MARK) + "\r\nPEM 1.0 benchmark\r\ngenerated\r\nseeded\r\n\r\n";
    long long written = 0;
    std::string record;
    std::vector<std::pair<long long, long long>> corners;
    while (written + static_cast<long long>(out.size()) < size) {
        const int x1 = random_between(0, max_origin);
        const int y1 = random_between(0, max_origin);
        const int width = random_between(100, max_side);
        const int height = random_between(100, max_side);
        const int points = random_between(min_points, max_points);
        record = std::string(PEM_RECORD_KEYWORD) + "1 0 0 0 0 0 0 0 0 ";  // fields 1 to 9
        for (int v : {x1, y1, x1 + width, y1 + height}) {
            append_number(record, v);
            record += ' ';
        }
        for (int field = BOX_Y2_FIELD + 1; field < POINT_COUNT_FIELD; ++field) record += "0 ";
        append_number(record, points);
        corners.clear();
        for (int k = 0; k < points; ++k) {
            const int x = random_between(0, width);
            corners.emplace_back(x, random_between(0, height));
        }
        if (outlines) {
            for (auto& c : corners) c = {2 * c.first - width, 2 * c.second - height};  // from the centre, doubled
            std::sort(corners.begin(), corners.end(), turns_before);
            for (auto& c : corners) c = {(c.first + width) / 2, (c.second + height) / 2};
        }
        size_t line_start = 0;
        for (const auto& corner : corners) {
            for (long long v : {corner.first, corner.second}) {
                record += ' ';
                append_number(record, static_cast<int>(v));
                if (record.size() - line_start >= line_length) {
                    record += "\\\r\n";
                    line_start = record.size();
                }
            }
        }
        if (record.size() == line_start) {
            record.resize(record.size() - 3);  // the last value ended a line: no continuation after it
        }
        record += "\r\n";
        out += record;
        if (out.size() > (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            written += static_cast<long long>(out.size());
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
