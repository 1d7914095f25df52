#include "convert/fill_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"

bool operator==(const Extent& a, const Extent& b) {
    return a.min_x == b.min_x && a.max_x == b.max_x && a.min_y == b.min_y && a.max_y == b.max_y;
}

void PrintTo(const Extent& e, std::ostream* os) {
    *os << "(" << e.min_x << ", " << e.max_x << ", " << e.min_y << ", " << e.max_y << ")";
}

namespace {

struct Box {
    int x1, y1, x2, y2;
};

struct Mapping {
    int a, b;  // offsets of a point of the last record
    int x, y;  // where it lands
};

struct Row {
    const char* name;
    std::vector<Box> records;
    float f;
    Extent extent;
    bool wide;
    std::vector<Mapping> points;
};

constexpr float F95 = 0.949999988079071044921875F;

TEST(FillPlacement, EveryRowOfThePlacementTable) {
    const Row rows[] = {
        {"square f=1",
         {{0, 0, 99, 99}},
         1.0F,
         {0, 99, 0, 99},
         false,
         {{0, 0, 0, 0}, {50, 50, 512, 512}, {99, 99, 1013, 1013}, {25, 75, 256, 768}}},
        {"square f=0.95",
         {{0, 0, 99, 99}},
         F95,
         {0, 99, 0, 99},
         false,
         {{0, 0, 25, 25}, {50, 50, 512, 512}, {99, 99, 988, 988}, {25, 75, 268, 755}}},
        {"square f=0.5", {{0, 0, 99, 99}}, 0.5F, {0, 99, 0, 99}, false, {{0, 0, 256, 256}, {99, 99, 762, 762}}},
        {"square f=0", {{0, 0, 99, 99}}, 0.0F, {0, 99, 0, 99}, false, {{-500, 700, 512, 512}, {0, 0, 512, 512}}},
        {"square f=-1",
         {{0, 0, 99, 99}},
         -1.0F,
         {0, 99, 0, 99},
         false,
         {{0, 0, 1024, 1024}, {99, 99, 10, 10}, {25, 75, 768, 256}}},
        {"wide",
         {{0, 0, 199, 99}},
         1.0F,
         {0, 199, 0, 99},
         true,
         {{0, 0, 0, 256}, {100, 50, 512, 512}, {199, 99, 1018, 762}}},
        {"tall", {{0, 0, 99, 199}}, 1.0F, {0, 99, 0, 199}, false, {{0, 0, 256, 0}, {99, 199, 762, 1018}}},
        {"negative box",
         {{-100, -50, 99, 49}},
         1.0F,
         {-100, 99, -50, 49},
         true,
         {{0, 0, 0, 256}, {199, 99, 1018, 762}, {-10, -10, -51, 204}, {-1, 0, -5, 256}}},
        {"minima stay 9999",
         {{20000, 20000, 20100, 20100}},
         1.0F,
         {9999, 20100, 9999, 20100},
         false,
         {{0, 0, 1013, 1013}, {100, 100, 1023, 1023}}},
        {"maxima stay 0",
         {{-200, -200, -100, -100}},
         1.0F,
         {-200, 0, -200, 0},
         false,
         {{0, 0, 0, 0}, {100, 100, 509, 509}}},
        {"first number sets both bounds", {{5, 7, 5, 7}}, 0.5F, {5, 5, 7, 7}, false, {}},
        {"point box, 16-bit wrap",
         {{0, 0, 0, 0}},
         1.0F,
         {0, 0, 0, 0},
         false,
         {{1, 1, 1024, 1024}, {100, 0, -28672, 0}, {-40, 31, 24576, 31744}}},
        {"exact 256, not 255",
         {{0, 0, 5, 4}},
         1.0F,
         {0, 5, 0, 4},
         true,
         {{0, 1, 0, 256}, {0, 0, 0, 85}, {5, 4, 853, 768}}},
        {"two records",
         {{0, 0, 99, 99}, {300, -20, 350, 10}},
         1.0F,
         {0, 350, -20, 99},
         true,
         {{0, 0, 875, 336}, {50, 30, 1021, 424}}},
        {"no records", {}, 0.5F, {9999, 0, 9999, 0}, false, {}},
    };
    for (const Row& row : rows) {
        std::string pem = pem_header();
        for (const Box& b : row.records) pem += poly_line(b.x1, b.y1, b.x2, b.y2, 0, {}) + "\n";
        MemoryInput in(pem);
        Line line;
        ASSERT_TRUE(read_pem_header(in.input, line));
        Extent extent;
        int64_t polygon_count = -1;
        gather_extent(in.input, line, extent, polygon_count);
        EXPECT_EQ(polygon_count, static_cast<int64_t>(row.records.size())) << row.name;
        EXPECT_EQ(extent, row.extent) << row.name;
        const bool wide = is_wide(extent);
        EXPECT_EQ(wide, row.wide) << row.name;

        const Placement placement = plan_placement(extent, wide, row.f);
        for (const Mapping& m : row.points) {
            const Box& origin = row.records.back();
            const auto a = static_cast<int16_t>(m.a);
            const auto b = static_cast<int16_t>(m.b);
            const MappedPoint p =
                map_point(placement, a, b, static_cast<int16_t>(origin.x1), static_cast<int16_t>(origin.y1));
            EXPECT_EQ(p.x, m.x) << row.name << " point " << m.a << "," << m.b;
            EXPECT_EQ(p.y, m.y) << row.name << " point " << m.a << "," << m.b;
        }
    }
}

TEST(FillPlacement, ExtentComparesFullNumbersAndKeepsLow16Bits) {
    Extent e;
    extent_include(e.min_x, e.max_x, 40000);  // above the maximum: kept as -25536
    EXPECT_EQ(e.max_x, -25536);
    EXPECT_EQ(e.min_x, 9999);
    extent_include(e.min_y, e.max_y, -40000);  // below the minimum: kept as 25536
    EXPECT_EQ(e.min_y, 25536);
    EXPECT_EQ(e.max_y, 0);
    extent_include(e.min_y, e.max_y, 0);  // equal to a bound: nothing changes
    EXPECT_EQ(e.max_y, 0);
}

TEST(FillPlacement, UndefinedCasesGiveZeroWithoutTrapping) {
    // A long-axis range of -1 makes DL 0.
    const Extent zero_divisor{1, 0, 1, 0};
    ASSERT_FALSE(is_wide(zero_divisor));
    const Placement p = plan_placement(zero_divisor, false, 1.0F);
    EXPECT_FALSE(p.defined);
    const MappedPoint at_zero = map_point(p, 5, 5, 0, 0);
    EXPECT_EQ(at_zero.x, 0);
    EXPECT_EQ(at_zero.y, 0);

    const Extent square{0, 99, 0, 99};
    const float not_finite[] = {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                                -std::numeric_limits<float>::quiet_NaN()};
    for (float f : not_finite) {
        const MappedPoint q = map_point(plan_placement(square, false, f), 50, 50, 0, 0);
        EXPECT_EQ(q.x, 0) << f;
        EXPECT_EQ(q.y, 0) << f;
    }
    // A negative fraction of enormous magnitude: beyond 64 bits before truncation.
    const Placement huge = plan_placement(square, false, -3.0e38F);
    const MappedPoint far = map_point(huge, 99, 0, 0, 0);
    EXPECT_EQ(far.x, 0);
    EXPECT_EQ(far.y, 0);
}

}  // namespace

namespace {

// The estimate may decide a coordinate only where the exact steps give the same
// integer: placements and distances drawn over the whole range, with fractions and
// divisors that make many values land exactly on integers (where the estimate must
// step aside), compared with the exact steps every time.
TEST(FillPlacement, EstimatesAgreeWithTheExactSteps) {
    TestRandom random(99);
    auto next = [&random] { return random.next(); };
    const float fractions[] = {1.0F,     0.5F,   0.25F,  0.75F,    0.949999988079071044921875F,
                               0.01F,    1e-30F, 1e-45F, -1.0F,    -0.5F,
                               -3.0e38F, 0.0F,   -0.0F,  0.123456F};
    for (int run = 0; run < 4000; ++run) {
        Extent e;
        const int kind = static_cast<int>(next() % 4);
        const auto low = static_cast<int16_t>(static_cast<int>(next() % 65536) - 32768);
        // Power-of-two spans, small spans, any spans, and wrapped ones.
        const int span = kind == 0   ? (1 << (next() % 16)) - 1
                         : kind == 1 ? static_cast<int>(next() % 200)
                                     : static_cast<int>(next() % 65536);
        e.min_x = low;
        e.max_x = static_cast<int16_t>(low + span);
        e.min_y = static_cast<int16_t>(static_cast<int>(next() % 65536) - 32768);
        e.max_y = static_cast<int16_t>(e.min_y + static_cast<int>(next() % 65536) * (kind == 3 ? 1 : 0));
        float f = fractions[next() % (sizeof fractions / sizeof fractions[0])];
        if (next() % 3 == 0) f = static_cast<float>(next() % 2001) / 1000.0F - 1.0F;
        const bool wide = is_wide(e);
        const Placement p = plan_placement(e, wide, f);
        for (int i = 0; i < 500; ++i) {
            const int32_t t =
                i < 100 ? i * static_cast<int32_t>(next() % 4 + 1) : static_cast<int32_t>(next() % 196606) - 98303;
            for (const AxisCentre* c : {&p.centre_x, &p.centre_y}) {
                ASSERT_EQ(map_coordinate(p, *c, t), map_coordinate_exactly(p, *c, t))
                    << "extent " << e.min_x << ".." << e.max_x << ", " << e.min_y << ".." << e.max_y << " f=" << f
                    << " t=" << t;
            }
        }
    }
}

}  // namespace

namespace {

// The first pass across many blocks: continuation lines of every length, some that
// begin with "@POLY " (passed over, never counted), some cut by a NUL before their
// backslash (so the record ends there), with CR LF and LF line ends mixed.
TEST(FillPlacement, FirstPassCountsRecordsAcrossBlocks) {
    std::string pem = pem_header();
    int64_t expected = 0;
    TestRandom random(5);
    auto next = [&random] { return random.next(); };
    while (pem.size() < 4 * INPUT_BLOCK) {
        const int width = static_cast<int>(next() % 50);
        pem += poly_line(0, 0, width, 7, 1, {1, 1}) + " \\" + (next() % 2 ? "\r\n" : "\n");
        ++expected;
        const unsigned continuations = next() % 4;
        for (unsigned i = 0; i < continuations; ++i) {
            const std::string filler(next() % 1900, 'x');
            const bool decoy = next() % 3 == 0;  // a continuation line that looks like a record
            pem += (decoy ? "@POLY " : " ") + filler + " 5 \\\r\n";
        }
        if (next() % 4 == 0) {
            // A NUL hides the backslash: the record ends, and the next line is a record.
            pem += std::string(" 9\0 \\\r\n", 7);
            pem += poly_line(0, 0, 3, 3, 0, {}) + "\r\n";
            ++expected;
        } else {
            pem += " 7 8\r\n";  // the line that ends the record
        }
    }
    MemoryInput in(pem);
    Line line;
    ASSERT_TRUE(read_pem_header(in.input, line));
    Extent extent;
    int64_t count = 0;
    gather_extent(in.input, line, extent, count);
    EXPECT_EQ(count, expected);
    EXPECT_EQ(extent.min_x, 0);
    EXPECT_EQ(extent.max_y, 7);
}

// The converter's first pass takes record lines where they lie in the block; it must
// measure what the reader's own steps measure (the pass with a hook for each box,
// which reads every line into the line) on bodies with odd lines among plain ones.
TEST(FillPlacement, TheFirstPassInTheBlockMeasuresAsTheLineByLinePass) {
    TestRandom random(4242);
    const std::vector<std::string> odd = {
        "\r", std::string(1, '\0'), "\t", "+", "  ", "x", "12345678", "-", "\\", "\n", "\n@POLY 1 2 3\n",
        std::string(LINE_LIMIT + 5, '7'), "@POLY", "\r\n"};
    for (int i = 0; i < 400; ++i) {
        std::string body;
        while (body.size() < (i % 4 == 0 ? 3 * INPUT_BLOCK : 3000)) {
            body += "@POLY 1 0 0 0 0 0 0 0 0 " + std::to_string(random.below(40000)) + " -" +
                    std::to_string(random.below(9999)) + " " + std::to_string(random.below(30000)) + " " +
                    std::to_string(random.below(30000)) + " 0 0 0 0 0 0 0 0 0 0 0 0 0 2 1 2";
            // The last: a backslash inside a continuation line takes on to a line that
            // looks like a record.
            const std::string ends[] = {"\\\r\n 3 4\r\n", "\n", " 3 4\\\n\\\n 5\n",
                                        "\\\n 3\\ 4\n@POLY 1 0 0 0 0 0 0 0 0 9 9 50000 50000\n"};
            body += ends[random.below(4)];
            if (random.below(8) == 0) body += "not a record\n";
            if (random.below(30) == 0) {
                const size_t at = body.size() - random.below(static_cast<uint32_t>(std::min<size_t>(body.size(), 200)));
                body.insert(at, odd[random.below(static_cast<uint32_t>(odd.size()))]);
            }
        }
        const std::string pem = pem_header() + body;
        MemoryInput fast(pem);
        MemoryInput slow(pem);
        Line line;
        ASSERT_TRUE(read_pem_header(fast.input, line));
        ASSERT_TRUE(read_pem_header(slow.input, line));
        Extent fast_extent;
        Extent slow_extent;
        int64_t fast_count = 0;
        int64_t slow_count = 0;
        int64_t boxes = 0;
        gather_extent(fast.input, line, fast_extent, fast_count);
        gather_extent(slow.input, line, slow_extent, slow_count, [&boxes](const RecordBox&) { ++boxes; });
        ASSERT_EQ(fast_count, slow_count) << i;
        ASSERT_EQ(boxes, slow_count) << i;
        EXPECT_EQ(fast_extent.min_x, slow_extent.min_x) << i;
        EXPECT_EQ(fast_extent.max_x, slow_extent.max_x) << i;
        EXPECT_EQ(fast_extent.min_y, slow_extent.min_y) << i;
        EXPECT_EQ(fast_extent.max_y, slow_extent.max_y) << i;
        EXPECT_EQ(fast.input.bytes_read, slow.input.bytes_read) << i;
    }
}

}  // namespace
