#include "convert/pas_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "test_support.h"

namespace {

// What a run of write_pas_file writes for pem at percent fraction f, with cache.
std::string convert_bytes(const std::string& pem, float f, CoordinateCache& cache) {
    return convert_in_memory(pem, f, cache);
}

std::string convert_bytes(const std::string& pem, float f) {
    auto cache = std::make_unique<CoordinateCache>();
    return convert_bytes(pem, f, *cache);
}

const std::string HEADER_0 = "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 0\r\n";

TEST(PasWriter, HeaderAloneWithoutRecords) {
    EXPECT_EQ(convert_bytes(pem_header() + "no records here\n", 1.0F), HEADER_0);
}

TEST(PasWriter, RecordShapes) {
    struct Case {
        const char* name;
        std::string body;
        int records;
        std::string tiles;
    };
    // Every record here has the box (0, 0, 99, 99), so at f = 1 an offset (a, b) lands
    // near (a * 10.24, b * 10.24).
    const std::string box = "@POLY 0 0 0 0 0 0 0 0 0 0 0 99 99 0 0 0 0 0 0 0 0 0 0 0 0 0 ";
    const Case cases[] = {
        {"one point is written twice", box + "1 50 50\n", 1, "@TILELINE 0 2 512 512 512 512\r\n"},
        {"marker after the whole point when x ends a line", box + "2 0\\\n 0 50 50\n", 1,
         "@TILELINE 0 3 0 0 \\\r\n512 512 0 0\r\n"},
        {"one marker when x and y both end lines", box + "2 50\\\n 50\\\n 0 0\n", 1,
         "@TILELINE 0 3 512 512 \\\r\n0 0 512 512\r\n"},
        {"continued last point leaves the closing pair alone", box + "1 50 50\\\n", 1,
         "@TILELINE 0 2 512 512 \\\r\n512 512\r\n"},
        {"no points closes on 0 0", box + "0 50 50\n", 1, "@TILELINE 0 1 0 0\r\n"},
        {"negative count", box + "-3 50 50\n", 1, "@TILELINE 0 -2 0 0\r\n"},
        {"nothing carries over from an earlier record", box + "1 50 50\n" + box + "0\n", 2,
         "@TILELINE 0 2 512 512 512 512\r\n@TILELINE 1 1 0 0\r\n"},
        {"negative coordinates keep their sign", box + "1 -10 0\n", 1, "@TILELINE 0 2 -102 0 -102 0\r\n"},
        {"points run out: the rest are zero", box + "2 50 50\n", 1, "@TILELINE 0 3 512 512 0 0 512 512\r\n"},
    };
    for (const Case& c : cases) {
        const std::string bytes = convert_bytes(pem_header() + c.body, 1.0F);
        const std::string head = "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE " + std::to_string(c.records) + "\r\n";
        EXPECT_EQ(bytes, head + c.tiles) << c.name;
    }
}

TEST(PasWriter, PairCountOf32767Points) {
    // 32767 points, all but the first read as 0 from the record's end.
    const std::string bytes = convert_bytes(pem_header() + poly_line(0, 0, 9, 9, 32767, {-5, 3}) + "\n", 1.0F);
    const std::string head = "@TILELINE 0 32768 ";
    const size_t at = bytes.find("@TILELINE");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.substr(at, head.size()), head);
    EXPECT_EQ(bytes.substr(bytes.size() - 11), " -512 307\r\n") << "closed on the first point";
}

TEST(PasWriter, TheLastLineOfARecordAndAContinuationMarker) {
    PasOutput out;
    const int fd = memory_fd("");
    start_output(out, fd);
    begin_tile_line(out, 5, -1);
    write_line_break(out);
    end_tile_line(out, coordinate_text(-32768), coordinate_text(32767));
    EXPECT_EQ(std::string(out.buffer, out.used), "@TILELINE 5 0 \\\r\n-32768 32767\r\n");
    ::close(fd);
}

TEST(PasWriter, IndicesAndCountNeverWrap) {
    std::string pem = pem_header();
    const std::string record = "@POLY 0 0 0 0 0 0 0 0 0 0 0 9 9 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    for (int i = 0; i < 32769; ++i) pem += record;
    const std::string bytes = convert_bytes(pem, 1.0F);
    EXPECT_EQ(bytes.substr(0, 45), "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 32769\r\n@TI");
    EXPECT_NE(bytes.find("@TILELINE 32767 1 0 0\r\n@TILELINE 32768 1 0 0\r\n"), std::string::npos);
    EXPECT_EQ(bytes.size(), 42 + 10 * 19U + 90 * 20U + 900 * 21U + 9000 * 22U + 22769 * 23U);
}

TEST(PasWriter, AFailedWriteStopsTheConversion) {
    std::string pem = pem_header();
    for (int i = 0; i < 20000; ++i) pem += poly_line(0, 0, 99, 99, 3, {1, 2, 3, 4, 5, 6}) + "\n";
    auto in = std::make_unique<MemoryInput>(pem);
    Line line;
    read_pem_header(in->input, line);
    auto out = std::make_unique<PasOutput>();
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    start_output(*out, fd);
    auto cache = std::make_unique<CoordinateCache>();
    write_pas_file(in->input, *out, *cache, 20000, Extent{0, 99, 0, 99}, false, 1.0F);
    EXPECT_TRUE(out->write_failed);
    EXPECT_FALSE(in->input.at_end);  // it stopped reading at the first failed write
    EXPECT_FALSE(flush_output(*out));
    ::close(fd);
}

// Where the cache's memory cannot be had, every point is mapped anew: the same bytes,
// continuation markers and points read as 0 behind the record's values included.
TEST(PasWriter, WithoutTheCacheTheSameBytes) {
    std::string pem = pem_header();
    for (int i = 0; i < 300; ++i) {
        pem += poly_line(i % 70, i % 40, i % 70 + 60, i % 40 + 30, 5, {0, 0, 60, 0}) + "\\\n 60 30 0 30\n";
    }
    pem += poly_line(-9, -9, 9, 9, 4, {1, 1}) + "\n";
    auto refused = std::make_unique<CoordinateCache>();
    refused->tried = true;  // asked for before, and not had
    for (float f : {1.0F, 0.95F}) EXPECT_EQ(convert_bytes(pem, f, *refused), convert_bytes(pem, f)) << f;
}

// A cache kept from run to run holds nothing of an earlier run: runs with other
// extents and fractions, one after another through one cache, write what fresh
// caches write.
TEST(PasWriter, AReusedCacheKeepsNothingFromTheLastRun) {
    auto kept = std::make_unique<CoordinateCache>();
    const std::string inputs[] = {
        pem_header() + poly_line(0, 0, 99, 99, 3, {0, 0, 50, 50, 99, 99}) + "\n",
        pem_header() + poly_line(-500, 20, 30000, 900, 4, {0, 0, 50, 50, 99, 99, -300, 7}) + "\n",
        pem_header() + poly_line(5, 5, 5, 5, 2, {0, 0, 50, 50}) + "\n",
        pem_header() + poly_line(0, 0, 99, 99, 3, {0, 0, 50, 50, 99, 99}) + "\n",
    };
    for (float f : {1.0F, 0.5F, -0.95F}) {
        for (const std::string& pem : inputs) EXPECT_EQ(convert_bytes(pem, f, *kept), convert_bytes(pem, f)) << f;
    }
}

}  // namespace
