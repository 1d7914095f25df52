// quendril-check: one small fixture per finding with its exact line and column and
// the gist of its text, clean files without findings, the summary against the PAS
// file that quendril writes, and runs of the built program for its exit status.
#include "pem_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "convert/block_kernel.h"
#include "test_support.h"

namespace {

// One check's result in a form the tests can compare: the printed text for exact wording, and the
// counters for what the text may leave out.
struct Checked {
    std::string findings;  // every line printed, the summary last
    // Holds the report's own count, which goes on when a kind of finding is no longer printed, so
    // it can exceed the number of lines in findings.
    int64_t total = 0;
    CheckSummary summary;
    uint64_t plain_bytes = 0;  // the bytes the runs of points took
};

// Everything that write puts into the stream it is given, read back. The stream is a
// file in a scratch folder, opened in binary mode, so that the bytes are the same
// on every platform.
template <typename Write>
std::string captured(Write&& write) {
    // Declared before the file is opened, so the folder outlives the stream: out is closed by hand
    // below, and dir is cleaned up only when the function returns.
    ScratchDir dir;
    // The mode w+b creates the file for writing and lets the same stream read it back, so no
    // second opening is needed.
    FILE* out = std::fopen(dir.path("report").c_str(), "w+b");
    if (out == nullptr) {
        // ADD_FAILURE records the failure and lets the function go on to return a value; an ASSERT
        // macro would not compile here, as it returns void. The callback is then never run, so the
        // caller gets empty text and untouched counters.
        ADD_FAILURE() << "the report's file cannot be made";
        return "";
    }
    write(out);
    std::string text;
    // C demands a positioning call between writing and reading on one stream. It also flushes what
    // is still buffered, so the loop below sees all of the report.
    std::rewind(out);
    char block[4096];
    // Appends by the count read, not up to a terminator, so a zero byte in the report would be
    // kept. The last, partly filled block is taken the same way, and a count of 0 ends the loop.
    for (size_t got; (got = std::fread(block, 1, sizeof block, out)) > 0;) text.append(block, got);
    // A count of 0 from fread means either the end or an error; this check tells the two apart, so
    // a report cut short by a read error does not pass as a whole one.
    EXPECT_FALSE(std::ferror(out));
    std::fclose(out);
    return text;
}

// The check of pem, its points read by kernel (null: the dispatched one), by its runs
// where runs holds, else by the field steps alone.
// buffers, where given, are those a check before has used (the page keeps them).
Checked check_bytes(const std::string& pem, const char* percent, const BlockKernel* kernel = nullptr,
                    bool runs = true, CheckBuffers* kept = nullptr) {
    // The same bytes are handed over five times, each through a descriptor of its own, so that no
    // two readings in the check have to share one. The sixth member is left at its default.
    CheckFiles files{memory_fd(pem), memory_fd(pem), memory_fd(pem), memory_fd(pem), memory_fd(pem), {}};
    Report report;
    report.file = "in.pem";
    // Buffers live on the heap and belong to this call unless the caller passes its own. A
    // caller's buffers are neither freed nor reset here, which is what lets a test look for
    // leftovers of an earlier check.
    std::unique_ptr<CheckBuffers> own;
    if (kept == nullptr) own = std::make_unique<CheckBuffers>();
    CheckBuffers* const buffers = kept != nullptr ? kept : own.get();
    // Set only when a kernel is given. Kept buffers therefore go on with the kernel they already
    // hold if a later call passes null.
    if (kernel != nullptr) buffers->input.kernel = kernel;
    // Set on every call, unlike the kernel, so kept buffers never carry over the choice of an
    // earlier check.
    buffers->runs = runs;
    Checked c;
    c.findings = captured([&](FILE* out) {
        // The stream exists only while captured runs this lambda. After that report.out points to
        // a closed file, and only the report's counters may be read.
        report.out = out;
        // The return value is true for files full of findings too, as the tests with warnings go
        // through this same line. The findings themselves are judged from the text and from the
        // total.
        EXPECT_TRUE(check_pem(files, percent, report, *buffers, c.summary));
        // Printed after check_pem, since it needs the finished summary and the report's counts.
        // Tests rely on this order when they take the last line as the summary.
        print_summary(out, "in.pem", percent, c.summary, report);
    });
    c.total = report.total;
    c.plain_bytes = buffers->input.plain_bytes;
    // The five descriptors made above are closed here by the test. A descriptor added to the list
    // above must be added here too, or each of the many calls leaks one.
    for (int fd : {files.first_pass, files.walk, files.positions, files.first_without, files.second_without}) {
        ::close(fd);
    }
    return c;
}

// Splits at line feeds and drops them. A line feed at the very end adds no empty entry, so the
// size of the result is the number of printed lines. Empty text gives an empty vector, on which
// back() must not be called.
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
    // The column follows from the widths: 6 characters for the keyword and its blank, 18 for nine
    // zeros, 10 for the box and 26 for thirteen more zeros make 60. With "1 5 6" behind it, the
    // count stands in column 61, x in 63 and y in 65.
    return "@POLY 0 0 0 0 0 0 0 0 0 0 0 99 99 0 0 0 0 0 0 0 0 0 0 0 0 0 " + rest;
}

// A record line of exactly length characters (at least 80), without its line end:
// P points of plain coordinates, their digits padded with leading zeros, the last
// coordinate ending in last (digits, and perhaps a backslash).
std::string exact_record(int length, const std::string& last = "11", int extra_points = 0) {
    // A rough share of 12 characters a point, leaving the rest to the padding. For length 1998
    // this is (1998 - 62) / 12 = 161 points, thus 322 coordinates.
    const int points = (length - 62) / 12;
    // With extra_points above 0 the count promises more points than the line holds, so the record
    // still lacks values at its end. Together with a last value that ends in a backslash, this
    // makes the record go on to the next line.
    std::string line = record(std::to_string(points + extra_points));
    std::vector<std::string> coordinates(static_cast<size_t>(2 * points), "1");
    // Set before the padding, so that its length is part of the sum and the text the caller chose
    // stays at the very end of the line.
    coordinates.back() = last;
    // Computes the length the finished line will have: the part already built, and each coordinate
    // with the blank in front of it.
    auto size = [&] {
        size_t n = line.size();
        for (const std::string& c : coordinates) n += 1 + c.size();
        return n;
    };
    // Adds one zero at a time, going round all coordinates but the last, until the length is met
    // exactly. For 1998 the line starts at 708 characters, with 63 up to the count, 321 times 2
    // and 3 for the last, so 1290 zeros are spread over 321 coordinates.
    for (size_t i = 0; size() < static_cast<size_t>(length); i = (i + 1) % (coordinates.size() - 1)) {
        // Six characters at most keep a padded coordinate below the 9 characters that count in a
        // field. 000001 still reads as 1, so the padding itself causes no finding.
        if (coordinates[i].size() < 6) coordinates[i] = "0" + coordinates[i];
    }
    for (const std::string& c : coordinates) line += " " + c;
    return line;
}

// A file whose byte at offset is a Ctrl-Z, its line filled up with letters.
std::string ctrl_z_at(size_t offset, const std::string& behind) {
    // One real record comes first, so the file has a record whatever is lost behind the Ctrl-Z.
    // These 117 bytes are also the smallest offset that can be asked for: below it the subtraction
    // further down would wrap round.
    std::string pem = HEADER + record("1 5 6") + "\n";
    while (pem.size() + 200 < offset) pem += std::string(99, 'x') + "\n";
    // Fills up to the offset exactly. For 65534, 653 filler lines of 100 bytes bring the size to
    // 65417, and 117 letters follow, so the Ctrl-Z is the byte with zero-based offset 65534. The
    // line stays far below the length limit, so no cut is reported beside it.
    pem += std::string(offset - pem.size(), 'x');
    return pem + "\x1A" + behind;
}

std::string many_records(int count) {
    std::string pem = HEADER;
    for (int i = 0; i < count; ++i) pem += record("1 5 6") + "\n";
    return pem;
}

// A row of the tables: the input, the percent as typed (null for none), and where and how the
// finding must be told. The gist is only a part of the text, so wording around it may change
// without breaking the row.
struct Case {
    const char* name;
    std::string pem;
    const char* percent;
    const char* place;  // "LINE:COLUMN" of the finding, null for one about the whole file or the percent
    const char* gist;   // a part of its text
    // Left out in most rows, which then demand a warning. Rows about harmless oddities name
    // "note", and the level is compared too, so a note that turns into a warning fails its row.
    const char* level = "warning";
};

// The line of the findings that begins as the case's finding does and holds its gist.
bool holds_finding(const std::vector<std::string>& lines, const Case& k) {
    // Findings with a place begin with the file's name, the others with the program's. A place is
    // followed by a colon in the comparison, so "6:6" cannot match a finding at 6:63.
    const std::string start = k.place != nullptr ? "in.pem:" + std::string(k.place) + ": " + k.level + ": "
                                                 : "quendril-check: " + std::string(k.level) + ": ";
    for (const std::string& line : lines) {
        // The start must match at the line's first character, while the gist may stand anywhere in
        // it. Both must be in the same line: the right place with another finding's text does not
        // count.
        if (line.compare(0, start.size(), start) == 0 && line.find(k.gist) != std::string::npos) return true;
    }
    return false;
}

// Findings stand in file order, by line, then column.
void expect_file_order(const std::vector<std::string>& lines, const char* name) {
    // Zero lies before every real place, as lines and columns count from 1, so the first finding
    // always passes.
    int64_t last_line = 0, last_column = 0;
    for (const std::string& line : lines) {
        long long l = 0, c = 0;
        // Lines without a place, such as findings about the percent and the summary, do not give
        // two numbers and are passed over. They neither break the order nor reset it.
        if (std::sscanf(line.c_str(), "in.pem:%lld:%lld:", &l, &c) != 2) continue;
        // Equal places are allowed, since one spot may have several findings: a field that is no
        // number and a record read as points can both stand at 7:1.
        EXPECT_TRUE(l > last_line || (l == last_line && c >= last_column)) << name << ": " << line;
        last_line = l;
        last_column = c;
    }
}

// Each row must give its finding, but may give others besides, so a row stays small and does not
// have to avoid side effects. Files that must give nothing at all have their own tests below.
TEST(Check, EachFindingAtItsPlace) {
    // Places and values can be worked out from the row. In record("1 40000 2") the count is in
    // column 61 and x in 63, and 40000 - 65536 = -25536 is what the low 16 bits hold. A point x of
    // -50 in a box 0..99 at 100 percent gives -50 * 1024 / 100 = -512, left of the square.
    const Case cases[] = {
        {"wrong version", "@VERSION 20000\n2\n3\n4\n5\n", nullptr, "1:1", "quendril refuses the file"},
        {"a PAS file", "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 2\r\n@TILELINE 0 2 1 1 1 1\r\n", nullptr, "1:1",
         "a PAS file, not a PEM file"},
        {"a record among the header lines", "@VERSION 10000\n" + record("1 0 0") + "\n3\n4\n5\n", nullptr, "2:1",
         "among the five header lines"},
        {"a long header line", "@VERSION 10000\n" + std::string(120, 'h') + "\n3\n4\n5\n6\n", nullptr, "2:99",
         "header line 2 is longer than 97 characters (a header line takes 98, its line feed among them)"},
        {"a long record line",
         HEADER + record("500") +
             [] {
                 // Makes one line that is surely too long: 63 characters up to the count and 500
                 // times 4 behind it are 2063. The first 1998 are kept, so the cut is told at
                 // column 1999.
                 std::string points;
                 for (int i = 0; i < 500; ++i) points += " 1 2";
                 return points;
             }() +
             "\n",
         nullptr, "6:1999", "longer than 1997 characters (a line takes 1998, its line feed among them): it is cut here"},
        {"a NUL", HEADER + record("1 5") + std::string(1, '\0') + "6\n", nullptr, "6:64", "NUL byte"},
        {"a Ctrl-Z", HEADER + record("1 5 6") + "\n\x1Axx\n@POLY 1\n@POLY 2\n", nullptr, "7:1",
         "the 2 records behind it are lost"},
        {"lower case", HEADER + "@poly 1 2\n", nullptr, "6:1", "upper case"},
        {"blanks in front", HEADER + "  @POLY 1 2\n", nullptr, "6:3", "blanks in front of @POLY"},
        {"a tab behind @POLY", HEADER + "@POLY\t1 2\n", nullptr, "6:1", "followed by a tab"},
        {"@POLY alone", HEADER + "@POLY\n", nullptr, "6:1", "nothing behind it"},
        {"@POLYX", HEADER + "@POLYX 1\n", nullptr, "6:1", "the keyword and a blank"},
        {"two blanks", HEADER + "@POLY 0  0 0 0 0 0 0 0 0 0 99 99 " + std::string(26, ' ') + "\n", nullptr, "6:9",
         "empty field 2 (two blanks in a row)"},
        {"a tab in front of @POLY", HEADER + "\t@POLY 1 2\n", nullptr, "6:2", "white space in front of @POLY"},
        {"a tab between fields", HEADER + record("1 5\t6") + "\n", nullptr, "6:63",
         "not a plain integer: it reads as 5"},
        {"a tab is told to be a blank", HEADER + record("1 5\t6") + "\n", nullptr, "6:64", "tab inside the line"},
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
         "7:1", "not counted on the @TILE line, as the line before it holds a backslash: the @TILE line will say 1"},
        {"boxes above 9999", HEADER + "@POLY 0 0 0 0 0 0 0 0 0 20000 0 20100 99 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0\n",
         "100", "6:25", "every box lies above 9999 on x (the smallest x is 20000)"},
        {"boxes below 0", HEADER + "@POLY 0 0 0 0 0 0 0 0 0 0 -200 99 -100 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0\n", "100",
         "6:25", "every box lies below 0 on y (the largest y is -100)"},
        {"a divisor of 0", HEADER + "@POLY 0 0 0 0 0 0 0 0 0 0 0 65535 65535 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0\n",
         nullptr, "6:25", "the divisor is 0"},
        {"a point outside the square, told at its x", HEADER + record("2 0 0 -50 0") + "\n", "100", "6:67",
         "maps to (-512, 0), outside the fill square"},
        {"a percent without a number", HEADER + record("1 0 0") + "\n", "abc", nullptr, "holds no number"},
        {"a percent with a sign after it", HEADER + record("1 0 0") + "\n", "95%", nullptr,
         "percent \"95%\": the \"%\" behind the number is ignored", "note"},
        {"a percent with a comma", HEADER + record("1 0 0") + "\n", "1,5", nullptr,
         "percent \"1,5\": the characters behind \"1\" are ignored, so it reads as \"1\""},
        {"a percent with a line feed", HEADER + record("1 0 0") + "\n", "9\n5", nullptr,
         "percent \"9\\x0A5\": the characters behind \"9\" are ignored"},
        {"a percent above 100", HEADER + record("1 0 0") + "\n", "150", nullptr, "above 100"},
        {"a percent of 0", HEADER + record("1 0 0") + "\n", "0", nullptr, "every point maps to (512, 512)"},
        {"a negative percent", HEADER + record("1 0 0") + "\n", "-50", nullptr, "turned by half a turn"},
        {"a percent that is not finite", HEADER + record("1 0 0") + "\n", "-INF", nullptr, "not a finite number"},
        {"every point on one spot", HEADER + record("3 50 50 99 99 60 60") + "\n", "0.001", nullptr,
         "every point maps to the one spot (512, 512); give a larger percent"},
        {"every point the same", HEADER + record("3 50 50 50 50 50 50") + "\n", "100", nullptr,
         "every point of the file is the same point (50, 50), so the fill is the one spot"},
        {"carriage returns move the column", HEADER + record("1 1\r\r x") + "\r\n", nullptr, "6:67",
         "point 0's y \"x\" is not a plain integer"},

        // What the first line lacks, and why.
        {"a byte-order mark", "\xEF\xBB\xBF" + HEADER + record("1 5 6") + "\n", nullptr, "1:1",
         "a UTF-8 byte-order mark (the bytes EF BB BF), which editors do not show; save it without a byte-order mark"},
        {"an empty file", "", nullptr, "1:1", "does not begin with \"@VERSION 10000\": quendril refuses the file "
         "(\"Cannot convert this version of PEM\"): the file is empty"},
        {"UTF-16 text", std::string("\xFF\xFE@\0V\0E\0R\0", 10), nullptr, "1:1",
         "UTF-16 text; save it as plain text (UTF-8 or ASCII)"},
        {"a binary file", std::string("\x7F" "ELF\x02\x01\x01\0\0", 9), nullptr, "1:1", "the file is not text"},
        {"a NUL in the version mark told in file order", std::string("@VE\0RSION 10000\n", 16) + "2\n3\n4\n5\n",
         nullptr, "1:4", "NUL byte: the line's text ends here"},
        {"a longer version number", "@VERSION 100001\n2\n3\n4\n5\n" + record("1 5 6") + "\n", nullptr, "1:10",
         "the version number is 100001, not 10000: quendril accepts it", "note"},

        // Carriage returns without a line feed.
        {"CR-only line ends", "@VERSION 10000\r2\r3\r4\r5\r" + record("1 5 6") + "\r", nullptr, "1:15",
         "the file's line ends are CR only; save it with LF or CR LF line ends"},
        {"CR-only line ends read as nothing", "@VERSION 10000\r2\r3\r4\r5\r" + record("1 5 6") + "\r", nullptr,
         "1:90", "no record"},
        {"a CR between digits", HEADER + record("1 10\r0 5") + "\n", nullptr, "6:65",
         "the digits around it read as one number"},
        {"a CR between fields", HEADER + record("1 5\rx") + "\n", nullptr, "6:64",
         "the fields around it read as one"},
        {"a CR behind a backslash", HEADER + record("2 1 2\\\r 3 4") + "\n", nullptr, "6:67",
         "the values behind it stay on the line of the backslash before it and are ignored"},
        {"a CR that hides a record", HEADER + record("1 5 6") + "\r" + record("1 7 8") + "\n", nullptr, "6:66",
         "the record line behind it is read as part of this line and is lost"},
        {"no records", HEADER, nullptr, "6:1", "no record: no line after the header begins with \"@POLY \""},

        // Text behind a backslash, and values further down.
        {"text behind a backslash in the next field", HEADER + record("2 1 5\\ 9") + "\n 3 4\n", nullptr, "6:67",
         "text behind the backslash is ignored: \" 9\"; remove it"},
        {"values two lines down a chain", HEADER + record("1 1 2 \\") + "\n \\\n 5 6\n", nullptr, "8:2",
         "whose point_count is used up"},
        {"a backslash in the point count", HEADER + record("1\\ 5 6") + "\n", nullptr, "6:62",
         "backslash in field 27 (point_count): only a point's value carries a record on to the next line, so the "
         "fields go on behind it on this line"},

        // Empty fields, each with its cause.
        {"a blank at a continuation line's end", HEADER + record("2 1 2\\") + "\n 3 \n", nullptr, "7:4",
         "point 1's y is an empty field (a blank at the end of the line)"},
        {"an empty continuation line", HEADER + record("2 1 2\\") + "\n\n 3 4\n", nullptr, "7:1",
         "point 1's x is an empty field (the continuation line is empty)"},
        {"the values running out on an empty continuation line", HEADER + record("2 1 2\\") + "\n\n 3 4\n",
         nullptr, "7:1", "point_count is 2 but the record's values end here: point 1's y"},
        {"the line passed over behind an empty continuation line", HEADER + record("2 1 2\\") + "\n\n 3 4\n",
         nullptr, "8:2", "this line is passed over, though the record at line 6 lacks values"},

        // Lines at the limit.
        {"a line of the limit whose line feed goes on the record", HEADER + exact_record(1998, "11\\", 1) + "\n 3 4\n",
         nullptr, "6:1999", "the line feed is read as the record's continuation line, and the line behind it is "
         "passed over"},
        {"the line feed left over read as a field", HEADER + exact_record(1998, "11\\", 1) + "\n 3 4\n", nullptr,
         "6:1999", "is an empty field (the line feed left over from the cut line)"},
        {"a header line of the limit", "@VERSION 10000\n" + std::string(98, 'h') + "\n3\n4\n" + record("1 5 6") + "\n",
         nullptr, "2:99", "header line 2 has 98 characters, one more than fit beside its line feed"},
        {"the header line read as a record", "@VERSION 10000\n" + std::string(98, 'h') + "\n3\n4\n" +
         record("1 5 6") + "\n", nullptr, "5:1", "this line is read as a record line, not as a header line"},
        {"a header line cut into a record line", "@VERSION 10000\n" + std::string(98, 'h') + record("1 5 6") +
         "\n3\n4\n5\n", nullptr, "2:99", "a record line among the five header lines is never read"},
        {"text behind a backslash up to a cut", HEADER + record("2 1 5\\ ") + std::string(2000, '7') + "\n", nullptr,
         "6:67", "text behind the backslash is ignored: \" 7777777777777777777...\""},
        {"header line 5 cut into a record", "@VERSION 10000\n2\n3\n4\n" + std::string(98, 'h') + record("1 5 6") +
         "\n", nullptr, "5:99", "header line 5 is longer than 97 characters (a header line takes 98, its line feed "
         "among them): it is cut here, and the rest is read as the first line after the header"},
        {"the rest of a cut line read as a record", "@VERSION 10000\n2\n3\n4\n" + std::string(98, 'h') +
         record("1 5 6") + "\n", nullptr, "5:99", "the rest of this line behind its cut begins with \"@POLY \""},
        {"a cut that splits a number", HEADER + exact_record(1998, "45") + "6\n", nullptr, "6:1999",
         "the cut splits the number 45|6, which reads as 45"},
        {"a NUL in a long line", HEADER + record("1 5 6") + std::string(1, '\0') + std::string(2000, 'x') + "\n",
         nullptr, "6:66", "the rest up to the cut at column 1999 takes part in nothing"},
        {"the input ends behind a line of the limit and a CR", HEADER + exact_record(1998, "11\\", 1) + "\r",
         nullptr, "6:1999", "the input ends inside the record at line 6"},

        // Ctrl-Z.
        {"a Ctrl-Z that loses nothing", HEADER + record("1 5 6") + "\n\x1A\n", nullptr, "7:1",
         "without it the file would read the same", "note"},
        {"a Ctrl-Z inside a number", HEADER + record("1 5 45\x1A" "6") + "\n", nullptr, "6:67",
         "Ctrl-Z inside a number"},
        {"@POLY in the middle of the Ctrl-Z's line is no record", HEADER + record("1 5 6") + "\nxx\x1A" +
         record("1 7 8") + "\n", nullptr, "7:3", "without it the file would read the same", "note"},

        {"more records than 16 bits hold", many_records(32768), nullptr, "32773:1",
         "record 32768: the @TILE line (32768) and the tile indices from here on lie beyond 32767"},
    };
    // Each case gets fresh buffers, so no row can depend on the one before it. A failure prints
    // the case's name and all findings, and the loop goes on to the other rows.
    for (const Case& k : cases) {
        const Checked checked = check_bytes(k.pem, k.percent);
        const std::vector<std::string> lines = lines_of(checked.findings);
        EXPECT_TRUE(holds_finding(lines, k)) << k.name << "\n" << checked.findings;
        expect_file_order(lines, k.name);
    }
}

// What the reader decides where its rules meet, each told as it decides it: a row
// holds the finding's place and gist, and a text that must not be said.
TEST(Check, WhereTheReadersRulesMeet) {
    struct Row {
        // The finding that must be there, in the same form as in the table above, so that
        // holds_finding serves both tests.
        Case finding;
        const char* absent;  // null: nothing in particular
    };
    // Nine fields of 221 characters with their blanks, behind the 6 of the keyword, end at column
    // 1995. The two box zeros take columns 1996 and 1998, so the cut at 1999 falls right behind
    // field 11, and everything from field 12 on, the point count too, is gone.
    const std::string cut_before_count =
        HEADER + "@POLY " + [] {
            std::string fields;
            // Fields this wide are harmless before the box, and they bring the cut in front of the
            // point count without needing any points.
            for (int i = 0; i < 9; ++i) fields += std::string(220, '9') + " ";
            return fields;
        }() + "0 0 99 99 0 0 0 0 0 0 0 0 0 0 0 0 0 1 5 6\n";
    // Most rows name a near neighbour of the right finding as the absent text, to show which of
    // two rules won. For the wrap row, a box of 0..0 has a divisor of 1, so 64 maps to 64 * 1024 =
    // 65536, whose low 16 bits are 0.
    const Row rows[] = {
        // Continuation lines.
        {{"a line both passes pass over, behind unused values", HEADER + record("1 1 2 3 \\") + "\n 5 6\n", nullptr,
          "7:2", "continues the record at line 6, whose point_count is used up"},
         nullptr},
        {{"a line passed over behind a record whose values ran out", HEADER + record("3\\ 1 2") + "\n 3 4\n", nullptr,
          "7:2", "this line is passed over, though the record at line 6 lacks values"},
         "whose point_count is used up"},
        {{"behind a backslash in the point count", HEADER + record("1\\ 5 6") + "\n 7 8\n", nullptr, "7:2",
          "passed over by both passes: the first takes it for a continuation line of the record at line 6, behind "
          "the backslash in field 27"},
         "continues the record"},
        // Lone carriage returns.
        {{"every CR that joins digits, the second on its line too", HEADER + record("2 1\r0 2\r0 5 6") + "\n",
          nullptr, "6:68", "the digits around it read as one number"},
         nullptr},
        {{"a lone CR in the header of a file with LF line ends", "@VERSION 10000\n2\r3\n4\n5\n6\n" + record("1 5 6") +
                                                                     "\n",
          nullptr, "2:2", "read as part of this header line, so the header takes one more line"},
         "CR only"},
        {{"a lone CR in the version number", "@VERSION 10000\r1\n2\n3\n4\n5\n" + record("1 5 6") + "\n", nullptr,
          "1:15", "read as part of this header line"},
         "CR only"},
        {{"a record hidden behind a lone CR", HEADER + "x\r" + record("1 5 6") + "\n" + record("1 5 6") + "\n",
          nullptr, "6:2", "the record line behind it is read as part of this line and is lost"},
         nullptr},
        // Ctrl-Z and NUL.
        {{"a Ctrl-Z in the header before a record that would be header line 5",
          "@VERSION 10000\n2\n3\n4\x1A\n" + record("1 5 6") + "\n", nullptr, "4:2", "Ctrl-Z: the input ends here",
          "note"},
         nullptr},
        {{"a Ctrl-Z before unread fields", HEADER + record("1 5 6 7 8\x1A 9") + "\n", nullptr, "6:70",
          "Ctrl-Z: the input ends here", "note"},
         nullptr},
        {{"a Ctrl-Z behind a followed backslash", HEADER + record("1 1 2\\\x1Axyz") + "\n", nullptr, "6:67",
          "Ctrl-Z: the input ends here", "note"},
         "input ends inside the record"},
        {{"a Ctrl-Z before a NUL", HEADER + record("2 5 6 \x1A") + std::string(1, '\0') + " 7 8\n", nullptr, "6:67",
          "Ctrl-Z: the input ends here", "note"},
         nullptr},
        {{"a Ctrl-Z that cuts the keyword, the only record behind it",
          HEADER + record("1 5 6") + "\n@PO\x1ALY 0 0 0\n", nullptr, "7:4", "the 1 record behind it is lost"},
         nullptr},
        {{"a Ctrl-Z behind the @", HEADER + record("1 5 6") + "\n@\x1APOLY 0 0 0\n", nullptr, "7:2",
          "the 1 record behind it is lost"},
         nullptr},
        {{"records behind a Ctrl-Z counted exactly",
          HEADER + record("1 5 6") + "\n\x1Ax @POLY 1\n@POLY 2\nz@POLY 3\n", nullptr, "7:1",
          "the 1 record behind it is lost"},
         nullptr},
        {{"a NUL behind the last point", HEADER + record("1 5 6 ") + std::string(1, '\0') + "xyz\n", nullptr, "6:67",
          "NUL byte", "note"},
         nullptr},
        {{"a NUL where the values run out hides values", HEADER + record("3 5 6 ") + std::string(1, '\0') + " 7 8\n",
          nullptr, "6:67", "NUL byte: the line's text ends here, and the rest of the line takes part in nothing"},
         nullptr},
        {{"a NUL right behind a followed backslash", HEADER + record("2 1 2\\") + std::string(1, '\0') + "junk\n 3 4\n",
          nullptr, "6:67", "NUL byte", "note"},
         nullptr},
        {{"a NUL before a Ctrl-Z", HEADER + record("1 5 6") + std::string(1, '\0') + "\x1A", nullptr, "6:66",
          "NUL byte", "note"},
         nullptr},
        // The first line's cause.
        {{"a Ctrl-Z where the mark fails", "@VERSION 1\x1A" "0000\n", nullptr, "1:1", "a Ctrl-Z stands where the mark"},
         nullptr},
        {{"a blank in front, a control byte later", " @VERSION 10000\n\x01\n", nullptr, "1:1",
          "blanks stand in front of the mark"},
         "control bytes"},
        {{"another number, a control byte later", "@VERSION 20000\n2\n\x01\n", nullptr, "1:1",
          "the version number differs"},
         "control bytes"},
        {{"one NUL as byte 2 is no UTF-16", std::string("@\0VERSION 10000\n2\n3\n4\n5\n", 25), nullptr, "1:2",
          "NUL byte"},
         "UTF-16"},
        {{"a PNG's signature", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), nullptr, "1:1",
          "the file is not text but binary data"},
         nullptr},
        // Values, boxes and points.
        {{"a mapped value that wraps", HEADER + "@POLY 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 64 64\n",
          "100", "6:61", "maps to x 65536, beyond -32768..32767: it wraps, and is written as (0, 0)"},
         nullptr},
        {{"a box beyond 16 bits lands where the converter puts it",
          HEADER + "@POLY 0 0 0 0 0 0 0 0 0 70000 0 70100 99 0 0 0 0 0 0 0 0 0 0 0 0 0 2 0 0 5 5\n", "100", "6:25",
          "the boxes' x lands on -28344..-27320"},
         nullptr},
        {{"a fill of one point", HEADER + record("1 5 6") + "\n", "95", nullptr,
          "every point of the file is the same point (5, 6), so the fill is the one spot (74, 83)"},
         nullptr},
        {{"the cut before the point count it empties", cut_before_count, nullptr, "6:1999",
          "line longer than 1997 characters"},
         nullptr},
        {{"a field before the count missing", HEADER + "@POLY 0 0 0 0 0 0 0 0 0 0 0 99 0 0 0 0 0 0 0 0 0 0 0 0 0 2 10 0 5 5\n",
          nullptr, "6:68", "a field before point_count may be missing: one field earlier, point_count would be 2"},
         nullptr},
        // The percent.
        {{"a negative percent with every bound inside", HEADER + record("2 0 0 99 99") + "\n", "-50", nullptr,
          "is negative: the fill is turned by half a turn about (512, 512)"},
         "beyond the square"},
        {{"a negative percent with a bound beyond", HEADER + record("2 0 0 99 99") + "\n", "-100", "6:25",
          "a bound of x lands at 1024, beyond the square"},
         nullptr},
        {{"the percent as read, from a comma", HEADER + record("2 0 0 99 99") + "\n", "95,5", nullptr,
          "characters behind \"95\" are ignored"},
         nullptr},
        {{"a percent below 1", HEADER + record("2 0 0 99 99") + "\n", "0.95", nullptr,
          "percent \"0.95\" gives a fill 9 units wide: did you mean 95?", "note"},
         nullptr},
    };
    for (const Row& row : rows) {
        const Case& k = row.finding;
        const Checked checked = check_bytes(k.pem, k.percent);
        const std::vector<std::string> lines = lines_of(checked.findings);
        EXPECT_TRUE(holds_finding(lines, k)) << k.name << "\n" << checked.findings;
        // Searched in the whole output, summary included, not just in the line that matched. An
        // absent text must therefore not be a phrase that another proper finding of the same row
        // uses.
        if (row.absent != nullptr) {
            EXPECT_EQ(checked.findings.find(row.absent), std::string::npos) << k.name << "\n" << checked.findings;
        }
        expect_file_order(lines, k.name);
    }
    // The cut stands before the point count it empties, at the same place.
    const std::vector<std::string> cut = lines_of(check_bytes(cut_before_count, nullptr).findings);
    // Stops the test here if there are too few lines, since cut[0] is read next. The order within
    // one place matters in this check, which expect_file_order cannot tell, as it accepts equal
    // places in either order.
    ASSERT_GE(cut.size(), 2U);
    EXPECT_NE(cut[0].find("line longer than"), std::string::npos) << cut[0];
    // The summary shows the percent as it is read.
    for (const auto& [percent, shown] : {std::pair<const char*, const char*>{"95,5", "at 95% (from \"95,5\")"},
                                         {"abc", "at 0% (from \"abc\")"},
                                         {"150", "at 100% (from \"150\")"},
                                         {"95", "at 95%:"}}) {
        // The summary is the last line whatever was found. The row for a plain 95 expects the
        // colon directly behind the percent sign, which proves that no "from" part is shown when
        // the text was read as it stands.
        const std::string summary = lines_of(check_bytes(HEADER + record("2 0 0 99 99") + "\n", percent).findings).back();
        EXPECT_NE(summary.find(shown), std::string::npos) << summary;
    }
}

// The reader's block is 64 KiB: a Ctrl-Z on either side of its edge loses the record behind it.
TEST(Check, ACtrlZAtTheBlockEdge) {
    // 64 KiB are 65536 bytes, so offsets 65534 and 65535 are the last two bytes of the first
    // block, and 65536 and 65537 the first two of the second. The record behind the Ctrl-Z lies
    // wholly or almost wholly in the second block.
    for (size_t offset = 65534; offset <= 65537; ++offset) {
        const Checked c = check_bytes(ctrl_z_at(offset, "\n" + record("1 7 8") + "\n"), nullptr);
        const std::vector<std::string> lines = lines_of(c.findings);
        // Exactly the one finding and the summary. The assertion ends the test before lines[0] is
        // read from an output that is too short.
        ASSERT_EQ(lines.size(), 2U) << offset << "\n" << c.findings;
        EXPECT_NE(lines[0].find(": warning: Ctrl-Z: the input ends here; the 1 record behind it is lost"),
                  std::string::npos)
            << offset << "\n" << c.findings;
    }
}

// What changes nothing is no finding: a NUL behind the version mark, a doubled
// backslash, a line of exactly the limit with nothing to lose, a trailing CR.
TEST(Check, HarmlessFilesGiveOnlyTheSummary) {
    const std::string files[] = {
        std::string("@VERSION 10000\0junk\n", 20) + "2\n3\n4\n5\n" + record("2 5 6 9 9") + "\n",
        HEADER + record("2 1 5\\\\") + "\n 3 4\n",
        HEADER + record("2 1 5\\ ") + "\n 3 4\n",
        HEADER + exact_record(1998) + "\n",
        HEADER + exact_record(1998) + "\r\n",
        HEADER + exact_record(1998) + "\r",
        HEADER + exact_record(1997) + "\n" + record("2 5 6 9 9") + "\n",
        "@VERSION 10000\n2\n3\n4\n" + std::string(98, 'h') + "\n" + record("2 5 6 9 9") + "\n",
    };
    for (const std::string& pem : files) {
        // A percent is given so that the mapping runs as well: a harmless line must not lead to a
        // wrong point and through it to a finding about the square.
        const Checked c = check_bytes(pem, "95");
        EXPECT_EQ(c.total, 0) << pem.substr(0, 120) << "\n" << c.findings;
    }
}

// A percent is escaped wherever it is printed: one finding, one summary line.
TEST(Check, APercentWithALineFeedKeepsItsLines) {
    const Checked c = check_bytes(HEADER + record("2 0 0 9 9") + "\n", "9\n5");
    const std::vector<std::string> lines = lines_of(c.findings);
    // A raw line feed in the percent would split the finding and the summary and give more than
    // two lines. The next check then reads the escaped form from the summary itself.
    ASSERT_EQ(lines.size(), 2U) << c.findings;
    EXPECT_NE(lines[1].find("; at 9% (from \"9\\x0A5\"): fill"), std::string::npos) << lines[1];
}

// Uses the project's own example and a generated file, as a check that warns about ordinary input
// would be of no use. Both must map without a single point outside the square.
TEST(Check, CleanFilesGiveOnlyTheSummary) {
    const std::string source = QUENDRIL_SOURCE_DIR;
    const Checked example = check_bytes(read_file(source + "/examples/example.pem"), "95");
    EXPECT_EQ(example.total, 0) << example.findings;
    // The fill agrees with a divisor of 700 - 100 + 1 = 601, the wider side. At 95 percent the
    // margin is 512 * 0.05 = 25.6, so x starts at 25 and ends at 600 * 1024 / 601 * 0.95 + 25.6 =
    // 996.8, written as 996. The shorter y side is centred, hence 187..834.
    EXPECT_EQ(example.findings,
              "in.pem: 3 records, 13 points; x 100..700, y 100..500 (wide); at 95%: fill x 25..996, y 187..834\n");
    std::string generated = HEADER;
    for (int i = 0; i < 200; ++i) {
        // Three points need six values: four stand on the record's line and two on the next one.
        // Every record thus goes through a continuation with CR LF ends, behind a header with LF
        // only, and the mixture must cause no finding.
        generated += poly_line(i * 10, i * 5, i * 10 + 90, i * 5 + 60, 3, {0, 0, 90, 0}) + "\\\r\n 90 60\r\n";
    }
    const Checked clean = check_bytes(generated, "100");
    EXPECT_EQ(clean.total, 0) << clean.findings.substr(0, 500);
    // The total alone would not notice a line printed without being counted, so the number of
    // lines is checked as well.
    EXPECT_EQ(lines_of(clean.findings).size(), 1U);
}

// The first pass's roles, told from the lines the walk takes, and each point's
// mapping, from the slots of the distances met, with its place where a finding
// needs it: whole outputs, as the check gave them when a third reading found the
// roles and every point was mapped anew.
TEST(Check, TheRolesAndTheMappingsGiveWhatTheyGave) {
    // CR LF ends for the wrap case, whose stray carriage returns are not at a line's end. Each of
    // them takes a column: the 1 of point 0's y is in 63, the CR in 64 and the blank in 65, so
    // point 1's x stands at 6:66.
    const std::string plain_header = "@VERSION 10000\r\nh\r\nh\r\nh\r\nh\r\n";
    const struct {
        const char* name;
        std::string pem;
        const char* percent;
        // Compared as a whole, so the order, the wording and the summary count too. In the wrap
        // case the box 0..1 gives a divisor of 2, so at 50 percent a unit is 256 and the margin
        // 256: -30000 * 256 + 256 = -7679744, whose low 16 bits are -12032. The finding stands at
        // the point's x although its y is on the next line.
        const char* output;
    } cases[] = {
        {"a backslash in a box field",
         HEADER + "@POLY 0 0 0 0 0 0 0 0 0 0 0 9\\9 99 0 0 0 0 0 0 0 0 0 0 0 0 0 1 5 6\n" + record("1 7 8") + "\n" +
             record("1 1 2") + "\n",
         "50",
         "in.pem:6:30: warning: backslash in field 12 (box_x2): only a point's value carries a record on to the next "
         "line, so the fields go on behind it on this line, and the next line, if it is a record line, is not "
         "counted on the @TILE line; remove the backslash\n"
         "in.pem:7:1: warning: this record line is written, but not counted on the @TILE line, as the line before it "
         "holds a backslash: the @TILE line will say 2, and more records will follow; remove that backslash\n"
         "in.pem: 3 records, 3 points; x 0..99, y 0..99 (tall); at 50%: fill x 261..291, y 266..296; the @TILE "
         "line says 2\n"},
        {"a record line behind a point's backslash", HEADER + record("2 1 2\\") + "\n" + record("1 3 4") + "\n 5 6\n",
         "50",
         "in.pem:7:1: warning: this record line is read as points of the record at line 6, behind its backslash: its "
         "own record is lost\n"
         "in.pem:7:1: warning: point 1's x \"@POLY\" is not a plain integer: it reads as 0\n"
         "in.pem:7:9: warning: values behind the record's last point are not read (point_count is 2)\n"
         "in.pem: 1 record, 2 points; x 0..99, y 0..99 (tall); at 50%: fill x 256..261, y 256..266\n"},
        {"the input ends behind a backslash the first pass follows",
         HEADER + record("1 5 6 \\") + "\n 7 8\\\n\x1A" + record("1 1 1") + "\n", "50",
         "in.pem:7:2: warning: this line continues the record at line 6, whose point_count is used up: its values "
         "are not read\n"
         "in.pem:8:1: warning: Ctrl-Z: the input ends here; the 1 record behind it is lost; remove the Ctrl-Z\n"
         "quendril-check: warning: every point of the file is the same point (5, 6), so the fill is the one spot "
         "(281, 286)\n"
         "in.pem: 1 record, 1 point; x 0..99, y 0..99 (tall); at 50%: fill x 281..281, y 286..286\n"},
        {"a NUL in a line only the first pass passes over",
         HEADER + record("1 5 6\\") + "\n 7" + std::string(1, '\0') + "8\n" + record("1 1 1") + "\n", nullptr,
         "in.pem:7:2: warning: values behind the record's last point are not read (point_count is 1)\n"
         "in.pem:7:3: warning: NUL byte: the line's text ends here, and the rest of the line takes part in nothing; "
         "remove it\n"
         "in.pem: 2 records, 2 points; x 0..99, y 0..99 (tall)\n"},
        {"a cut in a line the first pass passes over", [] {
             std::string pem = HEADER + record("1 5 6 \\") + "\n";
             // 2000 characters are two more than a line takes, so the last "7 " is left over as a
             // line of its own. It is no record, and the summary still has to count the real
             // record behind it.
             for (int i = 0; i < 1000; ++i) pem += "7 ";
             return pem + "\n" + record("1 1 1") + "\n";
         }(),
         nullptr,
         "in.pem:7:1: warning: this line continues the record at line 6, whose point_count is used up: its values "
         "are not read\n"
         "in.pem:7:1999: warning: line longer than 1997 characters (a line takes 1998, its line feed among them): it "
         "is cut here, and the rest is read as a line of its own; end the line with a backslash behind a value and "
         "go on on the next line\n"
         "in.pem: 2 records, 2 points; x 0..99, y 0..99 (tall)\n"},
        {"a wrap whose point goes on behind a backslash",
         plain_header + "@POLY 0 0 0 0 0 0 0 0 0 0 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 3 1 1\r -30000\\\r\n\r 7 2 2\r\n",
         "50",
         "in.pem:6:66: warning: point 1, (-30000, 7), maps to x -7679744, beyond -32768..32767: it wraps, and is "
         "written as (-12032, 2048)\n"
         "in.pem:6:66: warning: point 1, (-30000, 7), maps to (-12032, 2048), outside the fill square 0..1023 (the "
         "summary counts every such point)\n"
         "in.pem: 1 record, 3 points; x 0..1, y 0..1 (tall); at 50%: fill x -12032..768, y 512..2048; 1 point "
         "outside the square\n"},
        {"the first point outside the square behind a backslash", HEADER + record("3 1 1 500\\") + "\n 4000 2 2\n",
         "50",
         "in.pem:6:67: warning: point 1, (500, 4000), maps to (2816, 20736), outside the fill square 0..1023 (the "
         "summary counts every such point)\n"
         "in.pem: 1 record, 3 points; x 0..99, y 0..99 (tall); at 50%: fill x 261..2816, y 261..20736; 1 point "
         "outside the square\n"},
        {"a negative percent turns the fill",
         HEADER + record("3 0 0 50 99 99 20") + "\n" + record("2 -5 3 7 7") + "\n", "-30",
         "quendril-check: warning: percent \"-30\" is negative: the fill is turned by half a turn about (512, 512)\n"
         "in.pem: 2 records, 5 points; x 0..99, y 0..99 (tall); at -30%: fill x 361..680, y 361..665\n"},
    };
    // EXPECT, not ASSERT, so that one changed output does not hide the others.
    for (const auto& k : cases) EXPECT_EQ(check_bytes(k.pem, k.percent).findings, k.output) << k.name;
}

// Records whose points make every kind of stop for a run of the kernel: numbers of
// one to seven digits (some beyond 16 bits), signs, stray blanks, tabs, pluses, CRs
// and NULs, backslashes in and behind fields, empty and long continuation lines,
// values that run out or are left over, CR LF and LF line ends, and points outside
// the square; across several 64 KiB blocks. Drawn from a fixed seed; lone CRs and
// NULs (which keep the runs out of a block) only with strays.
std::string hard_points_file(uint32_t seed, bool crlf, bool strays) {
    // The whole file follows from the seed. Adding, removing or reordering a call of next changes
    // everything drawn after it, and with it which odd cases the file holds.
    uint32_t state = seed;
    auto next = [&](uint32_t below) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on
        // every platform. The low 8 bits are dropped before the remainder is taken, since the low
        // bits of such a generator repeat after a short period.
        state = state * 1664525U + 1013904223U;
        return (state >> 8) % below;
    };
    const std::string end = crlf ? "\r\n" : "\n";
    std::string pem = crlf ? "@VERSION 10000\r\nh\r\nh\r\nh\r\nh\r\n" : HEADER;
    // Runs until 196608 bytes are reached and always finishes the record it is in, so the file
    // fills three blocks or more and records lie across their edges.
    while (pem.size() < 3 * 64 * 1024) {
        // One to 40 points. The number of values drawn below is 2 * points plus -2 to 2, so a
        // record can be short by a whole point, hold half a point too few or too many, or have one
        // point left over. With one point it may even have no value at all.
        const int points = 1 + static_cast<int>(next(40));
        // Boxes start at 0, 500 or 1000 on both axes and are 1000 wide, so the file's extent is
        // larger than a single box and small values lie in different places relative to each.
        const int origin = static_cast<int>(next(3)) * 500;
        pem += "@POLY 0 0 0 0 0 0 0 0 0 " + std::to_string(origin) + " " + std::to_string(origin) + " " +
               std::to_string(origin + 999) + " " + std::to_string(origin + 999) + " 0 0 0 0 0 0 0 0 0 0 0 0 0 " +
               std::to_string(points);
        // Mostly plain, so that runs form between the rare stops.
        const int values = 2 * points + static_cast<int>(next(5)) - 2;
        bool bare = false;  // the field begins its line
        for (int v = 0; v < values; ++v) {
            // Out of 1000, so each limit below is a share per thousand: 53 and above, about 95
            // percent, keep the small plain number drawn next. When strays is off, the two stray
            // kinds fall through the later comparisons and become empty fields.
            const uint32_t kind = next(1000);
            std::string field = std::to_string(next(50));  // few values: soon all met, and runs grow long
            // 65536 + 7 = 65543 has the same low 16 bits as a plain 7. A check that looked only at
            // the 16 bits would take it for a value already seen and miss the finding.
            if (kind < 8) field = std::to_string(65536 + next(50));  // beyond 16 bits, as a value met before
            else if (kind < 12) field = std::to_string(10000 + next(90000));
            else if (kind < 14) field = std::to_string(1000000 + next(9000000));
            else if (kind < 15) field = "12345678";
            else if (kind < 25) field = "-" + field;
            else if (kind < 27) field = "+" + field;
            else if (kind < 29) field = "0x" + field;
            else if (kind < 31) field = field + "\t";
            else if (kind < 33 && strays) field = field + "\r";
            else if (kind < 35 && strays) field = field + std::string(1, '\0');
            else if (kind < 37) field = "";
            else if (kind < 39) field = field + "\\9";
            else if (kind < 45) field = "9999";  // outside the square at most percents
            else if (kind < 48) field = "-32768";  // and then 32768, the same 16 bits beyond them
            else if (kind < 51) field = "32768";
            else if (kind < 53) field = "32767";
            // A field brings its own blank in front. Only a field that begins its line without one
            // leaves it out, which puts it in column 1.
            pem += (bare ? "" : " ") + field;
            bare = false;
            // After about one value in five the line ends. This happens behind the last value too,
            // so a record may also end in a backslash that nothing of its own follows.
            if (next(5) == 0) {
                // A continuation: mostly plain, now and then an odd one.
                const uint32_t how = next(40);
                // 6 and 7 end the record's text early: the next line is passed over.
                pem += how == 0 ? "\\ x" + end : how == 1 ? "\\" + end + end : how == 6 ? end : how == 7 ? " " + end
                                                                                                    : "\\" + end;
                // Widens the gap at the start of the line: with the blank added below and the
                // field's own one there are four.
                if (how == 2) pem += "  ";
                // A continuation line of 2100 characters, beyond the 1998 a line may take, so it
                // is cut and its rest becomes a line of its own.
                if (how == 3) pem += std::string(2100, '7') + end;
                // Usually this blank and the field's own make two at the start of the line. For 4
                // there is only the field's, and for 6 there is none.
                pem += how == 4 || how == 6 ? "" : " ";
                bare = how == 6;
                // The new line now begins with a blank and the keyword, inside a record: text that
                // looks like a record line but stands where values are expected.
                if (how == 5) pem += "@POLY";
            }
        }
        // About one record in 30 ends in a blank and a backslash, so the line of the record behind
        // it is taken as a continuation by whoever follows that backslash.
        pem += next(30) == 0 ? " \\" + end : end;
    }
    return pem;
}

// The check's findings are the same whichever kernel reads the points, and the same
// as the field steps alone give: on hard files and the benchmark's kind of file.
TEST(Check, EveryKernelGivesTheFindingsOfTheFieldSteps) {
    size_t count = 0;
    const BlockKernel* const* kernels = available_kernels(count);
    std::vector<std::string> files;
    // The four seeds cover every combination: odd ones have LF ends and even ones CR LF, and the
    // strays come in with 3 and 4. Without strays the runs can work in a block, with them the
    // field steps must take over.
    for (uint32_t seed = 1; seed <= 4; ++seed) files.push_back(hard_points_file(seed, seed % 2 == 0, seed > 2));
    std::string plain = HEADER;
    for (int r = 0; plain.size() < 200 * 1024; ++r) {
        plain += record("150");
        // A break before each value whose index leaves the remainder 15 gives 18 continuation
        // lines to a record. All values are 0..63, so they stay inside the box 0..99 and the
        // kernel has nothing to stop for.
        for (int v = 0; v < 300; ++v) plain += (v % 16 == 15 ? "\\\n " : " ") + std::to_string((v * 7 + r) % 64);
        plain += "\n";
    }
    // Nothing else in this file is odd, so its finding stands behind thousands of lines that the
    // runs passed in bulk. A run that miscounted its line ends would print a wrong line number
    // here. The file goes last because the check of plain_bytes below finds it by that.
    files.push_back(plain + record("2 1 2 3x 4") + "\n");  // a finding whose line counts every line crossed
    for (const std::string& pem : files) {
        // None skips the mapping, 95 is the usual case, 3 maps many values onto few spots, and 400
        // lies above 100.
        for (const char* percent : {static_cast<const char*>(nullptr), "95", "3", "400"}) {
            // The reference takes every field by itself and no runs. Its kernel is the first of
            // the list, which the loop below then also tries with runs, so kernel 0 is measured
            // against its own field steps.
            const Checked reference = check_bytes(pem, percent, kernels[0], false);
            for (size_t k = 0; k < count; ++k) {
                const Checked c = check_bytes(pem, percent, kernels[k]);
                EXPECT_EQ(c.findings, reference.findings) << kernels[k]->name << " at " << (percent ? percent : "none");
                EXPECT_EQ(c.total, reference.total) << kernels[k]->name;
                // The runs carry the plain file's points.
                if (&pem == &files.back()) {
                    // Equal findings alone would also come out if the runs never started. Nine
                    // tenths of the bytes must have gone through them, which makes the comparison
                    // above mean something. The addresses can be compared because pem is a
                    // reference into files.
                    EXPECT_GT(c.plain_bytes, pem.size() * 9 / 10) << kernels[k]->name;
                }
            }
        }
    }
}

// Buffers kept from one file's check serve the next as new ones do, when the two
// files lie in blocks of the same places and sizes: where the runs stop is the new
// file's (here a number beyond 16 bits where the first held a plain one).
TEST(Check, BuffersKeptFromAnotherFileGiveThisFilesFindings) {
    std::string first = HEADER;
    for (int r = 0; r < 20; ++r) {
        first += record("150");
        // The same five digits everywhere, so that one of them can be changed without moving any
        // byte behind it.
        for (int v = 0; v < 300; ++v) first += (v % 16 == 15 ? "\\\n " : " ") + std::string("12345");
        first += "\n";
    }
    std::string second = first;
    // Starts at offset 2000 and goes on at least 700 bytes at a time up to 9000, so changed
    // numbers are spread over many lines of the early file while most of it stays plain.
    for (size_t at = second.find(" 12345", 2000); at != std::string::npos && at < 9000; at = second.find(" 12345", at + 700)) {
        // The match begins with the blank, so the digit is one further on: 12345 becomes 92345,
        // which has the same length but lies beyond 16 bits.
        second[at + 1] = '9';
    }
    // Equal sizes are what the test rests on: with other offsets, stale stops from the first file
    // would no longer fit the second and might go unnoticed.
    ASSERT_EQ(second.size(), first.size());
    for (const char* percent : {static_cast<const char*>(nullptr), "95"}) {
        auto kept = std::make_unique<CheckBuffers>();
        // Run only for what it leaves in the buffers; its result is not used. New buffers are made
        // for each percent, so the second round does not start from the first one's leftovers.
        check_bytes(first, percent, nullptr, true, kept.get());
        const Checked again = check_bytes(second, percent, nullptr, true, kept.get());
        const Checked fresh = check_bytes(second, percent);
        // Makes sure that the changed numbers are reported at all. Without it, two outputs that
        // both missed them would be equal and pass.
        EXPECT_NE(fresh.findings.find("92345 is beyond"), std::string::npos) << fresh.findings;
        EXPECT_EQ(again.findings, fresh.findings) << (percent ? percent : "none");
        EXPECT_EQ(again.total, fresh.total);
    }
}

// The summary's bounds are those of the numbers quendril writes.
TEST(Check, TheSummaryHoldsTheNumbersOfThePasFile) {
    const std::string source = QUENDRIL_SOURCE_DIR;
    const Checked c = check_bytes(read_file(source + "/examples/example.pem"), "95");
    const std::string pas = read_file(source + "/examples/example.pas");
    // Starts outside what 16 bits can hold, on the wrong side of each bound, so the first pair
    // replaces all four.
    int low_x = 1 << 20, high_x = -(1 << 20), low_y = 1 << 20, high_y = -(1 << 20);
    int64_t records = 0;
    // Skips everything before the first tile line, whose words are not all numbers and would make
    // stoi throw.
    std::istringstream in(pas.substr(pas.find("@TILELINE")));
    std::vector<int> numbers;
    for (std::string word; in >> word;) {
        if (word == "@TILELINE") {
            ++records;
            // Cleared for each tile so that its first number is an x again. Pairs are told by an
            // even count, which a leftover number would shift.
            numbers.clear();
            in >> word >> word;  // the index and the pair count
        } else if (word != "\\") {
            // Whatever is neither the keyword nor a lone backslash counts as a coordinate. Numbers
            // of one pair may stand on two lines, as the stream reads over line ends.
            numbers.push_back(std::stoi(word));
            // An even count means a pair is complete: x is the number before the last and y the
            // last.
            if (numbers.size() % 2 == 0) {
                low_x = std::min(low_x, numbers[numbers.size() - 2]);
                high_x = std::max(high_x, numbers[numbers.size() - 2]);
                low_y = std::min(low_y, numbers.back());
                high_y = std::max(high_y, numbers.back());
            }
        }
    }
    // Without a single tile the bounds would still be the starting values, and the comparisons
    // below would say nothing useful.
    ASSERT_GT(records, 0);
    EXPECT_EQ(c.summary.records, records);
    EXPECT_EQ(c.summary.low.x, low_x);
    EXPECT_EQ(c.summary.high.x, high_x);
    EXPECT_EQ(c.summary.low.y, low_y);
    EXPECT_EQ(c.summary.high.y, high_y);
}

// Each kind of finding is printed a hundred times at most, but counted to the end. The limit holds
// for each kind by itself, so one frequent kind cannot push out the others.
TEST(Check, BeyondAHundredFindingsOfOneKindAreCounted) {
    std::string pem = HEADER;
    pem += record("1 5 6") + "\n";
    for (int i = 0; i < 150; ++i) pem += "@poly " + std::to_string(i) + "\n";
    // Every one of these lines gives two findings of different kinds: the tab inside the line, and
    // the field that is no plain integer because of it.
    for (int i = 0; i < 103; ++i) pem += record("1 5\tx 6") + "\n";
    const Checked c = check_bytes(pem, nullptr);
    const std::vector<std::string> lines = lines_of(c.findings);
    // Three kinds at their limit of 100 and the summary make 301. The 50, 3 and 3 beyond it appear
    // only as numbers in the last line.
    EXPECT_EQ(lines.size(), 301U);
    // The total takes in the findings not shown: 150 + 206 = 356.
    EXPECT_EQ(c.total, 150 + 2 * 103);
    EXPECT_NE(lines.back().find("; not shown: 50 more \"looks like a record\", 3 more \"white space\", 3 more \"not a "
                                "plain integer\""),
              std::string::npos)
        << lines.back();
}

// Status 0 means checked without a warning, 1 that there was one, and 2 that nothing was checked,
// because of the arguments or an unreadable file. Findings go to the output and complaints to the
// console, and each run looks at both.
TEST(CheckProgram, ExitStatusAndMessages) {
    ScratchDir dir;
    write_file(dir.path("clean.pem"), HEADER + record("2 5 5 9 9") + "\n");
    write_file(dir.path("odd.pem"), HEADER + record("1 5 x") + "\n");
    // out_start and error are only the beginnings of what is expected, but an empty one demands
    // that its stream stays empty.
    struct Run {
        std::vector<std::string> args;
        int status;
        std::string out_start;
        std::string error;
    };
    // The runs fix how a leading dash is read: -50 is taken as a percent, while -INF is refused as
    // an option unless it stands behind --. The run with 95% ends with 0, so a note alone does not
    // raise the status.
    const Run runs[] = {
        {{"clean.pem"}, 0, "clean.pem: 1 record, 2 points; x 0..99, y 0..99 (tall)\n", ""},
        {{"clean.pem", "50"}, 0, "clean.pem: 1 record, 2 points;", ""},
        {{"odd.pem", "50"}, 1, "odd.pem:6:65: warning: point 0's y \"x\" is not a plain integer", ""},
        {{}, 2, "", "usage: quendril-check [--format=gnu|json] [--fix OUT] infile.pem [percent]\n"},
        {{"a", "b", "c"}, 2, "", "usage: quendril-check [--format=gnu|json] [--fix OUT] infile.pem [percent]\n"},
        {{"--help"}, 0, "usage: quendril-check [--format=gnu|json] [--fix OUT] infile.pem [percent]\n", ""},
        {{"-V"}, 0, "quendril-check (QUENDRIL) 1.0\n", ""},
        {{"--version"}, 0, "quendril-check (QUENDRIL) 1.0\n", ""},
        {{"--bogus"}, 2, "", "quendril-check: unknown option --bogus\nusage: quendril-check [--format=gnu|json] [--fix OUT] infile.pem [percent]\n"},
        {{"-x", "clean.pem"}, 2, "", "quendril-check: unknown option -x\n"},
        {{"--format=xml", "clean.pem"}, 2, "", "quendril-check: unknown option --format=xml\n"},
        {{"clean.pem", "--fix"}, 2, "", "quendril-check: unknown option --fix\n"},
        {{"--format=gnu", "clean.pem"}, 0, "clean.pem: 1 record, 2 points; x 0..99, y 0..99 (tall)\n", ""},
        {{"--", "clean.pem"}, 0, "clean.pem: 1 record, 2 points;", ""},
        {{"clean.pem", "-x"}, 2, "", "quendril-check: unknown option -x\nusage:"},
        {{"clean.pem", "--bogus"}, 2, "", "quendril-check: unknown option --bogus\nusage:"},
        {{"clean.pem", "-INF"}, 2, "",
         "quendril-check: unknown option -INF\nquendril-check: a percent that begins with a letter goes behind --: "
         "quendril-check clean.pem -- -INF\n"},
        {{"clean.pem", "--", "-INF"}, 1, "quendril-check: warning: percent \"-INF\" is not a finite number", ""},
        {{"clean.pem", "-50"}, 1, "quendril-check: warning: percent \"-50\" is negative", ""},
        {{"clean.pem", "95%"}, 0, "quendril-check: note: percent \"95%\": the \"%\" behind the number is ignored\n"
         "clean.pem: 1 record, 2 points;", ""},
        {{"absent.pem"}, 2, "", "quendril-check: absent.pem: No such file or directory\n"},
        {{"."}, 2, "", "quendril-check: .: Is a directory\n"},
    };
    // Files are named without a folder and the scratch folder is passed along, so the messages
    // hold short, fixed names that can be compared.
    for (const Run& r : runs) {
        const ProgramRun p = run_program(QUENDRIL_CHECK_PATH, r.args, dir.root);
        const std::string name = r.args.empty() ? "(none)" : r.args[0];
        EXPECT_EQ(p.status, r.status) << name;
        // substr gives less when the output is shorter than expected, so a missing end shows up as
        // a plain mismatch and not as an exception.
        EXPECT_EQ(p.out.substr(0, r.out_start.size()), r.out_start) << name;
        if (r.out_start.empty()) {
            EXPECT_EQ(p.out, "") << name;
        }
        EXPECT_EQ(p.console.substr(0, r.error.size()), r.error) << name;
        // A prefix of length 0 would match anything, so the empty case needs this check of its
        // own.
        if (r.error.empty()) {
            EXPECT_EQ(p.console, "") << name;
        }
    }
}

}  // namespace

