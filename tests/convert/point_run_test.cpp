#include "convert/point_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include <string>
#include <tuple>
#include <vector>

#include "convert/pas_writer.h"
#include "convert/pem_reader.h"
#include "test_support.h"

namespace {

using Point = std::tuple<int32_t, int32_t, bool>;

// What a pass makes of the first record of a body and what follows it: its points
// (x, y, continued) and every record line read after them.
struct Reading {
    std::vector<Point> points;
    std::vector<std::string> later_records;
    bool operator==(const Reading&) const = default;
};

void PrintTo(const Reading& r, std::ostream* out) {
    for (const auto& [x, y, c] : r.points) *out << "(" << x << " " << y << (c ? " \\" : "") << ") ";
    *out << "then " << r.later_records.size() << " records";
}

// The first record of body read by read_points(input, line, position, record,
// reading), then the record lines behind it.
template <typename ReadPoints>
Reading read_first_record(const std::string& body, ReadPoints&& read_points_of) {
    MemoryInput in(body);
    Line line;
    Reading r;
    if (!next_poly_line(in.input, line)) return r;
    int position = 0;
    const PolyRecord record = read_poly_record(line, position);
    read_points_of(in.input, line, position, record, r);
    while (next_poly_line(in.input, line)) r.later_records.emplace_back(line.text, static_cast<size_t>(line.length));
    return r;
}

// The reader's own steps, a coordinate at a time: the reference.
Reading read_by_fields(const std::string& body) {
    return read_first_record(body, [](PemInput& input, Line& line, int position, const PolyRecord& record, Reading& r) {
        for (int j = 0; j < record.point_count; ++j) {
            bool continued = false;
            const int32_t x = read_point_value(input, line, position, continued);
            const int32_t y = read_point_value(input, line, position, continued);
            if (continued && input.read_failed) break;
            r.points.emplace_back(x, y, continued);
        }
    });
}

Reading read_by_kernel(const BlockKernel& kernel, const std::string& body, uint64_t& plain_bytes) {
    return read_first_record(body, [&](PemInput& input, Line& line, int position, const PolyRecord& record, Reading& r) {
        PointCursor c = cursor_in_line(line, position);
        read_points(kernel, input, line, c, record.point_count, plain_bytes, [&r](int32_t x, int32_t y, bool continued) {
            r.points.emplace_back(x, y, continued);
            return true;
        });
    });
}

std::vector<const BlockKernel*> kernels() {
    size_t count = 0;
    const BlockKernel* const* all = available_kernels(count);
    return {all, all + count};
}

void expect_every_kernel_reads_as_the_fields(const std::string& body, const std::string& name) {
    const Reading want = read_by_fields(body);
    for (const BlockKernel* k : kernels()) {
        uint64_t plain = 0;
        EXPECT_EQ(read_by_kernel(*k, body, plain), want) << name << ", " << k->name;
    }
}

const std::string HEAD = "@POLY 0 0 0 0 0 0 0 0 0 10 20 30 40 0 0 0 0 0 0 0 0 0 0 0 0 0 ";

TEST(PointRun, ReadsTheBodyAsTheFieldStepsDo) {
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"plain on one line", HEAD + "3 1 2 -3 -4 5555555 6\n@POLY x\n"},
        {"continued behind a y", HEAD + "3 1 2\\\n 3 4 5 6\n"},
        {"continued behind an x", HEAD + "3 1\\\n 2 3 4 5 6\n"},
        {"a continuation without its blank", HEAD + "3 1\\\n2 3 4 5 6\n"},
        {"a continuation with two blanks", HEAD + "3 1\\\n  2 3 4 5 6\n"},
        {"a blank before the backslash", HEAD + "3 1 2 \\\n 3 4 5 6\n"},
        {"text behind the backslash", HEAD + "3 1 2\\ 9 9\n 3 4 5 6\n"},
        {"crlf lines", HEAD + "3 1 2\\\r\n 3 4\\\r\n 5 6\r\n@POLY 1\r\n"},
        {"a stray CR in a field", HEAD + "3 1 2\\\n 3 4\r5 5 6\n"},
        {"a NUL in a continuation", HEAD + "3 1 2\\\n 3 4" + std::string(1, '\0') + " 5 6\n 7 8\n"},
        {"a Ctrl-Z in a continuation", HEAD + "3 1 2\\\n 3 4\x1A 5 6\n"},
        {"points run out", HEAD + "4 1 2 3\n@POLY 5\n"},
        {"the input ends behind a backslash", HEAD + "3 1 2\\"},
        {"the input ends behind a backslash and its line feed", HEAD + "3 1 2\\\n"},
        {"a last line without a line feed", HEAD + "2 1 2\\\n 3 4"},
        {"eight digits and a plus", HEAD + "3 12345678 +2 3 4 5 6\n"},
        {"a tab and a letter", HEAD + "3 1\t2 3 4a 5 6\n"},
        {"a backslash in the head", "@POLY 0 0\\ 0 0 0 0 0 0 0 10 20 30 40 0 0 0 0 0 0 0 0 0 0 0 0 0 2 1 2 3 4\n 5\n"},
        {"an empty line behind a backslash", HEAD + "2 1 2\\\n\n3 4\n"},
        {"a continuation that looks like a record", HEAD + "2 1 2\\\n@POLY 3 4\n@POLY 1\n"},
        {"no points", HEAD + "0 1 2\n@POLY 1\n"},
        {"a negative point count", HEAD + "-2 1 2\n"},
    };
    for (const Case& c : cases) expect_every_kernel_reads_as_the_fields(c.body, c.name);
}

// A record of count points spread over lines of per_line values, each a plain number.
std::string plain_record(TestRandom& random, int count, int per_line) {
    std::string body = HEAD + std::to_string(count);
    for (int v = 0; v < 2 * count; ++v) {
        body += (v % per_line == per_line - 1) ? "\\\n " : " ";
        if (random.below(4) == 0) body += '-';
        body += std::to_string(random.below(random.below(3) == 0 ? 10000000 : 10000));
    }
    return body + "\n@POLY 1 2 3\n";
}

TEST(PointRun, LinesThatCrossTheBlockEnd) {
    TestRandom random(64);
    const std::string record = plain_record(random, 300, 15);
    for (size_t before = INPUT_BLOCK - record.size(); before < INPUT_BLOCK; before += 7) {
        const std::string filler = std::string(before % 900, 'x') + "\n";
        std::string body;
        while (body.size() + filler.size() < before) body += filler;
        body += std::string(before - body.size() - 1, 'y') + "\n";
        expect_every_kernel_reads_as_the_fields(body + record, "record at " + std::to_string(before));
    }
}

TEST(PointRun, RandomBodiesReadAsTheFieldStepsDo) {
    TestRandom random(3131);
    const std::vector<std::string> odd = {"\r", std::string(1, '\0'), "\x1A", "\\", "\t", "+", " ", "x", "\n", "-", "\\\n"};
    for (int i = 0; i < 3000; ++i) {
        std::string body = plain_record(random, 1 + static_cast<int>(random.below(40)), 1 + static_cast<int>(random.below(20)));
        // A few bytes put anywhere behind the head.
        const uint32_t strewn = random.below(4);
        for (uint32_t k = 0; k < strewn; ++k) {
            const size_t at = HEAD.size() + random.below(static_cast<uint32_t>(body.size() - HEAD.size()));
            body.insert(at, odd[random.below(static_cast<uint32_t>(odd.size()))]);
        }
        expect_every_kernel_reads_as_the_fields(body, "random body " + std::to_string(i));
    }
}

TEST(PointRun, TheKernelTakesThePlainPoints) {
    TestRandom random(7);
    const std::string body = plain_record(random, 2000, 16);
    for (const BlockKernel* k : kernels()) {
        uint64_t plain = 0;
        read_by_kernel(*k, body, plain);
        // Every byte of the points, the CRs of CR LF line ends aside.
        EXPECT_GE(plain * 1000, (body.size() - HEAD.size()) * 999) << k->name;
    }
}

}  // namespace

namespace {

// The share of the second pass's bytes that the fast way took, on the benchmark's
// inputs as generate_pem makes them (small enough for its output to fit in the pipe
// that run_program drains after its console), for each kernel; and the same bytes
// from each.
TEST(PointRun, TheFastWayCarriesTheBenchmarksPoints) {
    struct Input {
        const char* name;
        std::vector<std::string> args;
        double share;  // at least
    };
    const Input inputs[] = {
        // Every byte of the points; the record lines' heads are the field steps'.
        {"the benchmark file", {"60000"}, 0.985},
        {"outlines", {"--outlines", "60000"}, 0.985},
        // Records this short are the field steps': only their bytes are compared.
        {"3-point records", {"60000", "4", "75", "3", "3"}, 0.0},
    };
    for (const Input& input : inputs) {
        const ProgramRun made = run_program(QUENDRIL_GENERATE_PEM_PATH, input.args, ".");
        ASSERT_EQ(made.status, 0) << input.name;
        const std::string& pem = made.out;
        std::string want;
        for (const BlockKernel* each : kernels()) {
            // Each kernel's runs of points, whether or not it takes them by itself.
            BlockKernel running = *each;
            running.runs_points = true;
            const BlockKernel* k = &running;
            auto in = std::make_unique<MemoryInput>(pem);
            in->input.kernel = k;
            Line line;
            read_pem_header(in->input, line);
            Extent extent;
            int64_t count = 0;
            gather_extent(in->input, line, extent, count);
            auto again = std::make_unique<MemoryInput>(pem);
            again->input.kernel = k;
            read_pem_header(again->input, line);
            const uint64_t body = pem.size() - bytes_taken(again->input);
            const int fd = memory_fd("");
            auto out = std::make_unique<PasOutput>();
            start_output(*out, fd);
            auto cache = std::make_unique<CoordinateCache>();
            write_pas_file(again->input, *out, *cache, count, extent, is_wide(extent), 0.95F);
            ASSERT_TRUE(flush_output(*out));
            const std::string bytes = read_descriptor(fd);
            if (each == kernels().front()) want = bytes;
            EXPECT_EQ(bytes, want) << input.name << ", " << k->name;
            const double share = static_cast<double>(again->input.plain_bytes) / static_cast<double>(body);
            EXPECT_GE(share, input.share) << input.name << ", " << k->name;
            std::printf("%s, %s: %.4f of the body taken the fast way\n", input.name, k->name, share);
        }
    }
}

}  // namespace
