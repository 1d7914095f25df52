#include "convert/block_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "convert/pem_lines.h"
#include "test_support.h"

namespace {

std::vector<const BlockKernel*> kernels() {
    size_t count = 0;
    const BlockKernel* const* all = available_kernels(count);
    return {all, all + count};
}

// What classify makes of bytes: the class, then the masks of every stretch written.
struct Classified {
    BlockClass found;
    std::vector<StretchMasks> masks;
};

Classified classify_with(const BlockKernel& kernel, const std::string& bytes) {
    // The bytes in a buffer of their own size, so that a read past them is a fault
    // that the sanitizers see.
    std::unique_ptr<unsigned char[]> data(new unsigned char[bytes.size() + 1]);
    bytes.copy(reinterpret_cast<char*>(data.get()), bytes.size());
    Classified c;
    std::vector<StretchMasks> masks((bytes.size() + STRETCH - 1) / STRETCH);
    c.found = kernel.classify(data.get(), bytes.size(), masks.data());
    // Only the stretches up to the cut are written.
    const size_t written = c.found.ctrl_z ? c.found.size / STRETCH + 1 : masks.size();
    c.masks.assign(masks.begin(), masks.begin() + static_cast<long>(written));
    const BlockClass scanned = kernel.scan(data.get(), bytes.size());
    EXPECT_EQ(scanned.size, c.found.size) << kernel.name;
    EXPECT_EQ(scanned.ctrl_z, c.found.ctrl_z) << kernel.name;
    EXPECT_EQ(scanned.nul, c.found.nul) << kernel.name;
    EXPECT_EQ(scanned.cr, c.found.cr) << kernel.name;
    EXPECT_EQ(scanned.lone_cr, c.found.lone_cr) << kernel.name;
    return c;
}

void expect_same(const Classified& got, const Classified& want, const std::string& what) {
    EXPECT_EQ(got.found.size, want.found.size) << what;
    EXPECT_EQ(got.found.ctrl_z, want.found.ctrl_z) << what;
    EXPECT_EQ(got.found.nul, want.found.nul) << what;
    EXPECT_EQ(got.found.cr, want.found.cr) << what;
    EXPECT_EQ(got.found.lone_cr, want.found.lone_cr) << what;
    ASSERT_EQ(got.masks.size(), want.masks.size()) << what;
    for (size_t i = 0; i < got.masks.size(); ++i) {
        const StretchMasks& g = got.masks[i];
        const StretchMasks& w = want.masks[i];
        const std::string at = what + ", stretch " + std::to_string(i);
        EXPECT_EQ(g.digit, w.digit) << at;
        EXPECT_EQ(g.blank, w.blank) << at;
        EXPECT_EQ(g.minus, w.minus) << at;
        EXPECT_EQ(g.backslash, w.backslash) << at;
        EXPECT_EQ(g.lf, w.lf) << at;
        EXPECT_EQ(g.cr, w.cr) << at;
        EXPECT_EQ(g.nul, w.nul) << at;
        EXPECT_EQ(g.ctrl_z, w.ctrl_z) << at;
    }
}

TEST(BlockKernel, ThePortableKernelIsFirstAndTheDispatchedOneIsAvailable) {
    const std::vector<const BlockKernel*> all = kernels();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), &PORTABLE_KERNEL);
    bool found = false;
    // By name: a forced kernel is handed out as a copy that runs the points.
    for (const BlockKernel* k : all) found |= std::string(k->name) == dispatched_kernel().name;
    EXPECT_TRUE(found) << dispatched_kernel().name;
}

TEST(BlockKernel, ClassifiesAStretchByItsBytes) {
    // Byte i of the text is bit i of the stretch's masks.
    const std::string text = std::string("@POLY 12 -3\\\r\n", 14) + std::string(1, '\0') + "\t+9";
    const Classified c = classify_with(PORTABLE_KERNEL, text);
    ASSERT_EQ(c.masks.size(), 1U);
    const StretchMasks& m = c.masks[0];
    EXPECT_EQ(m.digit, (1ULL << 6) | (1ULL << 7) | (1ULL << 10) | (1ULL << 17));
    EXPECT_EQ(m.blank, (1ULL << 5) | (1ULL << 8));
    EXPECT_EQ(m.minus, 1ULL << 9);
    EXPECT_EQ(m.backslash, 1ULL << 11);
    EXPECT_EQ(m.cr, 1ULL << 12);
    EXPECT_EQ(m.lf, 1ULL << 13);
    EXPECT_EQ(m.nul, 1ULL << 14);
    EXPECT_EQ(m.ctrl_z, 0U);
    EXPECT_EQ(c.found.size, text.size());
    EXPECT_TRUE(c.found.nul);
    EXPECT_TRUE(c.found.cr);
    EXPECT_FALSE(c.found.lone_cr);  // its one CR is followed by a line feed
    EXPECT_FALSE(c.found.ctrl_z);
}

TEST(BlockKernel, TellsACarriageReturnThatNoLineFeedFollows) {
    struct Case {
        const char* name;
        std::string bytes;
        bool lone;
    };
    std::string crlf_at_stretch_end(130, 'x');
    crlf_at_stretch_end[63] = '\r';
    crlf_at_stretch_end[64] = '\n';
    std::string cr_at_stretch_end = crlf_at_stretch_end;
    cr_at_stretch_end[64] = 'y';
    std::string cr_before_ctrl_z = crlf_at_stretch_end;
    cr_before_ctrl_z[64] = 0x1A;
    const Case cases[] = {
        {"cr lf lines", "a\r\nb\r\n", false},
        {"a cr inside a line", "a\rb\r\n", true},
        {"a cr that ends the block", "a\r\nb\r", true},
        {"two crs before a line feed", "a\r\r\n", true},
        {"a cr lf across a stretch's end", crlf_at_stretch_end, false},
        {"a cr at a stretch's end", cr_at_stretch_end, true},
        {"a cr before the Ctrl-Z", cr_before_ctrl_z, true},
    };
    for (const Case& c : cases) {
        for (const BlockKernel* k : kernels()) EXPECT_EQ(classify_with(*k, c.bytes).found.lone_cr, c.lone) << c.name << ", " << k->name;
    }
}

TEST(BlockKernel, AControlZCutsTheBlockAndClearsWhatFollows) {
    std::string text(200, '7');
    text[130] = 0x1A;
    text[140] = '\0';  // behind the cut: no NUL
    const Classified c = classify_with(PORTABLE_KERNEL, text);
    EXPECT_EQ(c.found.size, 130U);
    EXPECT_TRUE(c.found.ctrl_z);
    EXPECT_FALSE(c.found.nul);
    ASSERT_EQ(c.masks.size(), 3U);
    EXPECT_EQ(c.masks[2].ctrl_z, 1ULL << 2);
    EXPECT_EQ(c.masks[2].digit, 3U);
}

// Blocks that make each kernel's vector steps and its portable ends meet.
std::vector<std::pair<std::string, std::string>> tricky_blocks() {
    std::vector<std::pair<std::string, std::string>> blocks;
    const std::string line = "@POLY 1 2 3 4 5 6 7 8 9 10 11 12 13 0 0 0 0 0 0 0 0 0 0 0 0 0 3 1 -2 30 40 -500 6000\r\n";
    std::string body;
    while (body.size() < INPUT_BLOCK) body += line;
    body.resize(INPUT_BLOCK);
    blocks.emplace_back("a full block of records", body);
    for (const size_t size : std::initializer_list<size_t>{0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 1000})
        blocks.emplace_back("records, " + std::to_string(size) + " bytes", body.substr(0, size));
    for (const size_t at : std::initializer_list<size_t>{0, 1, 15, 16, 31, 32, 63, 64, 65, 100, INPUT_BLOCK - 65,
                                                         INPUT_BLOCK - 64, INPUT_BLOCK - 1}) {
        std::string cut = body;
        cut[at] = 0x1A;
        blocks.emplace_back("a Ctrl-Z at " + std::to_string(at), cut);
        std::string nul = body;
        nul[at] = '\0';
        blocks.emplace_back("a NUL at " + std::to_string(at), nul);
        std::string both = body;
        both[at] = '\0';
        both[std::min(at + 3, INPUT_BLOCK - 1)] = 0x1A;
        blocks.emplace_back("a NUL before a Ctrl-Z at " + std::to_string(at), both);
    }
    std::string all_bytes;
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    blocks.emplace_back("every byte value", all_bytes + all_bytes);
    blocks.emplace_back("every byte value but the Ctrl-Z", [&] {
        std::string s = all_bytes;
        s[0x1A] = 'x';
        return s + s + s;
    }());
    return blocks;
}

TEST(BlockKernel, EveryKernelClassifiesAsThePortableOne) {
    std::vector<std::pair<std::string, std::string>> blocks = tricky_blocks();
    TestRandom random(31);
    const char pool[] = {'0', '5', '9', ' ', '-', '\\', '\n', '\r', '\0', 0x1A, '/', ':', '\t', '+', 'x', '\xB0'};
    for (int i = 0; i < 300; ++i) {
        std::string s(random.below(700), ' ');
        // Mostly without a Ctrl-Z, so that the whole block is classified.
        const uint32_t kinds = random.below(4) == 0 ? sizeof pool : sizeof pool - 7;
        for (char& c : s) c = i % 2 == 0 ? pool[random.below(kinds)] : static_cast<char>(random.below(256));
        blocks.emplace_back("random block " + std::to_string(i), s);
    }
    for (const auto& [name, bytes] : blocks) {
        const Classified want = classify_with(PORTABLE_KERNEL, bytes);
        for (const BlockKernel* k : kernels()) expect_same(classify_with(*k, bytes), want, name + ", " + k->name);
    }
}

// What read_pairs makes of a text: the points and where it stopped.
struct Pairs {
    std::vector<std::pair<int32_t, int32_t>> points;
    long stop = 0;
    bool operator==(const Pairs&) const = default;
};

void PrintTo(const Pairs& p, std::ostream* out) {
    for (const auto& [x, y] : p.points) *out << "(" << x << ", " << y << ") ";
    *out << "stop " << p.stop;
}

Pairs read_with(const BlockKernel& kernel, const std::string& text, size_t max = 1000) {
    // The text, then its pad: bytes that would change the results were they read as
    // the text's (digits, blanks, minus signs), and behind them the buffer's end.
    std::unique_ptr<char[]> data(new char[text.size() + KERNEL_READ_PAD]);
    text.copy(data.get(), text.size());
    for (size_t i = 0; i < KERNEL_READ_PAD; ++i) data[text.size() + i] = "1 -2"[i % 4];
    std::vector<PlainPair> got(max);
    const char* stop = nullptr;
    const size_t n = kernel.read_pairs(data.get(), data.get() + text.size(), got.data(), max, &stop);
    Pairs p;
    for (size_t i = 0; i < n; ++i) p.points.emplace_back(got[i].x, got[i].y);
    p.stop = stop - data.get();
    return p;
}

struct PairCase {
    const char* name;
    std::string text;
    Pairs want;
};

std::vector<PairCase> pair_cases() {
    const std::string pad = " 11 22 33 44 55 66 77 88";  // long enough for every vector look
    return {
        {"plain points to the end", "1 2 30 40 -5 -6", {{{1, 2}, {30, 40}, {-5, -6}}, 15}},
        {"a last blank", "1 2 ", {{{1, 2}}, 4}},
        {"seven digits and a minus", "-9999999 1234567" + pad,
         {{{-9999999, 1234567}, {11, 22}, {33, 44}, {55, 66}, {77, 88}}, 40}},
        {"leading zeros", "0000007 -0000000" + pad, {{{7, 0}, {11, 22}, {33, 44}, {55, 66}, {77, 88}}, 40}},
        {"eight digits stop the run", "1 2 12345678 3" + pad, {{{1, 2}}, 4}},
        {"eight digits in the y", "1 2 3 12345678" + pad, {{{1, 2}}, 4}},
        {"a plus is no plain sign", "1 2 +3 4" + pad, {{{1, 2}}, 4}},
        {"a sign behind digits", "1 2 3- 4" + pad, {{{1, 2}}, 4}},
        {"two minus signs", "1 2 --3 4" + pad, {{{1, 2}}, 4}},
        {"a lone minus", "1 2 - 4" + pad, {{{1, 2}}, 4}},
        {"two blanks: an empty field", "1 2  3 4" + pad, {{{1, 2}}, 4}},
        {"a leading blank", " 1 2" + pad, {{}, 0}},
        {"a tab in a field", "1 2 3\t4 5" + pad, {{{1, 2}}, 4}},
        {"a stray CR", "1 2 3\r 4" + pad, {{{1, 2}}, 4}},
        {"a NUL", std::string("1 2 3\0 4", 8) + pad, {{{1, 2}}, 4}},
        {"a Ctrl-Z", "1 2 3\x1A 4" + pad, {{{1, 2}}, 4}},
        {"a backslash behind the y", "1 2 3 4\\" + pad, {{{1, 2}}, 4}},
        {"a backslash behind the x", "1 2 3\\" + pad, {{{1, 2}}, 4}},
        {"a backslash in a field", "1 2 3\\4 5" + pad, {{{1, 2}}, 4}},
        {"an x at the end", "1 2 3", {{{1, 2}}, 4}},
        {"an x and its blank at the end", "1 2 3 ", {{{1, 2}}, 4}},
        {"a letter behind the digits", "1 2 3a 4" + pad, {{{1, 2}}, 4}},
        {"bytes above 0x7f", "1 2 \xB3 4" + pad, {{{1, 2}}, 4}},
        {"a colon, one above the digits", "1 2 3: 4" + pad, {{{1, 2}}, 4}},
        {"a slash, one below the digits", "1 2 /3 4" + pad, {{{1, 2}}, 4}},
        {"empty", "", {{}, 0}},
    };
}

TEST(BlockKernel, ReadsPlainPointsAndStopsAtTheFirstOtherField) {
    for (const PairCase& c : pair_cases()) {
        for (const BlockKernel* k : kernels()) {
            EXPECT_EQ(read_with(*k, c.text), c.want) << c.name << ", " << k->name;
        }
    }
}

TEST(BlockKernel, ReadsNoMorePointsThanAskedFor) {
    const std::string text = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24";
    for (const BlockKernel* k : kernels()) {
        for (size_t max = 0; max < 5; ++max) {
            const Pairs p = read_with(*k, text, max);
            EXPECT_EQ(p.points.size(), max) << k->name;
            EXPECT_EQ(p.stop, read_with(PORTABLE_KERNEL, text, max).stop) << k->name << ", " << max;
        }
    }
}

// A text of points with irregular bytes strewn in, of every length around the
// vector looks' sizes.
std::string random_points(TestRandom& random) {
    std::string s;
    const size_t length = random.below(120);
    const char odd[] = {'\r', '\0', 0x1A, '\\', '\t', '+', ' ', 'x', '\n', '-'};
    while (s.size() < length) {
        if (random.below(20) == 0) s += odd[random.below(sizeof odd)];
        if (random.below(3) == 0) s += '-';
        const uint32_t digits = 1 + random.below(random.below(6) == 0 ? 9 : 5);
        for (uint32_t d = 0; d < digits; ++d) s += static_cast<char>('0' + random.below(10));
        s += ' ';
    }
    if (random.below(2) == 0 && !s.empty()) s.pop_back();
    return s;
}

TEST(BlockKernel, EveryKernelReadsPointsAsThePortableOne) {
    TestRandom random(310);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = random_points(random);
        const size_t max = 1 + random.below(40);
        const Pairs want = read_with(PORTABLE_KERNEL, text, max);
        for (const BlockKernel* k : kernels()) ASSERT_EQ(read_with(*k, text, max), want) << k->name << ": " << text;
    }
}

}  // namespace
