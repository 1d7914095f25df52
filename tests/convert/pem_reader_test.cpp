/*
 * Checks how PEM text becomes lines, lines become fields, and fields become record values, by
 * feeding small byte strings held in memory to the reader and comparing what comes out. Small
 * helpers such as lines_of, field_values, records_of and points_of run one reader function until
 * it is exhausted or a count is reached, and tables of named cases state the expected results.
 * Behind them, a randomized test holds the field readers against a plain reference implementation,
 * and an observer writes the reader's decisions as words that whole strings are compared with.
 * Order matters throughout: the header is read before records are looked for, and a record's
 * continuation lines are passed over before the next record is sought.
 */
#include "convert/pem_reader.h"

#include "convert/pas_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Builds a Line by hand, so that field functions can be tested without an input. Nothing checks
// the size: text must leave room in line.text for the terminating NUL.
Line line_of(std::string_view text) {
    Line line;
    text.copy(line.text, text.size());
    line.text[text.size()] = '\0';
    line.length = static_cast<int>(text.size());
    return line;
}

// Every line read_line gives under limit, until it gives false.
std::vector<std::string> lines_of(std::string_view bytes, int limit) {
    MemoryInput in(bytes);
    std::vector<std::string> lines;
    Line line;
    while (read_line(in.input, line, limit)) lines.emplace_back(line.text, static_cast<size_t>(line.length));
    // At the end of the input read_line leaves an empty line behind, not the last one it gave.
    EXPECT_EQ(line.length, 0);
    return lines;
}

// A last line without a line feed is still given, but a CR alone at the end of the input makes no
// line: "1\r2\n\r" gives just "12\n". A NUL hides the rest of its line, line feed included, while
// the next line starts where it should.
TEST(ReadLine, TextRules) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // The literals are split behind \x1A because a hex escape takes all the hex digits that
    // follow, and the letters e, f, a and b are such digits. Strings holding a NUL are given their
    // length, 9 here, since the constructor would otherwise stop at the NUL.
    const Case cases[] = {
        {"lf lines", "ab\ncd\n", {"ab\n", "cd\n"}},
        {"crlf reads as lf", "ab\r\ncd\r\n", {"ab\n", "cd\n"}},
        {"a lone cr vanishes and joins digits", "1\r2\n\r", {"12\n"}},
        {"last line without lf", "ab\ncd", {"ab\n", "cd"}},
        {"empty lines stay lines", "\n\nx", {"\n", "\n", "x"}},
        {"ctrl-z ends the input",
         "ab\ncd\x1A"
         "ef\ngh\n",
         {"ab\n", "cd"}},
        {"ctrl-z at the start",
         "\x1A"
         "ab\n",
         {}},
        {"nul ends the line's text", std::string("ab\0cd\nef\n", 9), {"ab", "ef\n"}},
        {"bytes above 0x7f are plain", "\xC9\xFF\n", {"\xC9\xFF\n"}},
        {"empty input", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(lines_of(c.bytes, LINE_LIMIT), c.lines) << c.name;
}

// A limit counts the terminating NUL as well, so SHORT_LINE_LIMIT lets 98 characters through and
// LINE_LIMIT 1998. What does not fit is not lost but comes as the next line, even if it is a line
// feed alone.
TEST(ReadLine, LimitsSplitLongLines) {
    const std::string s98(98, 'a');
    const std::string s97(97, 'b');
    // The line feed counts: 97 characters and the line feed fill a short read.
    EXPECT_EQ(lines_of(s97 + "\nz", SHORT_LINE_LIMIT), (std::vector<std::string>{s97 + "\n", "z"}));
    // One character more than the case above: the line feed no longer fits and becomes a line of
    // its own, which a caller counting lines sees as an extra one.
    EXPECT_EQ(lines_of(s98 + "\nz", SHORT_LINE_LIMIT), (std::vector<std::string>{s98, "\n", "z"}));
    EXPECT_EQ(lines_of(s98 + "cd\n", SHORT_LINE_LIMIT), (std::vector<std::string>{s98, "cd\n"}));
    const std::string s1998(1998, '7');
    const std::string s1997(1997, '7');
    EXPECT_EQ(lines_of(s1997 + "\n", LINE_LIMIT), (std::vector<std::string>{s1997 + "\n"}));
    EXPECT_EQ(lines_of(s1998 + "\n", LINE_LIMIT), (std::vector<std::string>{s1998, "\n"}));
    // Carriage returns are not counted: they are gone before the limit applies.
    std::string with_cr;
    // Makes 3994 bytes that hold 1997 digits. With the closing CR LF the text is 1998 characters,
    // which just fits, although the raw bytes are twice the limit.
    for (int i = 0; i < 1997; ++i) with_cr += "\r7";
    EXPECT_EQ(lines_of(with_cr + "\r\n", LINE_LIMIT), (std::vector<std::string>{s1997 + "\n"}));
}

// The bytes fill more than three blocks, and the varying lengths let block ends fall at different
// places within lines. The number at the start of each line makes it unlike the others, so a line
// lost, doubled or joined at a block's end shows. The CR behind the third character adds a dropped
// byte to each line; with about 1500 characters at most, none is cut by the limit.
TEST(ReadLine, LinesCrossingBlocksAreWhole) {
    std::string bytes;
    std::vector<std::string> expected;
    for (int i = 0; bytes.size() < 3 * INPUT_BLOCK; ++i) {
        std::string line = std::to_string(i + 1000) + std::string(static_cast<size_t>(i % 1500), 'x') + "\n";
        bytes += line.substr(0, 3) + "\r" + line.substr(3);
        expected.push_back(line);
    }
    EXPECT_EQ(lines_of(bytes, LINE_LIMIT), expected);
}

// A reading of bytes to their end: its lines, whether it found them regular, and
// what it hashed.
struct WholeReading {
    std::vector<std::string> lines;
    // Taken from read_regular after the last line, since a later byte can still make the reading
    // irregular.
    bool regular = false;
    uint64_t bytes = 0;
    ContentHash content;
};

// Reads bytes once from start to end. known_regular is set before the first read_line, as a second
// pass would set it after a first one that found the input regular; the count and the hash are
// taken once the input is used up.
WholeReading read_whole(std::string_view bytes, bool known_regular) {
    MemoryInput in(bytes);
    in.input.known_regular = known_regular;
    WholeReading r;
    Line line;
    while (read_line(in.input, line, LINE_LIMIT)) r.lines.emplace_back(line.text, static_cast<size_t>(line.length));
    r.regular = read_regular(in.input);
    r.bytes = in.input.bytes_read;
    r.content = in.input.content;
    return r;
}

// CR LF lines up to the block's last byte, which is a CR; then next.
std::string cr_ending_the_block(std::string_view next) {
    std::string bytes;
    while (bytes.size() + 200 < INPUT_BLOCK) bytes += std::string(98, 'x') + "\r\n";
    // The loop stops with 101 to 200 bytes left to fill. Four of them go to this line's CR LF and
    // to "z\r", so the number of y's is between 97 and 196 and the unsigned subtraction cannot
    // wrap. With 150 bytes left, 146 y's are added.
    bytes += std::string(INPUT_BLOCK - 2 - bytes.size() - 2, 'y') + "\r\n";
    bytes += "z\r";
    // The cases depend on the CR being the block's very last byte, so the helper checks its own
    // arithmetic.
    EXPECT_EQ(bytes.size(), INPUT_BLOCK);
    return bytes + std::string(next);
}

// A CR keeps a reading regular only if a line feed follows it directly, and at a block's end that
// can be told only from the next block. The same block is therefore tried with a line feed, with
// another character and with nothing behind it.
TEST(ReadLine, ARegularReadingIsReadAgainAsTheScanReadsIt) {
    struct Case {
        const char* name;
        std::string bytes;
        bool regular;
    };
    const Case cases[] = {
        {"lf lines", "ab\ncd\n", true},
        {"crlf lines", "ab\r\ncd\r\nef", true},
        {"a crlf cut by the block's end", cr_ending_the_block("\nnext\r\n"), true},
        {"a cr ending the block, another character behind it", cr_ending_the_block("next\r\n"), false},
        {"a cr ending the input", cr_ending_the_block(""), false},
        {"a lone cr", "ab\rcd\r\n", false},
        {"a nul", std::string("ab\0cd\n", 6), false},
        {"a ctrl-z", "ab\n\x1A\n", false},
    };
    for (const Case& c : cases) {
        const WholeReading first = read_whole(c.bytes, false);
        EXPECT_EQ(first.regular, c.regular) << c.name;
        // Only a reading found regular may be repeated with known_regular set, so the irregular
        // cases end here.
        if (!first.regular) continue;
        const WholeReading again = read_whole(c.bytes, true);
        EXPECT_EQ(again.lines, first.lines) << c.name;
        // Both passes over an unchanged file must agree in byte count and hash, or the file would
        // seem to have changed between them.
        EXPECT_EQ(again.bytes, first.bytes) << c.name;
        EXPECT_TRUE(same_content(again.content, first.content)) << c.name;
    }
}

// A file that changed under a reading told it was regular: its bytes are read, each
// of them hashed, so that the comparison with the first reading fails.
TEST(ReadLine, AReadingWronglyKnownRegularHashesEveryByte) {
    const std::string cases[] = {
        std::string("ab\0cd\nef\n", 9),
        "ab\rcd\nef\r",
        "ab\ncd\x1A" "ef\n",
        cr_ending_the_block("next\n"),
    };
    for (const std::string& bytes : cases) {
        const WholeReading r = read_whole(bytes, true);
        // The count takes in the bytes behind the Ctrl-Z too, where an ordinary reading would have
        // ended. The text of the lines is left open, because the promise of a regular input was
        // broken.
        EXPECT_EQ(r.bytes, bytes.size());
        EXPECT_FALSE(r.lines.empty());
    }
}

// Opening /proc/self/mem succeeds on Linux, but reading at offset 0 fails, as no memory is mapped
// at address 0. This gives a read error, as opposed to an end of file, without any special setup.
TEST(ReadLine, AFailedReadEndsTheInputAndIsRemembered) {
    PemInput input;
    const int fd = ::open("/proc/self/mem", O_RDONLY);
    ASSERT_GE(fd, 0);
    start_input(input, fd);
    Line line;
    EXPECT_FALSE(read_line(input, line, LINE_LIMIT));
    EXPECT_TRUE(input.read_failed);
    // A second call must give false again: once a read has failed, the input stays ended.
    EXPECT_FALSE(read_line(input, line, LINE_LIMIT));
    ::close(fd);
}

TEST(StripNewline, RemovesOneLineFeedOnly) {
    // Only a line feed in the last place goes, and only one: "a\n\n" keeps its first. The blank in
    // "ab \n" stays, since it still separates an empty last field.
    const std::pair<const char*, const char*> cases[] = {{"ab\n", "ab"}, {"ab", "ab"},     {"\n", ""},
                                                         {"", ""},       {"ab \n", "ab "}, {"a\n\n", "a\n"}};
    for (const auto& [text, expected] : cases) {
        Line line = line_of(text);
        strip_newline(line);
        EXPECT_EQ(std::string(line.text, static_cast<size_t>(line.length)), expected) << text;
    }
}

// The values of the fields of text, from the start, as read_field_value gives them.
std::vector<int32_t> field_values(std::string_view text, int count) {
    const Line line = line_of(text);
    std::vector<int32_t> values;
    int position = 0;
    for (int i = 0; i < count; ++i) values.push_back(read_field_value(line, position));
    EXPECT_LE(position, line.length);
    return values;
}

TEST(Fields, BlanksAloneSeparate) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<int32_t> values;
    };
    // Most cases ask for one field more than the text holds, to show that the end of the line
    // reads as 0. A tab does not separate: in "12\t34 7" the number stops at the tab and 34 is
    // never given, while in "\t34 7" the tab is leading white space and the value is 34.
    const Case cases[] = {
        {"single blanks", "1 22 -3", {1, 22, -3, 0}},
        {"two blanks enclose an empty field", "1  2", {1, 0, 2, 0}},
        {"leading blank makes field 0 empty", " 5 6", {0, 5, 6, 0}},
        {"trailing blank makes an empty last field", "5 ", {5, 0, 0}},
        {"tab belongs to its field", "12\t34 7", {12, 7}},
        {"field beginning with a tab", "\t34 7", {34, 7}},
        {"end of line stays at the end", "", {0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(field_values(c.text, static_cast<int>(c.values.size())), c.values) << c.name;
}

// White space and the sign use up the nine characters that count. "-99999999999" therefore keeps
// eight digits, and nine tabs leave no room for the 5 behind them. Nine digits at most also means
// that a value always fits in 32 bits.
TEST(Fields, NumbersBySignAndDigits) {
    const std::pair<const char*, int32_t> cases[] = {
        {"+17", 17},
        {"-32768", -32768},
        {"32767", 32767},
        {"-", 0},
        {"+", 0},
        {"+-5", 0},
        {"--5", 0},
        {"x12", 0},
        {"12abc", 12},
        {"0x10", 0},
        {"\v\f7", 7},
        {"\n", 0},
        {"12\n", 12},
        {"7\\", 7},
        {"-0", 0},
        {"123456789", 123456789},
        {"1234567890", 123456789},  // only FIELD_LIMIT characters count
        {"-99999999999", -99999999},
        {"\t\t\t\t\t\t\t\t\t5", 0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(field_values(text, 1), std::vector<int32_t>{value}) << text;
}

// next_field gives the field's length through its last argument and returns where the next field
// begins, one past the blank. In "ab  cde " the field at 3 is empty because a blank stands there.
// At the line's end, 8, the length is 0 and the position no longer moves, so a caller cannot tell
// this from an empty field by the length alone.
TEST(Fields, NextFieldLengthsAndPositions) {
    const Line line = line_of("ab  cde ");
    int length = -1;
    int position = next_field(line, 0, length);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(position, 3);
    position = next_field(line, position, length);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(position, 4);
    position = next_field(line, position, length);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(position, 8);
    position = next_field(line, position, length);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(position, 8);
}

// Passing over fields lands on the first character behind the last blank passed,
// a word of four zero fields taken at once only where four fields remain.
TEST(Fields, SkipFieldsLandsBehindTheCountedBlanks) {
    struct Case {
        const char* name;
        const char* text;
        int count;
        int position;
    };
    // A word is eight bytes, so "0 0 0 0 " is four fields. With seven to pass, the first word
    // takes four and the three left must be counted singly, which ends at 14 and not at 16. In
    // "1234567 89 1" the blank is the word's eighth byte, and the landing place, 8, lies just
    // outside that word.
    const Case cases[] = {
        {"three fields before a word of zeros", "0 0 0 0 9", 3, 6},
        {"four fields as one word of zeros", "0 0 0 0 9", 4, 8},
        {"five, the fifth behind the word", "0 0 0 0 0 0 0 0 9", 5, 10},
        {"seven, three of them in the second word", "0 0 0 0 0 0 0 0 9", 7, 14},
        {"fields of other widths", "12 345 6 7890 1", 3, 9},
        {"a blank in a word's last byte", "1234567 89 1", 1, 8},
        {"none", "0 0 0 0 9", 0, 0},
        {"fewer fields than asked", "0 0", 3, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(skip_fields(line_of(c.text), 0, c.count), c.position) << c.name;
}

bool header_passes(std::string_view bytes) {
    MemoryInput in(bytes);
    Line line;
    return read_pem_header(in.input, line);
}

TEST(Header, VersionMarkOnTheFirst14Characters) {
    const std::pair<std::string, bool> cases[] = {
        {"@VERSION 10000\na\nb\nc\nd\n", true},
        {"@VERSION 10000 more\n", true},
        {"@VERSION 100001\n", true},
        {"@VERSION 10000", true},
        {"@VERSION 10000\r\n", true},
        {"@VERSION 20000\n", false},
        {"@version 10000\n", false},
        {" @VERSION 10000\n", false},
        {"@VERSION 1000\n", false},
        {"@VERSION 1\r0000\n", true},  // the carriage return is gone before the test
        {std::string("@VERSION 1000\0"
                     "0\n",
                     16),
         false},
        {"", false},
    };
    for (const auto& [bytes, passes] : cases) EXPECT_EQ(header_passes(bytes), passes) << bytes;
}

// The record lines next_poly_line finds behind the header, first characters only.
std::vector<std::string> records_of(std::string_view bytes) {
    // The header must be read first, as it uses up the five lines that are never taken for
    // records. Its verdict is not looked at here; header_passes covers that.
    MemoryInput in(bytes);
    Line line;
    read_pem_header(in.input, line);
    std::vector<std::string> records;
    while (next_poly_line(in.input, line)) records.emplace_back(line.text, static_cast<size_t>(line.length));
    return records;
}

TEST(Header, FiveLinesAreReadWhateverTheyHold) {
    EXPECT_EQ(records_of("@VERSION 10000\n@POLY 1\n@POLY 2\n@POLY 3\n@POLY 4\n@POLY 5\n"),
              std::vector<std::string>{"@POLY 5"});
    // A first line of more than 98 characters: its rest is header line 2.
    EXPECT_EQ(records_of("@VERSION 10000" + std::string(90, 'x') + "\n2\n3\n4\n@POLY 9\n"),
              std::vector<std::string>{"@POLY 9"});
    // Header line 4 takes up to 1998 characters, the others 98.
    EXPECT_EQ(records_of("@VERSION 10000\n2\n3\n" + std::string(1500, '4') + "\n5\n@POLY 6\n"),
              std::vector<std::string>{"@POLY 6"});
    EXPECT_EQ(records_of("@VERSION 10000\n2\n3\n4\n5\n"), std::vector<std::string>{});
}

TEST(PolyLines, OnlyExactRecordLinesCount) {
    // A record line starts in column 0 with "@POLY" and a blank, in capitals. "@POLY" alone fails
    // for want of the blank, while "@POLY " with nothing behind it counts. The expected texts also
    // show that next_poly_line gives its lines without the line feed.
    const std::string body = "@POLY 1\n@POLY\n@poly 2\n @POLY 3\n\n@POLYGON 4\n@POLY \r\nnothing\n@POLY 5";
    EXPECT_EQ(records_of(pem_header() + body), (std::vector<std::string>{"@POLY 1", "@POLY ", "@POLY 5"}));
    // A record line past 1998 characters: its rest is a line of its own.
    const std::string long_line = "@POLY " + std::string(1992, '1') + "@POLY 7\n";
    // The mark's six characters and 1992 digits fill the 1998 exactly, so "@POLY 7" starts a new
    // line and is taken as a record although no line feed precedes it.
    EXPECT_EQ(records_of(pem_header() + long_line),
              (std::vector<std::string>{"@POLY " + std::string(1992, '1'), "@POLY 7"}));
}

TEST(Continuation, FirstPassSkipsThroughTheFirstLineWithoutBackslash) {
    // "@POLY 2" continues the first record and "plain" ends it: neither is read again.
    const std::string body = "@POLY 1 \\\n@POLY 2 \\ x\nplain\n@POLY 3\n@POLY 4\n";
    MemoryInput in(pem_header() + body);
    Line line;
    read_pem_header(in.input, line);
    ASSERT_TRUE(next_poly_line(in.input, line));
    skip_continuation_lines(in.input, line);
    ASSERT_TRUE(next_poly_line(in.input, line));
    EXPECT_STREQ(line.text, "@POLY 3");
    skip_continuation_lines(in.input, line);  // no backslash: nothing passed over
    ASSERT_TRUE(next_poly_line(in.input, line));
    EXPECT_STREQ(line.text, "@POLY 4");
    // Input ending behind a backslash: the skip stops, and so does the pass.
    MemoryInput cut(pem_header() + "@POLY 1\\");
    read_pem_header(cut.input, line);
    ASSERT_TRUE(next_poly_line(cut.input, line));
    skip_continuation_lines(cut.input, line);
    EXPECT_FALSE(next_poly_line(cut.input, line));
}

// A coordinate with the flag that tells whether its field held a backslash, that is, whether the
// values after it come from the following line.
struct PointRead {
    int32_t value;
    bool continued;
};

// Reads count coordinates from the first line of bytes, following backslashes.
std::vector<PointRead> points_of(std::string_view bytes, int count) {
    MemoryInput in(bytes);
    Line line;
    read_line(in.input, line, LINE_LIMIT);
    // Only the first line loses its line feed here; lines read behind a backslash keep theirs.
    // That is why " 2\n" gives 2 and then 0, and the 3 on the line below is not reached.
    strip_newline(line);
    std::vector<PointRead> reads;
    int position = 0;
    for (int i = 0; i < count; ++i) {
        // Cleared for each value, so that the flag of an earlier coordinate cannot carry over to
        // this one.
        bool continued = false;
        const int32_t value = read_point_value(in.input, line, position, continued);
        reads.push_back({value, continued});
    }
    return reads;
}

bool operator==(const PointRead& a, const PointRead& b) { return a.value == b.value && a.continued == b.continued; }

// GoogleTest finds this by its name and argument type, and uses it to print a failed comparison: 2
// with a backslash appears as "2\".
void PrintTo(const PointRead& p, std::ostream* os) { *os << p.value << (p.continued ? "\\" : ""); }

TEST(Continuation, PointValuesFollowBackslashes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<PointRead> reads;
    };
    // A backslash ends its field and its line, and one blank at the start of the next line is
    // passed over. "5 \" therefore gives 5, then 0 for the field that holds only the backslash,
    // and then 6. In "1234567890\" the backslash is the eleventh character, beyond the nine that
    // count for the number, yet it must still be seen.
    const Case cases[] = {
        {"backslash behind the digits", "1 2\\\n 3 4\n", {{1, false}, {2, true}, {3, false}, {4, false}}},
        {"no blank to skip", "1\\\n2 3\n", {{1, true}, {2, false}, {3, false}}},
        {"second leading blank is an empty field", "1\\\n  2\n", {{1, true}, {0, false}, {2, false}}},
        {"blank before the backslash adds a zero", "5 \\\n 6\n", {{5, false}, {0, true}, {6, false}}},
        {"text after the backslash is ignored", "5\\ 99 99\n 6\n", {{5, true}, {6, false}}},
        {"lone backslash is zero", "\\\n 7\n", {{0, true}, {7, false}}},
        {"line feed of a continuation line is part of its last field",
         "1\\\n 2\n3\n",
         {{1, true}, {2, false}, {0, false}}},
        {"input ends behind a backslash", "8\\", {{8, true}, {0, false}, {0, false}}},
        {"backslash beyond the field limit still ends the line", "1234567890\\\n 4\n", {{123456789, true}, {4, false}}},
        {"continuation lines go on continuing", "1\\\n 2\\\n 3\n", {{1, true}, {2, true}, {3, false}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(points_of(c.bytes, static_cast<int>(c.reads.size())), c.reads) << c.name;
    }
}

}  // namespace

namespace {

// The number of a field by the rules, written out plainly: white space, one sign,
// digits, within the first FIELD_LIMIT characters.
int32_t reference_value(std::string_view field) {
    // Cut before anything else, so that white space and the sign count toward the limit as they do
    // in the reader.
    field = field.substr(0, std::min<size_t>(field.size(), FIELD_LIMIT));
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
    bool negative = false;
    // Takes one sign at most. In "+-5" the minus is then no digit, so the value stays 0.
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    int32_t value = 0;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') value = value * 10 + (field[i++] - '0');
    return negative ? -value : value;
}

// A byte for a random field: any of the 256, weighted toward what fields are made of
// and toward '/' and ':', the bytes on either side of the digits.
char field_byte(TestRandom& random) {
    // The bounds add up: 40 in 100 are digits, 8 each '/', ':' and signs, 10 blanks, 4 backslashes
    // and 4 tabs or line feeds. The last 18 are drawn from all byte values, the only way a NUL
    // gets in.
    const uint32_t pick = random.below(100);
    if (pick < 40) return static_cast<char>('0' + random.below(10));
    if (pick < 48) return '/';
    if (pick < 56) return ':';
    if (pick < 64) return random.below(2) == 0 ? '-' : '+';
    if (pick < 74) return ' ';
    if (pick < 78) return '\\';
    if (pick < 82) return random.below(2) == 0 ? '\t' : '\n';
    return static_cast<char>(random.below(256));
}

// A line of random fields in line, its text ending at its first NUL as the reader
// leaves it, and the bytes behind its terminator filled with digits, which no reading
// may take. Some lines are as long as a line can be.
void random_line(TestRandom& random, Line& line) {
    const bool longest = random.below(8) == 0;
    const int length = longest ? LINE_LIMIT - 1 : static_cast<int>(random.below(40));
    for (int i = 0; i < length; ++i) line.text[i] = field_byte(random);
    // A NUL drawn at random shortens the line, even one meant to be of full length, because the
    // reader never leaves a NUL within a line's text.
    const char* nul = static_cast<const char*>(std::memchr(line.text, '\0', static_cast<size_t>(length)));
    line.length = nul != nullptr ? static_cast<int>(nul - line.text) : length;
    line.text[line.length] = '\0';
    for (int i = line.length + 1; i < static_cast<int>(sizeof line.text); ++i) line.text[i] = '7';
}

// Every reading of a field agrees with the plain rules on random fields drawn from
// all byte values: skip_fields, read_field_value, read_plain_coordinate (where it
// takes a field, and it takes every plain one), and read_point_value with its
// backslash. Some lines are as long as a line can be, their last field at the very end
// of the line buffer.
TEST(Fields, EveryFieldReadsAsThePlainRulesSay) {
    // The fixed seed repeats the same lines in every run, so a failure can be reproduced.
    TestRandom random(12345);
    // Supplies the line that read_point_value fetches when a random field holds a backslash. The
    // checks below do not depend on what that line holds.
    MemoryInput next_lines(std::string(200000, '\n'));
    for (int round = 0; round < 40000; ++round) {
        Line line;
        random_line(random, line);
        const std::string text(line.text, static_cast<size_t>(line.length));
        // Passing over fields a word at a time lands where passing over them one by one does.
        const int count = static_cast<int>(random.below(30));
        int one_by_one = 0;
        // count runs up to 29 and is often more than the line has; both ways must then stop at the
        // line's end.
        for (int i = 0, ignored = 0; i < count; ++i) one_by_one = next_field(line, one_by_one, ignored);
        ASSERT_EQ(skip_fields(line, 0, count), one_by_one) << count << " fields of '" << text << "'";
        int position = 0;
        for (size_t start = 0;;) {
            const size_t blank = text.find(' ', start);
            // For the last field blank is npos, and substr cuts the huge count down to the rest of
            // the text.
            const std::string_view field = std::string_view(text).substr(start, blank - start);
            const int32_t expected = reference_value(field);
            ASSERT_EQ(read_field_value(line, position), expected) << "'" << text << "' at " << start;

            int32_t value = 0;
            const char* at = line.text + start;
            const size_t sign = !field.empty() && (field[0] == '-' || field[0] == '+') ? 1 : 0;
            const size_t digits = field.find_first_not_of("0123456789", sign);
            // Plain: a minus or no sign, one to seven digits (a plus is left to the general way).
            const bool plain = (digits == std::string_view::npos ? field.size() : digits) == field.size() &&
                               field.size() - sign <= 7 && (sign == 0 || field[0] == '-');
            // Checked both ways: a field it takes must have the right value and end position, and
            // a field it refuses must not be plain. It may take more than the plain ones, as long
            // as the result is right.
            if (read_plain_coordinate(at, line.text + line.length, value)) {
                ASSERT_EQ(value, expected) << "'" << text << "' at " << start;
                ASSERT_EQ(at - line.text, position) << "'" << text << "' at " << start;
            } else {
                ASSERT_FALSE(plain) << "a plain field left to the general way: '" << text << "' at " << start;
            }

            // A backslash makes read_point_value replace the line with the next one, so it works
            // on a copy; the loop still needs the original for the fields that follow.
            Line copy = line;
            int point_at = static_cast<int>(start);
            bool continued = false;
            const size_t backslash = field.find('\\');
            const int32_t point = read_point_value(next_lines.input, copy, point_at, continued);
            ASSERT_EQ(point, reference_value(field.substr(0, backslash))) << "'" << text << "' at " << start;
            ASSERT_EQ(continued, backslash != std::string_view::npos) << "'" << text << "' at " << start;
            // After a backslash the position belongs to the line fetched, so it can be compared
            // only if none was found.
            if (!continued) {
                ASSERT_EQ(point_at, position) << "'" << text << "' at " << start;
            }

            if (blank == std::string::npos) break;
            // A blank at the very end puts start at the text's length, which gives one more round
            // for the empty last field.
            start = blank + 1;
            ASSERT_EQ(position, static_cast<int>(start)) << text;
        }
        ASSERT_EQ(position, line.length) << text;
    }
}

}  // namespace

namespace {

// The events an observer is told, one word each: kind, then the places that matter.
struct EventLog {
    // A pointer, so that copies of the observer append to the same string. The string must outlive
    // the reading.
    std::string* log;
    static constexpr bool active = true;
    void operator()(const ReadEventAt& e) const {
        // Indexed by the event's kind, so the words must stand in the order of ReadEvent. A kind
        // added in the middle needs its word in the same place, and one added at the end without a
        // word would read past the array.
        static const char* const NAMES[] = {"line", "cut", "cr", "nul", "end", "header", "record", "other",
                                            "passed", "read", "field", "wide", "backslash", "unread", "begins", "point"};
        *log += NAMES[static_cast<int>(e.kind)];
        switch (e.kind) {
            // Offsets count the bytes of the input and the end is exclusive: "ab\r\n" is line@0-4,
            // with the dropped CR included. The index used by other events counts characters of
            // the line's text, after CRs are gone.
            case ReadEvent::line_taken: *log += "@" + std::to_string(e.offset) + "-" + std::to_string(e.end); break;
            case ReadEvent::carriage_return: *log += "@" + std::to_string(e.offset) + ":" + std::to_string(e.index); break;
            case ReadEvent::input_end: *log += e.flag ? "@z" + std::to_string(e.offset) : ""; break;
            case ReadEvent::line_cut: *log += "@" + std::to_string(e.offset); break;
            case ReadEvent::nul: *log += ":" + std::to_string(e.index); break;
            case ReadEvent::field_value:
                *log += std::to_string(e.field) + ":" + std::to_string(e.index) + "=" + std::to_string(e.value) + "/" +
                        std::to_string(e.why);
                break;
            case ReadEvent::beyond_16_bits: *log += std::to_string(e.field) + "=" + std::to_string(e.value); break;
            // A plus means that the backslash was followed to the next line, a minus that it was
            // seen but not followed.
            case ReadEvent::backslash: *log += std::to_string(e.field) + ":" + std::to_string(e.index) + (e.flag ? "+" : "-"); break;
            case ReadEvent::unread_values: *log += ":" + std::to_string(e.index); break;
            case ReadEvent::point:
                *log += std::to_string(e.field) + "(" + std::to_string(e.value) + "," + std::to_string(e.value_y) + ")";
                break;
            case ReadEvent::point_begins: *log += std::to_string(e.field); break;
            default: break;
        }
        *log += " ";
    }
};

std::string events_of_lines(std::string_view bytes, int limit) {
    MemoryInput in(bytes);
    std::string log;
    Line line;
    // The body is empty because only the events are wanted, not the lines.
    while (read_line(in.input, line, limit, EventLog{&log})) {
    }
    return log;
}

// The record lines of the body as both passes read them, the first pass's events first.
std::string events_of_passes(const std::string& body) {
    // These five header lines take 23 bytes, 15 for the first and 2 for each of the others, so the
    // record line starts at offset 23 in the expected events.
    const std::string pem = "@VERSION 10000\n2\n3\n4\n5\n" + body;
    std::string first;
    std::string second;
    {
        MemoryInput in(pem);
        Line line;
        read_pem_header(in.input, line);
        Extent extent;
        int64_t count = 0;
        gather_extent(in.input, line, extent, count, [](const RecordBox&) {}, EventLog{&first});
    }
    // A new input over the same bytes, so that the second pass starts again at offset 0.
    MemoryInput in(pem);
    Line line;
    read_pem_header(in.input, line);
    auto out = std::make_unique<PasOutput>();
    // No file stands behind this output: the descriptor is -1, and discard is set before anything
    // is written.
    start_output(*out, -1);
    out->discard = true;
    CoordinateCache cache;
    // The extent is a fixed one, not what the first pass gathered, so the second half of the log
    // does not hang on the first pass's result.
    write_pas_file(in.input, *out, cache, 1, Extent{0, 99, 0, 99}, false, 1.0F, EventLog{&second});
    return first + "| " + second;
}

TEST(ReadEvents, TheLineReaderTellsWhatItDrops) {
    // With a limit of 4, three characters fit: "abcdef\n" comes as "abc", "def" and the line feed
    // alone, with a cut told at 3 and at 6. In "1\r2\r\r3\n" the CRs lie at offsets 1, 3 and 4 but
    // at indexes 1, 2 and 2, because a dropped CR does not advance the text.
    const struct {
        const char* name;
        std::string bytes;
        int limit;
        const char* events;
    } cases[] = {
        {"plain lines", "ab\ncd", LINE_LIMIT, "line@0-3 line@3-5 end "},
        {"CR LF", "ab\r\ncd\r\n", LINE_LIMIT, "cr@2:2 line@0-4 cr@6:2 line@4-8 end "},
        {"lone CRs, each at its offset", "1\r2\r\r3\n", LINE_LIMIT, "cr@1:1 cr@3:2 cr@4:2 line@0-7 end "},
        {"a NUL ends the text", std::string("ab\0cd\nx", 7), LINE_LIMIT, "nul:2 line@0-6 line@6-7 end "},
        {"a cut at the limit", "abcdef\n", 4, "line@0-3 cut@3 line@3-6 cut@6 line@6-7 end "},
        {"a Ctrl-Z ends the input", "ab\nc\x1A" "d\n", LINE_LIMIT, "line@0-3 line@3-4 end@z4 "},
    };
    for (const auto& c : cases) EXPECT_EQ(events_of_lines(c.bytes, c.limit), c.events) << c.name;
}

TEST(ReadEvents, ThePassesTellTheirDecisions) {
    const std::string box = "@POLY 0 0 0 0 0 0 0 0 0 0 0 99 99 0 0 0 0 0 0 0 0 0 0 0 0 0 ";
    // The passes differ on a backslash in the point count: the first follows it and passes over
    // "xx", while the second takes the count as 1, reads the point from the same line and later
    // meets "xx" as an ordinary line. The first pass gives -1 as the field number of a backslash.
    const struct {
        const char* name;
        std::string body;
        const char* events;
    } cases[] = {
        {"a plain record", box + "1 5 6\n",
         "line@23-89 record end | line@23-89 record begins0 point0(5,6) end "},
        {"a point's backslash, followed by both passes", box + "2 5 6\\\n 7 8\n",
         "line@23-90 record backslash-1:65+ line@90-95 passed end | line@23-90 record begins0 backslash29:65+ line@90-95 "
         "read point0(5,6) begins1 point1(7,8) end "},
        {"a backslash in the count, followed by the first pass only", box + "1\\ 5 6\nxx\n",
         "line@23-90 record backslash-1:61+ line@90-93 passed end | line@23-90 record backslash27:61- "
         "field27:60=1/2 begins0 point0(5,6) line@90-93 other end "},
        {"values left over, and a field in part", box + "1 5 6x 9\n",
         "line@23-92 record end | line@23-92 record begins0 field29:64=6/2 point0(5,6) unread:67 end "},
        {"a value beyond 16 bits", box + "1 40000 6\n",
         "line@23-93 record end | line@23-93 record begins0 wide28=40000 point0(40000,6) end "},
    };
    for (const auto& c : cases) EXPECT_EQ(events_of_passes(c.body), c.events) << c.name;
}

}  // namespace
