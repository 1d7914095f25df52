// quendril-check: one small fixture per finding with its exact line and column and
// the gist of its text, clean files without findings, the summary against the PAS
// file that quendril writes, and runs of the built program for its exit status.
#include "pem_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct Checked {
    std::string findings;  // every line printed, the summary last
    int64_t total = 0;
    CheckSummary summary;
};

Checked check_bytes(const std::string& pem, const char* percent) {
    CheckFiles files{memory_fd(pem), memory_fd(pem), memory_fd(pem)};
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    Report report;
    report.out = out;
    report.file = "in.pem";
    auto buffers = std::make_unique<CheckBuffers>();
    Checked c;
    EXPECT_TRUE(check_pem(files, percent, report, *buffers, c.summary));
    print_summary(out, "in.pem", percent, c.summary, report);
    std::fclose(out);
    c.findings.assign(text, size);
    std::free(text);
    c.total = report.total;
    for (int fd : {files.first_pass, files.walk, files.positions}) ::close(fd);
    return c;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::string HEADER = "@VERSION 10000\nheader 2\nheader 3\nheader 4\nheader 5\n";

// A record line with the box (0, 0, 99, 99) and the text behind field 26: field 27,
// the point count, starts in column 61.
std::string record(const std::string& rest) {
    return "@POLY 0 0 0 0 0 0 0 0 0 0 0 99 99 0 0 0 0 0 0 0 0 0 0 0 0 0 " + rest;
}

struct Case {
    const char* name;
    std::string pem;
    const char* percent;
    const char* place;  // "LINE:COLUMN" of the first finding
    const char* gist;   // a part of its text
};

TEST(Check, EachFindingAtItsPlace) {
    const Case cases[] = {
        {"wrong version", "@VERSION 20000\n2\n3\n4\n5\n", nullptr, "1:1", "quendril refuses the file"},
        {"a PAS file", "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 2\r\n@TILELINE 0 2 1 1 1 1\r\n", nullptr, "1:1",
         "a PAS file, not a PEM file"},
        {"a record among the header lines", "@VERSION 10000\n" + record("1 0 0") + "\n3\n4\n5\n", nullptr, "2:1",
         "among the five header lines"},
        {"a long header line", "@VERSION 10000\n" + std::string(120, 'h') + "\n3\n4\n5\n6\n", nullptr, "2:99",
         "header line 2 is longer than 98 characters"},
        {"a long record line",
         HEADER + record("500") +
             [] {
                 std::string points;
                 for (int i = 0; i < 500; ++i) points += " 1 2";
                 return points;
             }() +
             "\n",
         nullptr, "6:1999", "longer than 1998 characters: it is cut here"},
        {"a NUL", HEADER + record("1 5") + std::string(1, '\0') + "6\n", nullptr, "6:64", "NUL byte"},
        {"a Ctrl-Z", HEADER + record("1 5 6") + "\n\x1Axx\n@POLY 1\n@POLY 2\n", nullptr, "7:1",
         "the 2 @POLY lines behind it are lost"},
        {"lower case", HEADER + "@poly 1 2\n", nullptr, "6:1", "upper case"},
        {"blanks in front", HEADER + "  @POLY 1 2\n", nullptr, "6:3", "blanks in front of @POLY"},
        {"a tab behind @POLY", HEADER + "@POLY\t1 2\n", nullptr, "6:1", "followed by a tab"},
        {"@POLY alone", HEADER + "@POLY\n", nullptr, "6:1", "nothing behind it"},
        {"@POLYX", HEADER + "@POLYX 1\n", nullptr, "6:1", "the keyword and a blank"},
        {"two blanks", HEADER + "@POLY 0  0 0 0 0 0 0 0 0 0 99 99 " + std::string(26, ' ') + "\n", nullptr, "6:9",
         "empty field 2 (two blanks in a row)"},
        {"a tab between fields", HEADER + record("1 5\t6") + "\n", nullptr, "6:63",
         "not a plain integer: it reads as 5"},
        {"a letter in a point", HEADER + record("1 1x 2") + "\n", nullptr, "6:63",
         "\"1x\" is not a plain integer: it reads as 1"},
        {"a field of ten characters", HEADER + record("1 1234567890 2") + "\n", nullptr, "6:63",
         "longer than 9 characters: only its first 9 count, and it reads as 123456789"},
        {"beyond 16 bits", HEADER + record("1 40000 2") + "\n", nullptr, "6:63", "kept as its low 16 bits, -25536"},
        {"just above 16 bits, behind the highest and lowest within", HEADER + record("2 32767 -32768 32768 0") + "\n",
         nullptr, "6:76", "32768 is beyond -32768..32767: it is kept as its low 16 bits, -32768"},
        {"the box's lowest and highest 16-bit numbers",
         HEADER + "@POLY 0 0 0 0 0 0 0 0 0 -32768 32767 99 99 0 0 0 0 0 0 0 0 0 0 0 0 0 1 40000 0\n", nullptr, "6:72",
         "point 0's x 40000 is beyond"},
        {"just below 16 bits, behind the lowest within", HEADER + record("1 -32768 -32769") + "\n", nullptr, "6:70",
         "-32769 is beyond -32768..32767: it is kept as its low 16 bits, 32767"},
        {"a short record line", HEADER + "@POLY 0 0 0 0 0 0 0 0 0 0 0 99\n", nullptr, "6:31", "ends before field 13"},
        {"a point count of 0", HEADER + record("0") + "\n", nullptr, "6:61",
         "point_count is 0: the record has no points"},
        {"fewer values than points", HEADER + record("3 1 2 3 4") + "\n", nullptr, "6:70",
         "point_count is 3 but the record's values end here: point 2's x"},
        {"a record read as points", HEADER + record("2 1 2\\") + "\n" + record("1 5 6") + "\n", nullptr, "7:1",
         "read as points of the record at line 6"},
        {"the input ends inside a record", HEADER + record("2 1 2\\") + "\n", nullptr, "7:1",
         "the input ends inside the record at line 6"},
        {"values left over", HEADER + record("1 1 2 3 4") + "\n", nullptr, "6:67",
         "values behind the record's last point"},
        {"values on a continuation line left over", HEADER + record("1 1 2 \\") + "\n 3 4\n", nullptr, "7:2",
         "whose point_count is used up"},
        {"text behind a backslash", HEADER + record("2 1 2\\junk") + "\n 3 4\n", nullptr, "6:67",
         "text behind the backslash is ignored: \"junk\""},
        {"a backslash in the box", HEADER + "@POLY 0 0 0 0 0 0 0 0 0 0 0 99\\ 99 0 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1\n",
         nullptr, "6:31", "backslash in field 12 (box_x2)"},
        {"a record the first pass passes over", HEADER + record("1 1 2 \\") + "\n" + record("1 3 4") + "\n", nullptr,
         "7:1", "the first pass passes over this record line"},
        {"boxes above 9999", HEADER + "@POLY 0 0 0 0 0 0 0 0 0 20000 0 20100 99 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0\n",
         "100", "6:25", "every box lies above 9999 on x (the smallest x is 20000)"},
        {"boxes below 0", HEADER + "@POLY 0 0 0 0 0 0 0 0 0 0 -200 99 -100 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0\n", "100",
         "6:25", "every box lies below 0 on y (the largest y is -100)"},
        {"a divisor of 0", HEADER + "@POLY 0 0 0 0 0 0 0 0 0 0 0 65535 65535 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0\n",
         nullptr, "6:25", "the divisor is 0"},
        {"a point outside the square", HEADER + record("2 0 0 -50 0") + "\n", "100", "6:71",
         "maps to (-512, 0), outside the fill square"},
        {"a percent without a number", HEADER + record("1 0 0") + "\n", "abc", nullptr, "holds no number"},
        {"a percent with a sign after it", HEADER + record("1 0 0") + "\n", "95%", nullptr,
         "the characters behind \"95\" are ignored"},
        {"a percent above 100", HEADER + record("1 0 0") + "\n", "150", nullptr, "above 100"},
        {"a percent of 0", HEADER + record("1 0 0") + "\n", "0", nullptr, "every point maps to (512, 512)"},
        {"a negative percent", HEADER + record("1 0 0") + "\n", "-50", nullptr, "turned by half a turn"},
        {"a percent that is not finite", HEADER + record("1 0 0") + "\n", "-INF", nullptr, "not a finite number"},
        {"every point on one spot", HEADER + record("3 50 50 99 99 60 60") + "\n", "0.001", nullptr,
         "every point maps to the one spot (512, 512)"},
        {"carriage returns move the column", HEADER + record("1 1\r\r x") + "\r\n", nullptr, "6:67",
         "point 0's y \"x\" is not a plain integer"},
    };
    for (const Case& k : cases) {
        const Checked checked = check_bytes(k.pem, k.percent);
        const std::vector<std::string> lines = lines_of(checked.findings);
        ASSERT_GE(lines.size(), 2U) << k.name << "\n" << checked.findings;
        const std::string expected_start =
            k.place != nullptr ? "in.pem:" + std::string(k.place) + ": warning: " : "quendril-check: warning: percent";
        EXPECT_EQ(lines[0].substr(0, expected_start.size()), expected_start) << k.name << "\n" << checked.findings;
        EXPECT_NE(lines[0].find(k.gist), std::string::npos) << k.name << "\n" << checked.findings;
    }
}

TEST(Check, CleanFilesGiveOnlyTheSummary) {
    const std::string source = QUENDRIL_SOURCE_DIR;
    const Checked example = check_bytes(read_file(source + "/examples/example.pem"), "95");
    EXPECT_EQ(example.total, 0) << example.findings;
    EXPECT_EQ(example.findings,
              "in.pem: 3 records, 13 points; x 100..700, y 100..500 (wide); at 95%: fill x 25..996, y 187..834\n");
    std::string generated = HEADER;
    for (int i = 0; i < 200; ++i) {
        generated += poly_line(i * 10, i * 5, i * 10 + 90, i * 5 + 60, 3, {0, 0, 90, 0}) + "\\\r\n 90 60\r\n";
    }
    const Checked clean = check_bytes(generated, "100");
    EXPECT_EQ(clean.total, 0) << clean.findings.substr(0, 500);
    EXPECT_EQ(lines_of(clean.findings).size(), 1U);
}

// The summary's bounds are those of the numbers quendril writes.
TEST(Check, TheSummaryHoldsTheNumbersOfThePasFile) {
    const std::string source = QUENDRIL_SOURCE_DIR;
    const Checked c = check_bytes(read_file(source + "/examples/example.pem"), "95");
    const std::string pas = read_file(source + "/examples/example.pas");
    int low_x = 1 << 20, high_x = -(1 << 20), low_y = 1 << 20, high_y = -(1 << 20);
    int64_t records = 0;
    std::istringstream in(pas.substr(pas.find("@TILELINE")));
    std::vector<int> numbers;
    for (std::string word; in >> word;) {
        if (word == "@TILELINE") {
            ++records;
            numbers.clear();
            in >> word >> word;  // the index and the pair count
        } else if (word != "\\") {
            numbers.push_back(std::stoi(word));
            if (numbers.size() % 2 == 0) {
                low_x = std::min(low_x, numbers[numbers.size() - 2]);
                high_x = std::max(high_x, numbers[numbers.size() - 2]);
                low_y = std::min(low_y, numbers.back());
                high_y = std::max(high_y, numbers.back());
            }
        }
    }
    ASSERT_GT(records, 0);
    EXPECT_EQ(c.summary.records, records);
    EXPECT_EQ(c.summary.low.x, low_x);
    EXPECT_EQ(c.summary.high.x, high_x);
    EXPECT_EQ(c.summary.low.y, low_y);
    EXPECT_EQ(c.summary.high.y, high_y);
}

TEST(Check, BeyondAHundredFindingsOfOneKindAreCounted) {
    std::string pem = HEADER;
    for (int i = 0; i < 150; ++i) pem += "@poly " + std::to_string(i) + "\n";
    const Checked c = check_bytes(pem, nullptr);
    const std::vector<std::string> lines = lines_of(c.findings);
    EXPECT_EQ(lines.size(), 101U);
    EXPECT_EQ(c.total, 150);
    EXPECT_NE(lines.back().find("; 50 more findings not shown"), std::string::npos) << lines.back();
}

TEST(CheckProgram, ExitStatusAndMessages) {
    ScratchDir dir;
    write_file(dir.path("clean.pem"), HEADER + record("1 5 5") + "\n");
    write_file(dir.path("odd.pem"), HEADER + record("1 5 x") + "\n");
    struct Run {
        std::vector<std::string> args;
        int status;
        std::string out_start;
        std::string error;
    };
    const Run runs[] = {
        {{"clean.pem"}, 0, "clean.pem: 1 record, 1 point; x 0..99, y 0..99 (tall)\n", ""},
        {{"clean.pem", "50"}, 0, "clean.pem: 1 record, 1 point;", ""},
        {{"odd.pem", "50"}, 1, "odd.pem:6:65: warning: point 0's y \"x\" is not a plain integer", ""},
        {{}, 2, "", "usage: quendril-check infile.pem [percent]\n"},
        {{"a", "b", "c"}, 2, "", "usage: quendril-check infile.pem [percent]\n"},
        {{"--help"}, 0, "usage: quendril-check infile.pem [percent]\n", ""},
        {{"-V"}, 0, "usage: quendril-check infile.pem [percent]\n", ""},
        {{"absent.pem"}, 2, "", "quendril-check: absent.pem: No such file or directory\n"},
        {{"."}, 2, "", "quendril-check: .: Is a directory\n"},
    };
    for (const Run& r : runs) {
        const ProgramRun p = run_program(QUENDRIL_CHECK_PATH, r.args, dir.root);
        const std::string name = r.args.empty() ? "(none)" : r.args[0];
        EXPECT_EQ(p.status, r.status) << name;
        EXPECT_EQ(p.out.substr(0, r.out_start.size()), r.out_start) << name;
        if (r.out_start.empty()) {
            EXPECT_EQ(p.out, "") << name;
        }
        EXPECT_EQ(p.console.substr(0, r.error.size()), r.error) << name;
        if (r.error.empty()) {
            EXPECT_EQ(p.console, "") << name;
        }
    }
}

// A file rewritten between the openings, its time put back (touch -r), is not checked.
TEST(CheckProgram, AFileRewrittenBetweenTheOpeningsIsRefused) {
    ScratchDir dir;
    std::string pem = HEADER;
    for (int i = 0; i < 200; ++i) pem += record("1 5 5") + "\n";
    const std::string path = dir.path("moving.pem");
    write_file(path, pem);
    const ProgramRun p = run_program(QUENDRIL_CHECK_PATH, {path}, dir.root,
                                     {"LD_PRELOAD=" FAULT_SHIM_PATH, "QUENDRIL_SHIM_WATCH=" + path,
                                      "QUENDRIL_SHIM_SECOND_OPEN=rewrite",
                                      "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.console, "quendril-check: " + path + ": the file changed while it was read\n");
    EXPECT_EQ(p.out, "");
}

}  // namespace

namespace {

// Short of memory, quendril-check says so and ends with status 2, never by abort.
TEST(CheckProgram, AFailedAllocationIsToldNotAborted) {
    if (SANITIZED) GTEST_SKIP() << "AddressSanitizer needs more address space than the limits leave; skipped";
    ScratchDir dir;
    write_file(dir.path("in.pem"), HEADER + record("1 5 5") + "\n");
    int told = 0;
    for (const ProgramRun& r : run_under_memory_limits(QUENDRIL_CHECK_PATH, {"in.pem"}, dir.root, 3000, 8000, 250)) {
        EXPECT_EQ(r.signal, 0) << r.console;
        if (r.status == 2) {
            EXPECT_EQ(r.console, "quendril-check: Cannot allocate memory\n");
            ++told;
        } else if (r.status != 127) {
            EXPECT_EQ(r.status, 0) << r.console;
        }
    }
    EXPECT_GT(told, 0) << "no limit let the program load but not allocate";
}

}  // namespace
