#include "convert/pem_guard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "convert/fill_placement.h"
#include "convert/pem_reader.h"
#include "test_support.h"

namespace {

GuardVerdict verdict(const std::string& bytes) {
    return guard_verdict(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

const char* name_of(GuardVerdict v) {
    switch (v) {
        case GuardVerdict::pem:
            return "pem";
        case GuardVerdict::pas:
            return "pas";
        case GuardVerdict::cut_pas:
            return "cut_pas";
        case GuardVerdict::other:
            return "other";
    }
    return "?";
}

const std::string PAS_HEADER = "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 1\r\n";
const std::string PAS = PAS_HEADER + "@TILELINE 0 1 512 512\r\n";

// Each line end of text replaced by end.
std::string with_line_ends(const std::string& text, const std::string& end) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\r\n") == 0) {
            result += end;
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

}  // namespace

// Each reading that can find a PEM file, each way a PAS file is saved, and where a
// PAS header cut short parts from a PEM file's first line.
TEST(PemGuard, TellsPemFromPasAndACutPasHeader) {
    const std::string record = poly_line(0, 0, 9, 9, 1, {1, 1});
    struct Case {
        const char* name;
        std::string bytes;
        GuardVerdict expected;
    };
    const Case cases[] = {
        {"a PEM file", pem_header() + record + "\n", GuardVerdict::pem},
        {"its header only", pem_header(), GuardVerdict::pem},
        {"a record keyword split by a CR", "notes\n@\rPOLY 0 0\n", GuardVerdict::pem},
        {"a record keyword split by two CRs", "notes\r\n@PO\r\rLY 0 0\r\n", GuardVerdict::pem},
        {"a PAS header, then a record keyword split by a CR", PAS + "@\rPOLY 0 0\r\n", GuardVerdict::pem},
        {"a version mark split by a CR", "@VER\rSION 10000\nheader 2\n", GuardVerdict::pem},
        {"a version mark behind a CR", "\r@VERSION 10000\n\n@SYSENV 0\n@TILE 1\n", GuardVerdict::pem},
        {"PAS header lines, then a PEM line", PAS_HEADER + "header 5\r\n", GuardVerdict::pem},
        {"PAS header lines, then an empty line", PAS_HEADER + "\r\n", GuardVerdict::pem},
        {"PAS header lines over a record", PAS_HEADER + record + "\n", GuardVerdict::pem},
        {"a record keyword inside a PAS record line", PAS_HEADER + "@TILELINE 0 1 5 5 @POLY 0\r\n", GuardVerdict::pem},
        {"a record keyword split by a CR inside a cut PAS header", "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE @\rPOLY",
         GuardVerdict::pem},
        {"a PAS header in lower case", "@version 10000\n\n@sysenv 0\n@tile 1\n", GuardVerdict::pem},
        {"a blank before the PAS header", " " + PAS, GuardVerdict::pem},
        {"more behind the mark on line 1", "@VERSION 10000 x\r\n\r\n@SYSENV 0\r\n@TILE 1\r\n", GuardVerdict::pem},
        {"a blank on line 3", "@VERSION 10000\r\n\r\n@SYSENV 0 \r\n@TILE 1\r\n", GuardVerdict::pem},
        {"cut within the version number", "@VERSION 1000", GuardVerdict::pem},
        {"cut within a PEM line 2", "@VERSION 10000\nheader", GuardVerdict::pem},
        {"a PAS file", PAS, GuardVerdict::pas},
        {"its header only", PAS_HEADER, GuardVerdict::pas},
        {"its header only, the last line ended by CR", "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 1\r", GuardVerdict::pas},
        {"LF line ends", with_line_ends(PAS, "\n"), GuardVerdict::pas},
        {"CR line ends only", with_line_ends(PAS, "\r"), GuardVerdict::pas},
        {"CR CR LF line ends", with_line_ends(PAS, "\r\r\n"), GuardVerdict::pas},
        {"CR CR LF line ends, the last LF cut off", with_line_ends(PAS_HEADER, "\r\r\n").substr(0, 41),
         GuardVerdict::pas},
        {"a byte-order mark", "\xEF\xBB\xBF" + PAS, GuardVerdict::pas},
        {"a blank and a tab at the end of line 1", "@VERSION 10000 \t\r\n\r\n@SYSENV 0\r\n@TILE 1\r\n",
         GuardVerdict::pas},
        {"cut within a record's head", PAS_HEADER + "@TILEL", GuardVerdict::pas},
        {"cut after line 1", "@VERSION 10000\r\n", GuardVerdict::cut_pas},
        {"cut after line 2", "@VERSION 10000\r\n\r\n", GuardVerdict::cut_pas},
        {"cut after line 2, CR line ends", "@VERSION 10000\r\r", GuardVerdict::cut_pas},
        {"cut within line 3", "@VERSION 10000\n\n@SYS", GuardVerdict::cut_pas},
        {"cut within line 4", "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TI", GuardVerdict::cut_pas},
        {"cut before line 4's end", "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 12", GuardVerdict::cut_pas},
        {"the version mark alone, a blank behind it", "\xEF\xBB\xBF@VERSION 10000 ", GuardVerdict::cut_pas},
        {"a line beginning @POLYGON", "notes\n@POLYGON\n", GuardVerdict::pem},
        {"a text file", "notes\n", GuardVerdict::other},
        {"cut within the version mark", "@VERS", GuardVerdict::other},
        {"a byte-order mark alone", "\xEF\xBB\xBF", GuardVerdict::other},
        {"an empty file", "", GuardVerdict::other},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(name_of(verdict(c.bytes)), name_of(c.expected)) << c.name;
        EXPECT_EQ(guard_protects(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
                  c.expected == GuardVerdict::pem)
            << c.name;
    }
}

// A start as long as the look may be followed by more of the file: its end neither
// ends nor cuts a PAS header there, so a PEM file whose lines 2 to 4 read as a PAS
// header stays kept whatever lies behind the look.
TEST(PemGuard, TheEndOfTheLookIsNoEndOfTheFile) {
    std::string long_fourth = "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 1";
    long_fourth.resize(PEM_GUARD_LOOK, '0');
    EXPECT_EQ(verdict(long_fourth), GuardVerdict::pem);
    EXPECT_EQ(verdict(long_fourth.substr(0, PEM_GUARD_LOOK - 1)), GuardVerdict::cut_pas);

    std::string header_at_the_end = PAS_HEADER;
    header_at_the_end.insert(header_at_the_end.size() - 2, PEM_GUARD_LOOK - PAS_HEADER.size(), '0');
    ASSERT_EQ(header_at_the_end.size(), PEM_GUARD_LOOK);
    EXPECT_EQ(verdict(header_at_the_end), GuardVerdict::pem);
    header_at_the_end.erase(header_at_the_end.size() - 3, 1);
    EXPECT_EQ(verdict(header_at_the_end), GuardVerdict::pas);

    // A PAS file of any length is told by its fifth line.
    std::string pas = PAS;
    while (pas.size() < PEM_GUARD_LOOK) pas += "@TILELINE 1 1 512 512\r\n";
    EXPECT_EQ(verdict(pas.substr(0, PEM_GUARD_LOOK)), GuardVerdict::pas);
}

// Files that read as PAS to the eye, in which the converter's own reader finds a
// record: each is kept.
TEST(PemGuard, KeepsEveryFileInWhichTheReaderFindsARecord) {
    const std::string record = poly_line(0, 0, 9, 9, 1, {1, 1});
    // Header line 5 takes 98 characters; the reader takes the rest of the line as a
    // line of its own, a record line here.
    std::string head = "@TILELINE 0 1 5 5";
    head.resize(98, ' ');
    const std::string cases[] = {
        PAS + "@\r" + record.substr(1) + "\r\n",
        PAS_HEADER + head + record + "\r\n",
    };
    for (const std::string& bytes : cases) {
        auto in = std::make_unique<MemoryInput>(bytes);
        Line line;
        ASSERT_TRUE(read_pem_header(in->input, line)) << bytes;
        Extent extent;
        int64_t records = 0;
        gather_extent(in->input, line, extent, records);
        EXPECT_EQ(records, 1) << bytes;
        EXPECT_EQ(verdict(bytes), GuardVerdict::pem) << bytes;
    }
}
