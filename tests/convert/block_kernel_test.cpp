#include "convert/block_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "convert/block_kernel_scalar.h"
#include "convert/coordinate_cache.h"
#include "convert/pem_lines.h"
#include "test_support.h"

namespace {

std::vector<const BlockKernel*> kernels() {
    size_t count = 0;
    const BlockKernel* const* all = available_kernels(count);
    return {all, all + count};
}

// What a block's bytes hold before its first Ctrl-Z, looked at one by one: what
// every kernel's scan must tell.
BlockClass bytes_class(const std::string& bytes) {
    BlockClass c;
    c.size = std::min(bytes.find('\x1A'), bytes.size());
    c.ctrl_z = c.size < bytes.size();
    for (size_t i = 0; i < c.size; ++i) {
        c.nul |= bytes[i] == '\0';
        c.cr |= bytes[i] == '\r';
        c.lone_cr |= bytes[i] == '\r' && (i + 1 == c.size || bytes[i + 1] != '\n');
    }
    return c;
}

// The kernel's scan of bytes, its line feeds counted too (from each of a few starts
// within the text before the cut), each checked against the bytes themselves.
BlockClass scan_with(const BlockKernel& kernel, const std::string& bytes) {
    // The bytes in a buffer of their own size, so that a read past them is a fault
    // that the sanitizers see.
    std::unique_ptr<unsigned char[]> data(new unsigned char[bytes.size() + 1]);
    bytes.copy(reinterpret_cast<char*>(data.get()), bytes.size());
    const BlockClass found = kernel.scan(data.get(), bytes.size());
    const BlockClass want = bytes_class(bytes);
    EXPECT_EQ(found.size, want.size) << kernel.name;
    EXPECT_EQ(found.ctrl_z, want.ctrl_z) << kernel.name;
    EXPECT_EQ(found.nul, want.nul) << kernel.name;
    EXPECT_EQ(found.cr, want.cr) << kernel.name;
    EXPECT_EQ(found.lone_cr, want.lone_cr) << kernel.name;
    for (const size_t from : {size_t{0}, size_t{1}, want.size / 3, want.size}) {
        if (from > want.size) continue;
        size_t feeds = 0;
        for (size_t i = from; i < want.size; ++i) feeds += bytes[i] == '\n' ? 1 : 0;
        EXPECT_EQ(kernel.count_feeds(data.get() + from, want.size - from), feeds) << kernel.name << ", from " << from;
    }
    return found;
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

TEST(BlockKernel, ScansABlockByItsBytes) {
    const std::string text = std::string("@POLY 12 -3\\\r\n", 14) + std::string(1, '\0') + "\t+9";
    for (const BlockKernel* k : kernels()) {
        const BlockClass c = scan_with(*k, text);
        EXPECT_EQ(c.size, text.size()) << k->name;
        EXPECT_TRUE(c.nul) << k->name;
        EXPECT_TRUE(c.cr) << k->name;
        EXPECT_FALSE(c.lone_cr) << k->name;  // its one CR is followed by a line feed
        EXPECT_FALSE(c.ctrl_z) << k->name;
    }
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
        for (const BlockKernel* k : kernels()) EXPECT_EQ(scan_with(*k, c.bytes).lone_cr, c.lone) << c.name << ", " << k->name;
    }
}

TEST(BlockKernel, AControlZCutsTheBlock) {
    std::string text(200, '7');
    text[130] = 0x1A;
    text[140] = '\0';  // behind the cut: no NUL
    for (const BlockKernel* k : kernels()) {
        const BlockClass c = scan_with(*k, text);
        EXPECT_EQ(c.size, 130U) << k->name;
        EXPECT_TRUE(c.ctrl_z) << k->name;
        EXPECT_FALSE(c.nul) << k->name;
    }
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

TEST(BlockKernel, EveryKernelScansTheBlocksAsTheirBytesSay) {
    std::vector<std::pair<std::string, std::string>> blocks = tricky_blocks();
    TestRandom random(31);
    const char pool[] = {'0', '5', '9', ' ', '-', '\\', '\n', '\r', '\0', 0x1A, '/', ':', '\t', '+', 'x', '\xB0'};
    for (int i = 0; i < 300; ++i) {
        std::string s(random.below(700), ' ');
        // Mostly without a Ctrl-Z, so that the whole block is scanned.
        const uint32_t kinds = random.below(4) == 0 ? sizeof pool : sizeof pool - 7;
        for (char& c : s) c = i % 2 == 0 ? pool[random.below(kinds)] : static_cast<char>(random.below(256));
        blocks.emplace_back("random block " + std::to_string(i), s);
    }
    for (const auto& [name, bytes] : blocks) {
        SCOPED_TRACE(name);
        for (const BlockKernel* k : kernels()) scan_with(*k, bytes);
    }
}

// Line feeds only, more than a vector lane counts without overflowing: every kernel
// counts each, from every start.
TEST(BlockKernel, CountsTheLineFeedsOfALongText) {
    const std::string feeds(INPUT_BLOCK, '\n');
    const auto* data = reinterpret_cast<const unsigned char*>(feeds.data());
    for (const BlockKernel* k : kernels()) {
        for (const size_t from : {size_t{0}, size_t{3}, size_t{100}}) {
            EXPECT_EQ(k->count_feeds(data + from, feeds.size() - from), feeds.size() - from) << k->name << ", " << from;
        }
    }
}

// What write_points makes of a text: what it wrote (each value's own text stands
// for its cached one), where it stopped and why, and the line it stopped in.
struct Written {
    std::string out;
    long at = 0;
    int32_t left = 0;
    RunStop stop = RunStop::done;
    bool line_ended = false;
    long line_start = 0;
    bool operator==(const Written&) const = default;
};

void PrintTo(const Written& w, std::ostream* out) {
    *out << "\"" << w.out << "\" at " << w.at << ", " << w.left << " left, stop " << static_cast<int>(w.stop)
         << (w.line_ended ? ", line ended" : "") << ", line from " << w.line_start;
}

// Every 16-bit value's text, as the cache would hold it once made; the values in
// unmapped have none yet.
struct ValueTexts {
    std::vector<CoordinateText> texts = std::vector<CoordinateText>(65536);
    explicit ValueTexts(std::initializer_list<int16_t> unmapped = {}) {
        for (int v = -32768; v < 32768; ++v) texts[static_cast<size_t>(v + 32768)] = coordinate_text(static_cast<int16_t>(v));
        for (const int16_t v : unmapped) texts[static_cast<size_t>(v + 32768)] = CoordinateText{};
    }
    const CoordinateText* at_zero() const { return texts.data() + 32768; }
};

const ValueTexts& every_text() {
    static const ValueTexts all;
    return all;
}

Written write_with(const BlockKernel& kernel, const std::string& text, int32_t points, bool in_block,
                   const ValueTexts& values = every_text()) {
    // The text, then its pad: bytes that would change the results were they read as
    // the text's (digits, blanks, minus signs), and behind them the buffer's end.
    std::unique_ptr<char[]> data(new char[text.size() + KERNEL_READ_PAD]);
    text.copy(data.get(), text.size());
    for (size_t i = 0; i < KERNEL_READ_PAD; ++i) data[text.size() + i] = "1 -2"[i % 4];
    std::vector<char> out(4096 + RUN_OUTPUT_ROOM);
    PointRun r;
    r.at = data.get();
    r.end = data.get() + text.size();
    r.line_start = data.get();
    r.limit = text.size() > static_cast<size_t>(RUN_LINE_SPAN) ? r.line_start + RUN_LINE_SPAN : r.end;
    r.to = out.data();
    r.to_last = out.data() + 4096;
    r.xs = values.at_zero();
    r.ys = values.at_zero();
    r.left = points;
    r.in_block = in_block;
    r.need_first = true;
    kernel.write_points(r);
    Written w;
    w.out.assign(out.data(), r.to);
    w.at = r.at - data.get();
    w.left = r.left;
    w.stop = r.stop;
    w.line_ended = r.line_ended;
    w.line_start = r.line_start - data.get();
    return w;
}

std::vector<std::pair<const char*, std::string>> run_cases() {
    const std::string pad = " 11 22 33 44 55 66 77 88";  // long enough for every vector look
    return {
        {"plain points to the end", "1 2 30 40 -5 -6"},
        {"a last blank", "1 2 "},
        {"seven digits and a minus", "-9999999 1234567" + pad},
        {"leading zeros", "0000007 -0000000" + pad},
        {"eight digits stop the run", "1 2 12345678 3" + pad},
        {"eight digits in the y", "1 2 3 12345678" + pad},
        {"a plus is no plain sign", "1 2 +3 4" + pad},
        {"a sign behind digits", "1 2 3- 4" + pad},
        {"two minus signs", "1 2 --3 4" + pad},
        {"a lone minus", "1 2 - 4" + pad},
        {"two blanks: an empty field", "1 2  3 4" + pad},
        {"a leading blank", " 1 2" + pad},
        {"a tab in a field", "1 2 3\t4 5" + pad},
        {"a stray CR", "1 2 3\r 4" + pad},
        {"a NUL", std::string("1 2 3\0 4", 8) + pad},
        {"a Ctrl-Z", "1 2 3\x1A 4" + pad},
        {"a continuation behind the y", "1 2 3 4\\\n 5 6" + pad},
        {"a continuation behind the x", "1 2 3\\\n 4 5 6" + pad},
        {"a CR LF continuation", "1 2 3 4\\\r\n 5 6" + pad},
        {"a continuation without its blank", "1 2 3 4\\\n5 6" + pad},
        {"a continuation with two blanks", "1 2 3 4\\\n  5 6" + pad},
        {"a blank before the backslash", "1 2 3 4 \\\n 5 6" + pad},
        {"text behind the backslash", "1 2 3 4\\ 9\n 5 6" + pad},
        {"a line end behind a y", "1 2 3 4\n5 6" + pad},
        {"a CR LF line end behind a y", "1 2 3 4\r\n5 6" + pad},
        {"a backslash in a field", "1 2 3\\4 5" + pad},
        {"an x at the end", "1 2 3"},
        {"an x and its blank at the end", "1 2 3 "},
        {"a letter behind the digits", "1 2 3a 4" + pad},
        {"bytes above 0x7f", "1 2 \xB3 4" + pad},
        {"a colon, one above the digits", "1 2 3: 4" + pad},
        {"a slash, one below the digits", "1 2 /3 4" + pad},
        {"empty", ""},
    };
}

TEST(BlockKernel, WritesPlainPointsAndStopsAtTheFirstOtherOne) {
    // The portable kernel's reading, by hand.
    EXPECT_EQ(write_with(PORTABLE_KERNEL, "1 2 30 -40 5 6", 3, false).out, "1 2 30 -40 5 6 ");
    const Written crossed = write_with(PORTABLE_KERNEL, "1 2\\\n 3 4\\\r\n 5 6 7", 3, true);
    EXPECT_EQ(crossed.out, "1 2 \\\r\n3 4 \\\r\n5 6 ");
    EXPECT_EQ(crossed.line_start, 12);  // the blank behind the CR LF
    const Written stopped = write_with(PORTABLE_KERNEL, "1 2 +3 4", 2, true);
    EXPECT_EQ(stopped.out, "1 2 ");
    EXPECT_EQ(stopped.at, 4);
    EXPECT_EQ(stopped.stop, RunStop::other);
    // The record's last y may end its line; no other may.
    EXPECT_TRUE(write_with(PORTABLE_KERNEL, "1 2 3 4\n", 2, true).line_ended);
    EXPECT_EQ(write_with(PORTABLE_KERNEL, "1 2 3 4\n5 6", 3, true).stop, RunStop::other);
    // In a line, nothing is crossed, and the text's end ends the last y.
    EXPECT_EQ(write_with(PORTABLE_KERNEL, "1 2\\\n 3 4", 2, false).stop, RunStop::other);
    EXPECT_EQ(write_with(PORTABLE_KERNEL, "1 2 3 4", 2, false).out, "1 2 3 4 ");
    for (const auto& [name, text] : run_cases()) {
        for (const bool in_block : {false, true}) {
            for (const int32_t points : {1, 2, 3, 9}) {
                const Written want = write_with(PORTABLE_KERNEL, text, points, in_block);
                for (const BlockKernel* k : kernels()) {
                    EXPECT_EQ(write_with(*k, text, points, in_block), want)
                        << name << ", " << k->name << ", " << points << (in_block ? " in the block" : " in a line");
                }
            }
        }
    }
}

TEST(BlockKernel, StopsAtAPointWithoutItsTextAndForTheOutputsRoom) {
    const ValueTexts values({-40});
    for (const BlockKernel* k : kernels()) {
        const std::string text = "1 2 3 4 5 6 7 8 30 -40 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20";
        const Written w = write_with(*k, text, 12, true, values);
        EXPECT_EQ(w.stop, RunStop::unmapped) << k->name;
        EXPECT_EQ(w.out, "1 2 3 4 5 6 7 8 ") << k->name;
        EXPECT_EQ(w.at, 16) << k->name;
    }
}

// A value beyond 16 bits shares its cached text with another (40000 with -25536):
// the run stops in front of its point wherever it stands, the window's first point,
// one within a window or behind a continuation, and takes 32767 and -32768.
TEST(BlockKernel, StopsAtAValueBeyond16Bits) {
    // n plain points, each with its blank behind.
    const auto plain = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += std::to_string(i) + " " + std::to_string(2 * i) + " ";
        return text;
    };
    struct Case {
        const char* name;
        std::string before;  // the points before the one stopped at
        std::string rest;
    };
    const std::vector<Case> cases = {
        {"an x at the start", "", "40000 1 " + plain(40)},
        {"a y within the points", plain(9), "7 -32769 " + plain(40)},
        {"an x behind a continuation", plain(9) + "1 2\\\n ", "99999 3 " + plain(40)},
        {"seven digits", plain(5), "1 1000000 " + plain(40)},
        {"the highest and the lowest", "32767 -32768 " + plain(40) + "-32768 32767 " + plain(40), ""},
    };
    for (const Case& c : cases) {
        const std::string text = c.before + c.rest + "5 5";
        for (const BlockKernel* k : kernels()) {
            const Written w = write_with(*k, text, 100, true);
            if (c.rest.empty()) {
                // All but the last, which no line end follows in the block.
                EXPECT_EQ(w.left, 100 - 82) << c.name << ", " << k->name;
            } else {
                EXPECT_EQ(w.stop, RunStop::other) << c.name << ", " << k->name;
                EXPECT_EQ(w.at, static_cast<long>(c.before.size())) << c.name << ", " << k->name;
            }
        }
    }
}

// A text of points with irregular bytes strewn in, continuations among them, of
// every length around the vector looks' sizes.
std::string random_points(TestRandom& random) {
    std::string s;
    const size_t length = random.below(200);
    const std::vector<std::string> odd = {"\r", std::string(1, '\0'), "\x1A", "\\", "\t", "+", " ", "x", "\n", "-", "\\\n "};
    while (s.size() < length) {
        if (random.below(20) == 0) s += odd[random.below(static_cast<uint32_t>(odd.size()))];
        if (random.below(3) == 0) s += '-';
        const uint32_t digits = 1 + random.below(random.below(6) == 0 ? 9 : 5);
        for (uint32_t d = 0; d < digits; ++d) s += static_cast<char>('0' + random.below(10));
        const uint32_t behind = random.below(10);
        s += behind == 0 ? "\\\n " : behind == 1 ? "\\\r\n " : " ";
    }
    if (random.below(2) == 0 && !s.empty()) s.pop_back();
    return s;
}

TEST(BlockKernel, EveryKernelWritesPointsAsThePortableOne) {
    TestRandom random(310);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = random_points(random);
        const auto points = static_cast<int32_t>(1 + random.below(60));
        const bool in_block = random.below(4) != 0;
        const Written want = write_with(PORTABLE_KERNEL, text, points, in_block);
        for (const BlockKernel* k : kernels()) {
            ASSERT_EQ(write_with(*k, text, points, in_block), want) << k->name << ": " << text;
        }
    }
}

}  // namespace

namespace {

// Lines of digits and blanks, some ending in a backslash, some holding one within,
// some with CR LF ends, a few longer than the line limit, the last maybe cut short.
std::string random_lines(TestRandom& random) {
    std::string s;
    const uint32_t lines = 1 + random.below(12);
    for (uint32_t k = 0; k < lines; ++k) {
        const uint32_t length = random.below(8) == 0 ? LINE_LIMIT - 4 + random.below(8) : random.below(150);
        std::string line;
        while (line.size() < length) line += random.below(6) == 0 ? ' ' : static_cast<char>('0' + random.below(10));
        const uint32_t backslash = random.below(4);
        if (backslash == 1 && !line.empty()) line.back() = '\\';
        if (backslash == 2 && !line.empty()) line[random.below(static_cast<uint32_t>(line.size()))] = '\\';
        s += line + (random.below(3) == 0 ? "\r\n" : "\n");
    }
    if (random.below(3) == 0) s.resize(random.below(static_cast<uint32_t>(s.size()) + 1));
    return s;
}

TEST(BlockKernel, EveryKernelPassesContinuationLinesAsThePortableOne) {
    TestRandom random(1998);
    for (int i = 0; i < 5000; ++i) {
        const std::string text = random_lines(random);
        std::vector<unsigned char> block(text.size() + KERNEL_READ_PAD, '\n');
        std::copy(text.begin(), text.end(), block.begin());
        const size_t start = text.empty() ? 0 : random.below(static_cast<uint32_t>(std::min<size_t>(text.size(), 40)));
        const PassedLines want = PORTABLE_KERNEL.pass_continued(block.data(), start, text.size());
        for (const BlockKernel* k : kernels()) {
            const PassedLines got = k->pass_continued(block.data(), start, text.size());
            ASSERT_EQ(got.at, want.at) << k->name << " from " << start << ": " << text;
            ASSERT_EQ(got.done, want.done) << k->name << " from " << start << ": " << text;
        }
    }
    // By hand: the second line holds no backslash, so the record ends behind it.
    const std::string two = "1 2\\\n3 4\n5 6\n";
    const auto* bytes = reinterpret_cast<const unsigned char*>(two.data());
    const PassedLines passed = PORTABLE_KERNEL.pass_continued(bytes, 0, two.size());
    EXPECT_TRUE(passed.done);
    EXPECT_EQ(passed.at, 9U);
}

// What the first pass's own steps make of the line at start, as take_record tells
// it, its continuation lines passed over to where reading goes on (so that a
// kernel that leaves the next line to the caller's pass tells the same): the
// line's feed within the limit, a record line's box by skip_fields, the next line
// where its text holds a backslash.
struct FirstPassTake {
    TakenLine kind = TakenLine::unknown;
    size_t box = 0;
    size_t end = 0;
    size_t reading_on = 0;
    // The box as the plain field steps read it, where its four fields are plain.
    bool box_plain = false;
    int32_t box_values[4] = {};
    bool operator==(const FirstPassTake& o) const {
        return kind == o.kind && box == o.box && end == o.end && reading_on == o.reading_on;
    }
};

void PrintTo(const FirstPassTake& t, std::ostream* out) {
    *out << "kind " << static_cast<int>(t.kind) << ", box " << t.box << ", end " << t.end << ", on at "
         << t.reading_on;
}

size_t passed_on(const unsigned char* block, size_t stop, const TakenRecord& taken) {
    return taken.passes ? PORTABLE_KERNEL.pass_continued(block, taken.next, stop).at : taken.next;
}

FirstPassTake first_pass_steps(const unsigned char* block, size_t start, size_t stop) {
    FirstPassTake t;
    const auto* from = reinterpret_cast<const char*>(block) + start;
    const auto* feed = static_cast<const char*>(std::memchr(from, '\n', std::min<size_t>(stop - start, LINE_LIMIT - 1)));
    if (feed == nullptr) return t;
    const auto n = static_cast<size_t>(feed - from);
    t.end = n > 0 && from[n - 1] == '\r' ? n - 1 : n;
    TakenRecord taken;
    taken.next = start + n + 1;
    const bool record = t.end >= PEM_RECORD_KEYWORD.size() &&
                        std::memcmp(from, PEM_RECORD_KEYWORD.data(), PEM_RECORD_KEYWORD.size()) == 0;
    if (!record) {
        t.kind = TakenLine::other;
        t.end = 0;
        t.reading_on = taken.next;
        return t;
    }
    t.kind = TakenLine::record;
    t.box = static_cast<size_t>(block_scalar::skip_fields_by_words(from, static_cast<int>(t.end), 0, BOX_X1_FIELD));
    const char* at = from + t.box;
    t.box_plain = true;
    for (int32_t& value : t.box_values) t.box_plain = t.box_plain && read_plain_coordinate(at, from + t.end, value);
    taken.passes = std::memchr(from, '\\', t.end) != nullptr;
    t.reading_on = passed_on(block, stop, taken);
    return t;
}

// Record lines with fields of every kind, lines that continue them with and without
// a backslash, lines that are none, LF and CR LF ends, lengths about the looks'.
std::string random_record_lines(TestRandom& random) {
    const std::vector<std::string> tokens = {"0",  "7", "-3", "12345", "-1234567", "1234567", "12345678",
                                             "", "-", "+5", "x",     "1\\",     "0012"};
    std::string s;
    const uint32_t lines = 1 + random.below(8);
    for (uint32_t k = 0; k < lines; ++k) {
        std::string line;
        const uint32_t kind = random.below(6);
        if (kind == 0) {
            line = random.below(2) == 0 ? "@VERSION 10000" : "@POLX 1 2";
        } else if (kind == 1) {
            for (uint32_t i = random.below(90); i > 0; --i) line += random.below(5) == 0 ? ' ' : static_cast<char>('0' + random.below(10));
        } else {
            line = "@POLY";
            const uint32_t fields = random.below(4) == 0 ? random.below(40) : 14 + random.below(20);
            for (uint32_t f = 0; f < fields; ++f) {
                line += ' ';
                line += random.below(3) == 0 ? tokens[random.below(static_cast<uint32_t>(tokens.size()))]
                                            : std::to_string(random.below(30000));
            }
        }
        const uint32_t backslash = random.below(4);
        if (backslash == 1) line += '\\';
        if (backslash == 2 && !line.empty()) line.insert(random.below(static_cast<uint32_t>(line.size())), 1, '\\');
        s += line + (random.below(2) == 0 ? "\r\n" : "\n");
    }
    return s;
}

TEST(BlockKernel, EveryKernelTakesRecordLinesAsTheFirstPassSteps) {
    TestRandom random(2027);
    size_t taken_lines = 0;
    size_t boxes_read = 0;
    for (int i = 0; i < 6000; ++i) {
        const std::string text = random_record_lines(random);
        std::vector<unsigned char> block(text.size() + KERNEL_READ_PAD, '\n');
        std::copy(text.begin(), text.end(), block.begin());
        // The block's end anywhere; each line's start looked at.
        const size_t stop = random.below(3) == 0 ? random.below(static_cast<uint32_t>(text.size()) + 1) : text.size();
        for (size_t start = 0; start < stop;) {
            const FirstPassTake want = first_pass_steps(block.data(), start, stop);
            for (const BlockKernel* k : kernels()) {
                if (k->take_record == nullptr) continue;
                TakenRecord taken;
                const TakenLine kind = k->take_record(block.data(), start, stop, taken);
                if (kind == TakenLine::unknown) continue;  // left to the caller's own steps
                ++taken_lines;
                FirstPassTake got;
                got.kind = kind;
                got.box = kind == TakenLine::record ? taken.box : 0;
                got.end = kind == TakenLine::record ? taken.end : 0;
                got.reading_on = kind == TakenLine::record ? passed_on(block.data(), stop, taken) : taken.next;
                ASSERT_EQ(got, want) << k->name << " at " << start << " of " << stop << ": " << text;
                // A box the kernel reads is one the field steps read, to the same values.
                if (kind == TakenLine::record && taken.box_read) {
                    ++boxes_read;
                    ASSERT_TRUE(want.box_plain) << k->name << " at " << start << ": " << text;
                    for (int v = 0; v < 4; ++v) {
                        ASSERT_EQ(taken.box_values[v], want.box_values[v]) << k->name << " at " << start << ": " << text;
                    }
                }
            }
            const void* feed = std::memchr(block.data() + start, '\n', stop - start);
            if (feed == nullptr) break;
            start = static_cast<size_t>(static_cast<const unsigned char*>(feed) - block.data()) + 1;
        }
    }
    // The test means something only where a kernel takes lines.
    bool any = false;
    for (const BlockKernel* k : kernels()) any |= k->take_record != nullptr;
    if (any) {
        EXPECT_GT(taken_lines, 10000U);
        EXPECT_GT(boxes_read, 50U);
    }
}

// The box's four fields read by the look where each is one to seven digits, to the
// field steps' values; any other box left to them.
TEST(BlockKernel, TakesTheBoxOfDigitsAsTheFieldSteps) {
    struct Case {
        const char* box;
        bool read;  // by a kernel that reads boxes
        const char* head = "@POLY 1 0 0 0 0 0 0 0 0 ";
    };
    const Case cases[] = {
        {"0 0 0 0", true},
        // The box beginning at the look's 64th byte, and one byte before it.
        {"1 2 3 4", false, "@POLY 123456789 00000 00000 00000 00000 00000 00000 00000 00000 "},
        {"1 2 3 4", false, "@POLY 12345678 00000 00000 00000 00000 00000 00000 00000 00000 "},
        {"1234567 7654321 1 22", true},
        {"30000 29999 0012 9", true},
        {"12345678 1 2 3", false},
        {"-5 1 2 3", false},
        {"1 2 3 -0", false},
        {"1 2  3 4", false},
        {"1 2 x 4", false},
        {"1 2 3 4\\", false},
        {"1 +2 3 4", false},
    };
    for (const Case& c : cases) {
        std::string text = c.head + std::string(c.box) + " 0 0 0 0 0 0 0 0 0 0 0 0 0 1 5 6\n";
        const size_t line_end = text.size();
        text += std::string(200, 'x') + "\n";
        std::vector<unsigned char> block(text.size() + KERNEL_READ_PAD, '\n');
        std::copy(text.begin(), text.end(), block.begin());
        const FirstPassTake want = first_pass_steps(block.data(), 0, text.size());
        for (const BlockKernel* k : kernels()) {
            if (k->take_record == nullptr) continue;
            TakenRecord taken;
            ASSERT_EQ(k->take_record(block.data(), 0, text.size(), taken), TakenLine::record) << k->name << ": " << c.box;
            EXPECT_EQ(taken.next, line_end) << k->name << ": " << c.box;
            // Only x86-64-v3 reads boxes: the others leave each to the field steps.
            if (std::string(k->name) != "x86-64-v3") continue;
            ASSERT_EQ(taken.box_read, c.read) << c.box;
            if (!taken.box_read) continue;
            ASSERT_TRUE(want.box_plain) << c.box;
            for (int v = 0; v < 4; ++v) EXPECT_EQ(taken.box_values[v], want.box_values[v]) << c.box;
        }
    }
}

// A record line's head as the second pass's field steps read it: true, with the
// two box values and where the count begins, where both box fields are plain.
bool head_by_steps(const char* text, int length, TakenHead& head) {
    const char* at = text + block_scalar::skip_fields_by_words(text, length, KEYWORD_FIELD_END, BOX_X1_FIELD - 1);
    if (!read_plain_coordinate(at, text + length, head.box_x1) || !read_plain_coordinate(at, text + length, head.box_y1)) {
        return false;
    }
    head.count_at = block_scalar::skip_fields_by_words(text, length, static_cast<int>(at - text),
                                                       POINT_COUNT_FIELD - (BOX_Y1_FIELD + 1));
    return true;
}

// Every head a kernel's take_head reads, on record lines with fields of every kind,
// is read so by the field steps; and the benchmark's heads are all read.
TEST(BlockKernel, EveryKernelTakesHeadsAsTheFieldSteps) {
    TestRandom random(1913);
    size_t heads = 0;
    for (int i = 0; i < 6000; ++i) {
        const std::string text = random_record_lines(random);
        for (size_t start = 0; start < text.size();) {
            const size_t feed = text.find('\n', start);
            size_t end = feed == std::string::npos ? text.size() : feed;
            if (end > start && text[end - 1] == '\r') --end;
            // The line's text with the bytes behind it as they come, the next line's.
            std::vector<char> bytes(text.begin() + static_cast<std::ptrdiff_t>(start), text.end());
            bytes.resize(bytes.size() + KERNEL_READ_PAD + 128, '7');
            const auto length = static_cast<int>(end - start);
            if (length >= 6 && std::memcmp(bytes.data(), "@POLY ", 6) == 0) {
                for (const BlockKernel* k : kernels()) {
                    TakenHead got;
                    if (k->take_head == nullptr || !k->take_head(bytes.data(), length, got)) continue;
                    ++heads;
                    TakenHead want;
                    ASSERT_TRUE(head_by_steps(bytes.data(), length, want)) << k->name << ": " << text.substr(start, end - start);
                    EXPECT_EQ(got.box_x1, want.box_x1) << k->name << ": " << text.substr(start, end - start);
                    EXPECT_EQ(got.box_y1, want.box_y1) << k->name << ": " << text.substr(start, end - start);
                    EXPECT_EQ(got.count_at, want.count_at) << k->name << ": " << text.substr(start, end - start);
                }
            }
            if (feed == std::string::npos) break;
            start = feed + 1;
        }
    }
    bool any = false;
    for (const BlockKernel* k : kernels()) any |= k->take_head != nullptr;
    if (any) {
        EXPECT_GT(heads, 100U);
    }
    // The benchmark's head, every one of its shapes.
    const std::string line =
        "@POLY 1 0 0 0 0 0 0 0 0 2789 15689 8350 18492 0 0 0 0 0 0 0 0 0 0 0 0 0 3 4587\\";
    std::vector<char> bytes(line.begin(), line.end());
    bytes.resize(bytes.size() + KERNEL_READ_PAD, '\n');
    for (const BlockKernel* k : kernels()) {
        TakenHead got;
        if (k->take_head == nullptr) continue;
        ASSERT_TRUE(k->take_head(bytes.data(), static_cast<int>(line.size()), got)) << k->name;
        EXPECT_EQ(got.box_x1, 2789) << k->name;
        EXPECT_EQ(got.box_y1, 15689) << k->name;
        EXPECT_EQ(got.count_at, static_cast<int>(line.find(" 3 ") + 1)) << k->name;
    }
}

// The benchmark's record lines (a head of short fields, the box of numbers up to
// 30000, the points on a continuation line) are every one taken by the kernel.
TEST(BlockKernel, TakesEveryPlainRecordLine) {
    TestRandom random(5);
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += "@POLY 1 0 0 0 0 0 0 0 0 " + std::to_string(random.below(30000)) + " " + std::to_string(random.below(30000)) +
                " " + std::to_string(random.below(30000)) + " " + std::to_string(random.below(30000)) +
                " 0 0 0 0 0 0 0 0 0 0 0 0 0 3 4587\\\r\n 208 2998 567 505 961\r\n";
    }
    std::vector<unsigned char> block(text.size() + KERNEL_READ_PAD, '\n');
    std::copy(text.begin(), text.end(), block.begin());
    for (const BlockKernel* k : kernels()) {
        if (k->take_record == nullptr) continue;
        size_t records = 0;
        for (size_t start = 0; text.size() - start >= 128;) {
            TakenRecord taken;
            ASSERT_EQ(k->take_record(block.data(), start, text.size(), taken), TakenLine::record) << k->name << " at " << start;
            ASSERT_FALSE(taken.passes) << k->name << " at " << start;
            ASSERT_TRUE(taken.box_read) << k->name << " at " << start;
            start = taken.next;
            ++records;
        }
        EXPECT_GT(records, 390U) << k->name;
    }
}

}  // namespace

namespace {

TEST(BlockKernel, EveryKernelSkipsFieldsAsThePortableOne) {
    TestRandom random(27);
    for (int i = 0; i < 3000; ++i) {
        Line line;
        const auto length = static_cast<int>(random.below(random.below(4) == 0 ? LINE_LIMIT : 200));
        for (int k = 0; k < length; ++k) {
            line.text[k] = random.below(3) == 0 ? ' ' : random.below(20) == 0 ? '\t' : static_cast<char>('0' + random.below(10));
        }
        line.length = length;
        line.text[length] = '\0';
        const int from = length == 0 ? 0 : static_cast<int>(random.below(static_cast<uint32_t>(length)));
        const auto count = static_cast<int>(random.below(random.below(4) == 0 ? 700 : 40));
        const int want = PORTABLE_KERNEL.skip_fields(line.text, line.length, from, count);
        for (const BlockKernel* k : kernels()) {
            ASSERT_EQ(k->skip_fields(line.text, line.length, from, count), want)
                << k->name << ": " << count << " fields from " << from << " of " << length;
        }
    }
}

}  // namespace
