#include "convert/pas_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "convert/block_kernel.h"
#include "convert/pem_reader.h"
#include "system/system.h"
#include "test_support.h"

namespace {

const std::string PEM_HEAD = "@VERSION 10000\nname\n\n\n\n";

// The PAS file that the second pass makes of a PEM file's header and body, its
// points read by kernel where a record has at least shortest_run of them, by the
// reader's own field steps elsewhere (in the block wherever the lines stand there).
std::string pas_of(const std::string& body, const BlockKernel& kernel, int16_t shortest_run) {
    BlockKernel running = kernel;
    running.shortest_run = shortest_run;
    auto cache = std::make_unique<CoordinateCache>();
    return convert_in_memory(PEM_HEAD + body, 0.95F, *cache, &running);
}

std::vector<const BlockKernel*> kernels() {
    size_t count = 0;
    const BlockKernel* const* all = available_kernels(count);
    return {all, all + count};
}

// Every kernel's runs, and the field steps where the lines lie, against the line-by-line way.
void expect_every_kernel_reads_as_the_fields(const std::string& body, const std::string& name) {
    const std::string want = convert_line_by_line(PEM_HEAD + body, 0.95F);
    for (const BlockKernel* k : kernels()) {
        EXPECT_EQ(pas_of(body, *k, 1), want) << name << ", " << k->name << ", runs";
        EXPECT_EQ(pas_of(body, *k, INT16_MAX), want) << name << ", " << k->name << ", field steps";
    }
}

const std::string HEAD = "@POLY 0 0 0 0 0 0 0 0 0 10 20 30 40 0 0 0 0 0 0 0 0 0 0 0 0 0 ";

TEST(PointRun, WritesTheBodyAsTheFieldStepsDo) {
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
        {"text behind the last point", HEAD + "2 1 2\\\n 3 4 5 6 7\n@POLY 1\n"},
        {"the last point ends a continuation", HEAD + "2 1 2\\\n 3 4\\\n 9 9\n@POLY 1\n"},
        {"a record line that holds a CR", HEAD + "3 1\r 2 3 4\\\n 5 6\n"},
        {"a record line that holds a NUL", HEAD + "3 1 2" + std::string(1, '\0') + " 3 4\\\n 5 6\n"},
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
        // What stands behind a line's text in the block is the next line's, never read.
        {"points run out before digits on the next line", HEAD + "3 1 2 3\n45 67 89\n"},
        {"points run out before digits behind a CR LF", HEAD + "3 1 2 3\r\n45 67 89\r\n"},
        {"the count ends the line", HEAD + "2\n5 6 7 8\n"},
        {"the head ends early", "@POLY 0 0 0 0 0 0 0 0 0 10\n20 30 40\n"},
        {"a blank ends the line", HEAD + "2 1 2 \n 5 6\n"},
        {"an empty CR LF line behind a backslash", HEAD + "2 1 2\\\r\n\r\n 3 4\r\n"},
        {"a continuation that ends behind its last x", HEAD + "2 1 2 3\\\n\n"},
        {"a lone CR before the record", "x\ry\n" + HEAD + "2 1 2\\\r\n 3 4\r\n"},
        {"a NUL before the record", "x" + std::string(1, '\0') + "y\n" + HEAD + "2 1 2\\\n 3 4\n"},
        {"a plus and a letter in a continuation", HEAD + "3 1 2\\\n +3 4x\\\n 5 6\n"},
        {"minus signs in the head", "@POLY 0 0 0 0 0 0 0 0 0 -10 -20 30 40 0 0 0 0 0 0 0 0 0 0 0 0 0 -2 1 2\n"},
        {"a minus alone, two minuses, a minus before a backslash", HEAD + "3 - --5 -7 -\\\n -8 9\n"},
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

// Bodies of many short records over several blocks, CR LF or LF, with a few odd bytes
// strewn anywhere: lines that stand in the block and lines that cross its end, blocks
// with a stray CR or a NUL somewhere else.
TEST(PointRun, ShortRecordsOverSeveralBlocksReadAsLineByLine) {
    TestRandom random(777);
    const std::vector<std::string> odd = {"\r", std::string(1, '\0'), "\\", "\t", "-", " ", "\n", "\\\n", "\r\n"};
    for (int i = 0; i < 12; ++i) {
        const std::string end = i % 2 == 0 ? "\r\n" : "\n";
        std::string body;
        while (body.size() < 3 * INPUT_BLOCK) {
            std::string record = plain_record(random, 1 + static_cast<int>(random.below(6)), 1 + static_cast<int>(random.below(8)));
            for (size_t at = 0; (at = record.find('\n', at)) != std::string::npos; at += end.size()) {
                record.replace(at, 1, end);
            }
            body += record;
        }
        for (int k = 0; k < 6; ++k) {
            body.insert(random.below(static_cast<uint32_t>(body.size())), odd[random.below(static_cast<uint32_t>(odd.size()))]);
        }
        expect_every_kernel_reads_as_the_fields(body, "short records " + std::to_string(i));
    }
}

// The second pass of a file that changed under it, after a first reading that found
// it regular: told that its bytes are regular, the pass reads them all, within
// them, each kernel's way (the sanitizers' builds check each read), and hashes
// every byte, so that they cannot pass for the first reading's.
TEST(PointRun, ASecondPassWronglyKnownRegularStaysInItsBytes) {
    TestRandom random(4242);
    const std::vector<std::string> odd = {"\r", std::string(1, '\0'), "\x1A", "\\", "\r\n", "\\\r", "\n"};
    for (int i = 0; i < 8; ++i) {
        std::string body;
        while (body.size() < 2 * INPUT_BLOCK + 5000) {
            std::string record = plain_record(random, 1 + static_cast<int>(random.below(i < 4 ? 6 : 60)), 1 + static_cast<int>(random.below(8)));
            for (size_t at = 0; (at = record.find('\n', at)) != std::string::npos; at += 2) record.replace(at, 1, "\r\n");
            body += record;
        }
        for (int k = 0; k < 40; ++k) {
            body.insert(random.below(static_cast<uint32_t>(body.size())), odd[random.below(static_cast<uint32_t>(odd.size()))]);
        }
        const std::string pem = PEM_HEAD + body;
        for (const BlockKernel* k : kernels()) {
            for (const int16_t shortest : {int16_t{1}, int16_t{INT16_MAX}}) {
                BlockKernel running = *k;
                running.shortest_run = shortest;
                MemoryInput first(pem);
                MemoryInput second(pem);
                first.input.kernel = second.input.kernel = &running;
                Line line;
                read_pem_header(first.input, line);
                Extent extent;
                int64_t count = 0;
                gather_extent(first.input, line, extent, count);
                EXPECT_FALSE(read_regular(first.input));
                second.input.known_regular = true;
                read_pem_header(second.input, line);
                auto cache = std::make_unique<CoordinateCache>();
                auto out = std::make_unique<PasOutput>();
                start_output(*out, memory_fd(""));
                write_pas_file(second.input, *out, *cache, count, extent, is_wide(extent), 0.95F);
                EXPECT_TRUE(flush_output(*out));
                EXPECT_EQ(second.input.bytes_read, pem.size()) << i << ", " << k->name;
                close_handle(out->fd);
            }
        }
    }
}

// Lines near the line limit: a record's line or continuation line that the limit
// cuts goes on as a line of its own.
TEST(PointRun, LinesAtTheirLimit) {
    TestRandom random(1999);
    const auto numbers = [&random](std::string text, int length) {
        while (static_cast<int>(text.size()) < length - 6) text += " " + std::to_string(random.below(10));
        while (static_cast<int>(text.size()) < length - 1) text += "7";
        return text;
    };
    const std::string next = "@POLY 0 0 0 0 0 0 0 0 0 1 2 3 4 0 0 0 0 0 0 0 0 0 0 0 0 0 2 5 6 7 8\n";
    for (int length = LINE_LIMIT - 12; length <= LINE_LIMIT + 3; ++length) {
        const std::string record_line = numbers(HEAD + "900", length) + "\\\n 1 2 3 4\n";
        expect_every_kernel_reads_as_the_fields(record_line + next, "a record line of " + std::to_string(length));
        const std::string continued = HEAD + "900 1 2\\\n" + numbers("", length) + "\\\n 1 2 3 4\n";
        expect_every_kernel_reads_as_the_fields(continued + next, "a continuation line of " + std::to_string(length));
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
        // Every byte but the header's and what lies where blocks meet.
        {"the benchmark file", {"60000"}, 0.99},
        {"outlines", {"--outlines", "60000"}, 0.99},
        {"3-point records", {"60000", "4", "75", "3", "3"}, 0.99},
    };
    for (const Input& input : inputs) {
        const ProgramRun made = run_program(QUENDRIL_GENERATE_PEM_PATH, input.args, ".");
        ASSERT_EQ(made.status, 0) << input.name;
        const std::string& pem = made.out;
        std::string want;
        for (const BlockKernel* each : kernels()) {
            // Each kernel's runs of points, for records however short.
            BlockKernel running = *each;
            running.shortest_run = 1;
            const BlockKernel* k = &running;
            MemoryInput header(pem);
            Line line;
            read_pem_header(header.input, line);
            const uint64_t body = pem.size() - bytes_taken(header.input);
            auto cache = std::make_unique<CoordinateCache>();
            uint64_t plain = 0;
            const std::string bytes = convert_in_memory(pem, 0.95F, *cache, k, &plain);
            if (each == kernels().front()) want = bytes;
            EXPECT_EQ(bytes, want) << input.name << ", " << k->name;
            const double share = static_cast<double>(plain) / static_cast<double>(body);
            EXPECT_GE(share, input.share) << input.name << ", " << k->name;
            EXPECT_LE(plain, body) << input.name << ", " << k->name << ": a byte counted twice";
            std::printf("%s, %s: %.6f of the body taken the fast way\n", input.name, k->name, share);
        }
    }
}

}  // namespace
