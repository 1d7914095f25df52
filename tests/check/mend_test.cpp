// quendril-check --fix, end to end: each fix on a file that needs it, the mended copy
// checked again and converted beside a hand-written file that says what was meant;
// a file that needs none copied byte for byte; the outputs that are refused.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The counts per kind of a JSON document.
std::map<std::string, long long> kind_counts(const std::string& json) {
    std::map<std::string, long long> counts;
    const size_t from = json.find("\"counts\": {");
    if (from == std::string::npos) return counts;
    // Members "NAME": COUNT, up to the object's end.
    const size_t end = json.find('}', from);
    for (size_t at = json.find('"', from + 10); at < end; at = json.find('"', at)) {
        const size_t close = json.find('"', at + 1);
        counts[json.substr(at + 1, close - at - 1)] = std::stoll(json.substr(close + 3));
        at = json.find_first_of(",}", close);
    }
    return counts;
}

std::string clean_body(const char* end) {
    std::string body = pem_header() + poly_line(0, 0, 99, 99, 2, {10, 20, 30, 40}) + "\n" +
                       poly_line(-50, 5, 60, 90, 3, {1, 2, 3, 4, 5, 6}) + "\n";
    std::string out;
    for (char c : body) c == '\n' ? out += end : out += c;
    return out;
}

// UTF-16 of ASCII text, with or without its mark.
std::string utf16(const std::string& text, bool big_endian, bool mark) {
    std::string out = mark ? (big_endian ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) : std::string();
    for (char c : text) {
        out += big_endian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    }
    return out;
}

// A record of count points over one line, and the same by hand on two lines.
std::vector<int> many_values(int count) {
    std::vector<int> values;
    for (int i = 0; i < 2 * count; ++i) values.push_back(100 + (i * 37) % 800);
    return values;
}

std::string long_record(int count, const char* end) {
    return poly_line(0, 0, 999, 999, count, many_values(count)) + end;
}

// The same record by hand, each line as long as a line may be (1998 characters, the
// backslash and the line feed among them, a CR not counted), each but the last
// ending in the continuation mark.
std::string split_by_hand(int count, const char* end) {
    const std::vector<int> values = many_values(count);
    std::string text;
    std::string line = poly_line(0, 0, 999, 999, count, {});
    for (const int v : values) {
        const std::string value = std::to_string(v);
        if (line.size() + 1 + value.size() + 2 > 1998) {
            text += line + "\\" + end;
            line = value;
        } else {
            line += " " + value;
        }
    }
    return text + line + end;
}

struct FixRow {
    const char* name;
    const char* kind;  // the kind mended
    std::string file;
    std::string meant;  // by hand, what the file's text says
    bool same_bytes;    // the mended file is the hand-written one, byte for byte
};

std::vector<FixRow> fix_rows() {
    const std::string lf = clean_body("\n");
    return {
        {"byte-order mark", "byte-order-mark", "\xEF\xBB\xBF" + lf, lf, true},
        {"UTF-16 LE with its mark", "utf-16-text", utf16(clean_body("\r\n"), false, true), clean_body("\r\n"), true},
        {"UTF-16 BE without a mark", "utf-16-text", utf16(lf, true, false), lf, true},
        {"CR-only line ends", "cr-only-line-ends", clean_body("\r"), clean_body("\r\n"), true},
        {"a long record line", "line-too-long", pem_header() + long_record(450, "\n"),
         pem_header() + split_by_hand(450, "\n"), false},
        {"a record line four times the limit, CR LF", "line-too-long",
         clean_body("\r\n") + long_record(1000, "\r\n") + poly_line(1, 1, 2, 2, 1, {7, 7}) + "\r\n",
         clean_body("\r\n") + split_by_hand(1000, "\r\n") + poly_line(1, 1, 2, 2, 1, {7, 7}) + "\r\n", false},
        {"a Ctrl-Z with line ends behind it", "ctrl-z-loses-nothing", lf + "\x1A\r\n\n", lf, true},
        {"a Ctrl-Z with a note behind it", "ctrl-z-loses-nothing", lf + "\x1A" + "made by hand\n",
         lf + "made by hand\n", true},
        {"a byte-order mark, then CR-only line ends", "byte-order-mark", "\xEF\xBB\xBF" + clean_body("\r"),
         clean_body("\r\n"), true},
    };
}

ProgramRun run_check(const std::vector<std::string>& args, const std::string& cwd) {
    return run_program(QUENDRIL_CHECK_PATH, args, cwd);
}

// Each fix: the mended copy has no finding of its kind and no new one, and converts
// to what the hand-written file converts to; the status is the file's own.
TEST(CheckFix, EachFixMendsWhatItSaysAndTheCopyConvertsAsMeant) {
    for (const FixRow& row : fix_rows()) {
        ScratchDir dir;
        write_file(dir.path("in.pem"), row.file);
        write_file(dir.path("meant.pem"), row.meant);
        const ProgramRun before = run_check({"--format=json", "in.pem"}, dir.root);
        const ProgramRun fixed = run_check({"--fix", "out.pem", "in.pem"}, dir.root);
        EXPECT_EQ(fixed.status, before.status) << row.name << "\n" << fixed.console;
        ASSERT_TRUE(file_exists(dir.path("out.pem"))) << row.name << "\n" << fixed.console;
        EXPECT_NE(fixed.out.find(std::string("mended into out.pem: ")), std::string::npos) << row.name << fixed.out;
        const std::map<std::string, long long> was = kind_counts(before.out);
        const std::map<std::string, long long> now = kind_counts(run_check({"--format=json", "out.pem"}, dir.root).out);
        EXPECT_GT(was.at(row.kind), 0) << row.name;
        ASSERT_FALSE(now.empty()) << row.name;
        for (const auto& [kind, count] : now) {
            if (kind == row.kind) {
                EXPECT_EQ(count, 0) << row.name << ": " << kind;
            } else if (row.kind != std::string("byte-order-mark") && row.kind != std::string("utf-16-text")) {
                // A refused file shows nothing of its body; every other file no new finding.
                EXPECT_LE(count, was.at(kind)) << row.name << ": a new finding " << kind;
            }
        }
        if (row.same_bytes) {
            EXPECT_EQ(read_file(dir.path("out.pem")), row.meant) << row.name;
        }
        const ProgramRun a = run_quendril({"out.pem", "out.pas", "50"}, dir.root);
        const ProgramRun b = run_quendril({"meant.pem", "meant.pas", "50"}, dir.root);
        EXPECT_EQ(a.status, 0) << row.name << a.console;
        EXPECT_EQ(b.status, 0) << row.name << b.console;
        EXPECT_EQ(read_file(dir.path("out.pas")), read_file(dir.path("meant.pas"))) << row.name;
        // Mending the mended copy changes nothing.
        run_check({"--fix", "again.pem", "out.pem"}, dir.root);
        EXPECT_EQ(read_file(dir.path("again.pem")), read_file(dir.path("out.pem"))) << row.name;
    }
}

// What is a guess is left, and said so with its reason; a file that needs nothing
// is copied byte for byte.
TEST(CheckFix, WhatIsAGuessIsLeftAndAFileThatNeedsNothingIsCopied) {
    struct Row {
        const char* name;
        std::string file;
        const char* told;  // in the report, "" for none
    };
    const std::string clean = clean_body("\n");
    const Row rows[] = {
        {"clean, LF", clean, "in.pem: nothing to mend: out.pem is a copy\n"},
        {"clean, CR LF, no last line end", clean_body("\r\n") + "@POLY", "nothing to mend"},
        {"a doubled blank", pem_header() + poly_line(0, 0, 9, 9, 1, {1, 2}).insert(
                                poly_line(0, 0, 9, 9, 1, {1, 2}).size() - 1, " ") + "\n",
         "in.pem: not mended: empty-field 1: a doubled blank is an empty field of value 0"},
        {"a record keyword in lower case", clean + "@poly 0 0\n", "not mended: not-a-record 1: a record keyword"},
        {"a decimal", pem_header() + poly_line(0, 0, 9, 9, 1, {1, 2}).replace(
                          poly_line(0, 0, 9, 9, 1, {1, 2}).size() - 1, 1, "2.5") + "\n",
         "not mended: field-not-integer 1"},
        {"a CR inside a number", pem_header() + poly_line(0, 0, 9, 9, 1, {12, 3}).insert(
                                     poly_line(0, 0, 9, 9, 1, {12, 3}).size() - 3, "\r") + "\n",
         "not mended: lone-cr 1"},
        {"a long line that cannot be split so: a decimal among its values",
         pem_header() + long_record(450, "").replace(300, 1, ".") + "\n", "not mended: line-too-long"},
    };
    for (const Row& row : rows) {
        ScratchDir dir;
        write_file(dir.path("in.pem"), row.file);
        const ProgramRun check = run_check({"in.pem"}, dir.root);
        const ProgramRun fixed = run_check({"--fix", "out.pem", "in.pem"}, dir.root);
        EXPECT_EQ(fixed.status, check.status) << row.name << fixed.console;
        EXPECT_EQ(read_file(dir.path("out.pem")), row.file) << row.name;
        EXPECT_EQ(fixed.out.substr(0, check.out.size()), check.out) << row.name;
        EXPECT_NE(fixed.out.find(row.told), std::string::npos) << row.name << "\n" << fixed.out;
    }
}

// OUT is never the input, by its name, another name or a hard link, and never a
// file that exists; nothing is written, nothing goes to standard output.
TEST(CheckFix, TheInputAndAnExistingFileAreRefused) {
    ScratchDir dir;
    const std::string pem = "\xEF\xBB\xBF" + clean_body("\n");
    write_file(dir.path("in.pem"), pem);
    write_file(dir.path("there.pem"), "kept\n");
    ASSERT_EQ(run_program("/bin/ln", {"in.pem", "link.pem"}, dir.root).status, 0);
    struct Row {
        std::string out;
        std::string said;
    };
    const Row rows[] = {
        {"in.pem", "quendril-check: in.pem: it is the file being checked: --fix never writes into the file it reads\n"},
        {"./in.pem", "quendril-check: ./in.pem: it is the file being checked"},
        {"link.pem", "quendril-check: link.pem: it is the file being checked"},
        {"there.pem", "quendril-check: there.pem: the file exists; remove it first to replace it\n"},
    };
    for (const Row& row : rows) {
        for (const char* format : {"--format=gnu", "--format=json"}) {
            const ProgramRun p = run_check({format, "--fix", row.out, "in.pem"}, dir.root);
            EXPECT_EQ(p.status, 2) << row.out;
            EXPECT_EQ(p.out, "") << row.out;
            EXPECT_EQ(p.console.substr(0, row.said.size()), row.said) << row.out;
        }
    }
    EXPECT_EQ(read_file(dir.path("in.pem")), pem);
    EXPECT_EQ(read_file(dir.path("there.pem")), "kept\n");
    EXPECT_EQ(folder_listing(dir.root), (std::vector<std::string>{"in.pem", "link.pem", "there.pem"}));
}

}  // namespace
