// libFuzzer target: the preview's PAS scanner and SVG writer on an arbitrary file.
//
// Each run reads the file as the preview does, once to measure it and once to draw
// it as SVG, and holds both to pas_reference.cpp: the scanner must hand out the
// reference's items, in order, up to the same end or fault on the same line, and
// the picture must hold one polygon for each record with the record's pairs, in
// order, a second drawing of exactly the records that reach beyond the square, and
// the count of the pairs that lie beyond it.
//
// The fuzzer's bytes: the first is the mode, the rest is the PAS file. Mode bit 0
// puts a record of index 0 behind the fourth line (the body's records then start at
// 1), of a length that makes the 64 KiB read block end (mode >> 1) bytes into what
// follows it, so that the body's numbers and line ends cross the block's end.
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "convert/pas_format.h"
#include "fuzz_support.h"
#include "pas_reference.h"
#include "pas_scan.h"
#include "picture.h"

namespace {

constexpr size_t BLOCK = sizeof PasScanner{}.block;

// A record of index 0 and pairs at the origin, length bytes long in all (at least 40).
std::string filler_record(size_t length) {
    const std::string tail = std::string(PAS_LINE_END);
    // Each pair "0 0" and a blank between: 4 bytes a pair, one fewer for the last.
    size_t pairs = (length - PAS_TILELINE_KEYWORD.size() - 8 - tail.size() + 1) / 4;
    std::string head;
    size_t widen = 0;  // pairs written "10 0" to make up the length
    for (;; --pairs) {
        head = std::string(PAS_TILELINE_KEYWORD) + "0 " + std::to_string(pairs) + " ";
        const size_t plain = head.size() + pairs * 4 - 1 + tail.size();
        if (plain <= length && length - plain <= pairs) {
            widen = length - plain;
            break;
        }
    }
    std::string record = head;
    for (size_t i = 0; i < pairs; ++i) record += i < widen ? "10 0 " : "0 0 ";
    record.back() = '\r';
    return record + '\n';
}

std::string arrange(std::string_view pas, uint8_t mode) {
    const size_t at = behind_lines(pas, PAS_HEADER_LINES, PAS_LINE_END);
    std::string arranged(pas);
    if ((mode & 1) == 0 || at == std::string_view::npos) return arranged;
    const size_t shift = mode >> 1;
    arranged.insert(at, filler_record(BLOCK - shift - at));
    return arranged;
}

// What the scanner hands out on one reading of fd, in the reference's terms; each
// pair also handed to on_pair.
template <typename OnItem>
void scan(PasScanner& scanner, int fd, std::vector<PasReadItem>& items, OnItem&& on_item) {
    check(lseek(fd, 0, SEEK_SET) == 0, "rewind");
    start_scan(scanner, fd);
    items.clear();
    PasEvent event;
    ScanError error;
    for (;;) {
        const PasItem item = next_item(scanner, event, error);
        PasReadItem read{item};
        if (item == PasItem::tile_count) read.a = event.tile_count;
        if (item == PasItem::record) read = {item, event.index, event.pair_count, event.line};
        if (item == PasItem::pair) read = {item, event.x, event.y};
        if (item == PasItem::fault) {
            read.line = error.line;
            check(error.what[0] != '\0' && error.errno_value == 0, "a fault is told");
        }
        items.push_back(read);
        on_item(item, event);
        if (item == PasItem::end || item == PasItem::fault) return;
    }
}

// True when the pair lies beyond the fill square, written again here from the format.
bool beyond_square(int64_t x, int64_t y) { return x < 0 || x >= GRID_SIZE || y < 0 || y >= GRID_SIZE; }

// The SVG text, held to the items: the picture's extent holds the square and every
// pair, its description counts the pairs beyond the square, one polygon per record
// holds its pairs in order, the outlines follow every polygon, and the parts beyond
// the square follow them, drawn again for each record that reaches there.
void check_svg(std::string_view svg, const std::vector<PasReadItem>& items) {
    constexpr std::string_view CLOSE = "\"/></g>\n";
    int64_t outside = 0;
    for (const PasReadItem& item : items) outside += item.kind == PasItem::pair && beyond_square(item.a, item.b);
    const std::string desc = "<desc>" + std::to_string(outside) + " point";
    check(svg.find(desc) != std::string_view::npos, "the count of points beyond the square");
    constexpr std::string_view END = "</g>\n</svg>\n";
    check(svg.size() >= END.size() && svg.substr(svg.size() - END.size()) == END, "the picture's end");
    // viewBox="left -top width height", y drawn upward.
    constexpr std::string_view VIEW_BOX = "viewBox=\"";
    size_t view_at = svg.find(VIEW_BOX);
    check(view_at != std::string_view::npos, "viewBox");
    int64_t box[4] = {};
    const char* p = svg.data() + view_at + VIEW_BOX.size();
    for (int64_t& n : box) {
        const auto got = std::from_chars(p, svg.data() + svg.size(), n);
        check(got.ec == std::errc(), "a viewBox number");
        p = got.ptr + 1;
    }
    const auto in_view = [&](int64_t x, int64_t y) {
        return x > box[0] && x < box[0] + box[2] && -y > box[1] && -y < box[1] + box[3];
    };
    check(in_view(0, 0) && in_view(GRID_SIZE, GRID_SIZE), "the square within the picture");
    for (const PasReadItem& item : items) check(item.kind != PasItem::pair || in_view(item.a, item.b), "a pair within the picture");
    size_t at = 0;
    bool reaches_outside = false;
    int64_t index = 0;
    std::string beyond;  // what the parts beyond the square must hold
    for (const PasReadItem& item : items) {
        if (item.kind == PasItem::record) {
            const std::string polygon = "<polygon id=\"t" + std::to_string(item.a) + "\" points=\"";
            at = svg.find(polygon, at);
            check(at != std::string_view::npos, "a polygon for each record");
            at += polygon.size();
            reaches_outside = false;
            index = item.a;
        } else if (item.kind == PasItem::pair) {
            int64_t x = 0;
            int64_t y = 0;
            const char* p = svg.data() + at;
            const char* const end = svg.data() + svg.size();
            auto got = std::from_chars(p, end, x);
            check(got.ec == std::errc() && got.ptr < end && *got.ptr == ',', "a pair's x");
            got = std::from_chars(got.ptr + 1, end, y);
            check(got.ec == std::errc() && got.ptr < end && *got.ptr == ' ', "a pair's y");
            check(x == item.a && y == item.b, "the pair as read");
            at = static_cast<size_t>(got.ptr + 1 - svg.data());
            reaches_outside = reaches_outside || beyond_square(x, y);
        } else if (item.kind == PasItem::record_end) {
            check(svg.substr(at, CLOSE.size()) == CLOSE, "a polygon's end");
            if (reaches_outside) beyond += "<use xlink:href=\"#t" + std::to_string(index) + "\"";
        }
    }
    check(svg.find("<polygon", at) == std::string_view::npos, "no further polygon");
    constexpr std::string_view OUTLINES = "</g></g>\n<use xlink:href=\"#fills\"";
    check(svg.find(OUTLINES, at) != std::string_view::npos, "the outlines behind every polygon");
    const size_t group = svg.find("<g id=\"beyond\">\n", at);
    check((group == std::string_view::npos) == beyond.empty(), "the parts beyond the square where a record reaches there");
    if (group == std::string_view::npos) return;
    at = group;
    for (size_t use = beyond.find("<use"); use != std::string::npos; use = beyond.find("<use", use + 1)) {
        const std::string one = beyond.substr(use, beyond.find('"', beyond.find('#', use)) - use + 1);
        at = svg.find(one, at);
        check(at != std::string_view::npos, "each record beyond the square drawn again, in order");
    }
    check(svg.find("<use xlink:href=\"#beyond\"", at) != std::string_view::npos, "their outlines behind them");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int in = make_file("in.pas");
    static const int out = make_file("out.svg");
    static auto scanner = std::make_unique<PasScanner>();
    static auto picture = std::make_unique<PictureOutput>();
    static PasReading expected;
    static std::vector<PasReadItem> items;

    std::string_view bytes = fuzz_bytes(data, size);
    const uint8_t mode = take_first(bytes);
    const std::string pas = arrange(bytes, mode);
    put_all(in, pas);
    read_pas_reference(pas, expected);

    Measure measured;
    scan(*scanner, in, items, [&](PasItem item, const PasEvent& event) {
        if (item == PasItem::tile_count) measured.tile_count = event.tile_count;
        if (item == PasItem::record) ++measured.records;
        if (item == PasItem::pair) include_pair(measured, event.x, event.y);
    });
    check(items == expected.items, "the scanner's items differ from the reference's");
    check(scanner->lf_alone_line == expected.lf_alone_line, "the first line ending in LF alone");
    if (!expected.accepted) return 0;

    reset_file(out);
    picture->fd = out;
    picture->failed = false;
    picture->used = 0;
    svg_begin(*picture, view_of(measured), measured);
    PasEvent head;
    bool reaches_outside = false;
    scan(*scanner, in, items, [&](PasItem item, const PasEvent& event) {
        if (item == PasItem::record) {
            head = event;
            reaches_outside = false;
            svg_record(*picture, head);
        }
        if (item == PasItem::pair) {
            reaches_outside = reaches_outside || outside_square(event.x, event.y);
            svg_pair(*picture, event.x, event.y);
        }
        if (item == PasItem::record_end) svg_record_end(*picture);
    });
    check(items == expected.items, "the second reading differs from the first");
    const View view = view_of(measured);
    svg_outlines(*picture, view);
    if (measured.outside > 0) {
        svg_begin_beyond(*picture);
        scan(*scanner, in, items, [&](PasItem item, const PasEvent& event) {
            if (item == PasItem::record) {
                head = event;
                reaches_outside = false;
            }
            if (item == PasItem::pair) reaches_outside = reaches_outside || outside_square(event.x, event.y);
            if (item == PasItem::record_end && reaches_outside) svg_beyond(*picture, head);
        });
        svg_end_beyond(*picture, view);
    }
    svg_end(*picture);
    check(flush_picture(*picture), "write the picture");
    check_svg(read_all(out), items);
    return 0;
}
