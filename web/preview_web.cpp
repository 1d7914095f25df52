// The preview's side of the page: the PAS file measured and handed over item by
// item for drawing, and the polygon under a point, all read by the preview's own
// scanner.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "system/stable_file.h"
#include "picture.h"
#include "quendril_web.h"

namespace {

struct Preview {
    char path[4096] = {};
    StableInput file;  // as the measuring reading found it
    Measure measured;
    PasScanner scanner;
    int fd = -1;  // the drawing reading's
    ScanError error;
    bool reaches_outside = false;
    double measure[7] = {};
    static constexpr int ITEMS = 16384;
    double items[3 * ITEMS] = {};
    char title[160] = {};
};
Preview preview;

// Opens the preview's file; after the first opening only as it was measured. -1,
// with the error told, when it cannot be opened or has changed.
int open_preview_file() {
    InputFault fault = InputFault::none;
    const int fd = open_reading(preview.file, fault);
    if (fd < 0) {
        const char* reason = fault == InputFault::changed                    ? "the file changed while it was drawn"
                             : fault == InputFault::not_regular && errno == 0 ? "not a regular file"
                                                                               : std::strerror(errno);
        std::snprintf(preview.error.what, sizeof preview.error.what, "%s", reason);
    }
    return fd;
}

void close_drawing() {
    if (preview.fd >= 0) close_handle(preview.fd);
    preview.fd = -1;
}

// Where the edge from (x1, y1) to (x2, y2) crosses the level y, when it crosses it
// left of x: the even-odd rule's count, each edge's lower end taken, its upper left out.
bool crosses_left(double x, double y, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    if ((y1 <= y) == (y2 <= y)) return false;
    const double at = static_cast<double>(x1) + (y - static_cast<double>(y1)) * static_cast<double>(x2 - x1) /
                                                     static_cast<double>(y2 - y1);
    return at < x;
}

}  // namespace

extern "C" {

bool qw_preview_open(const char* pasfile) {
    close_drawing();
    preview.measured = Measure{};
    preview.error = ScanError{};
    std::snprintf(preview.path, sizeof preview.path, "%s", pasfile);
    preview.file = StableInput{};
    preview.file.name = preview.path;
    const int fd = open_preview_file();
    if (fd < 0) return false;
    start_scan(preview.scanner, fd);
    PasEvent event;
    bool ok = true;
    for (PasItem item; ok && (item = next_item(preview.scanner, event, preview.error)) != PasItem::end;) {
        if (item == PasItem::fault) ok = false;
        if (item == PasItem::tile_count) preview.measured.tile_count = event.tile_count;
        if (item == PasItem::record) ++preview.measured.records;
        if (item == PasItem::pair) include_pair(preview.measured, event.x, event.y);
    }
    close_handle(fd);
    keep_first_reading(preview.file, preview.scanner.bytes_read, preview.scanner.content);
    const View view = view_of(preview.measured);
    const int64_t numbers[] = {view.left,          view.bottom,         view.width,
                               view.height,        preview.measured.records, preview.measured.pairs,
                               preview.measured.outside};
    for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i) preview.measure[i] = static_cast<double>(numbers[i]);
    return ok;
}

const char* qw_preview_error() {
    if (preview.error.line > 0) {
        static char told[200];
        std::snprintf(told, sizeof told, "line %ld: %s", preview.error.line, preview.error.what);
        return told;
    }
    return preview.error.what;
}

const double* qw_preview_measure() { return preview.measure; }
const double* qw_preview_items() { return preview.items; }

bool qw_preview_start() {
    close_drawing();
    preview.fd = open_preview_file();
    if (preview.fd < 0) return false;
    start_scan(preview.scanner, preview.fd);
    preview.reaches_outside = false;
    return true;
}

int qw_preview_next() {
    if (preview.fd < 0) return 0;
    int count = 0;
    PasEvent event;
    while (count < Preview::ITEMS) {
        const PasItem item = next_item(preview.scanner, event, preview.error);
        if (item == PasItem::fault) {
            close_drawing();
            return -1;
        }
        if (item == PasItem::end) {
            close_drawing();
            // The drawing must be of the bytes that were measured.
            if (!reading_matches(preview.file, preview.scanner.bytes_read, preview.scanner.content)) {
                preview.error = ScanError{};
                std::snprintf(preview.error.what, sizeof preview.error.what, "the file changed while it was drawn");
                return -1;
            }
            break;
        }
        double* at = preview.items + 3 * count;
        if (item == PasItem::record) {
            preview.reaches_outside = false;
            at[0] = 1, at[1] = static_cast<double>(event.index), at[2] = static_cast<double>(event.pair_count);
        } else if (item == PasItem::pair) {
            preview.reaches_outside = preview.reaches_outside || outside_square(event.x, event.y);
            at[0] = 2, at[1] = static_cast<double>(event.x), at[2] = static_cast<double>(event.y);
        } else if (item == PasItem::record_end) {
            at[0] = 3, at[1] = preview.reaches_outside ? 1 : 0, at[2] = 0;
        } else {
            continue;
        }
        ++count;
    }
    return count;
}

const char* qw_polygon_at(double x, double y) {
    preview.title[0] = '\0';
    const int fd = open_preview_file();
    if (fd < 0) return preview.title;
    static PasScanner scanner;
    start_scan(scanner, fd);
    PasEvent event;
    PasEvent head;
    PasEvent previous;
    bool inside = false;
    bool first_pair = false;
    ScanError error;
    for (PasItem item; (item = next_item(scanner, event, error)) != PasItem::end && item != PasItem::fault;) {
        if (item == PasItem::record) {
            head = event;
            inside = false;
            first_pair = true;
        } else if (item == PasItem::pair) {
            // The record's last pair is its first again: the chain closes itself.
            if (!first_pair && crosses_left(x, y, previous.x, previous.y, event.x, event.y)) inside = !inside;
            first_pair = false;
            previous = event;
        } else if (item == PasItem::record_end && inside) {
            std::snprintf(preview.title, sizeof preview.title, "tile %lld: %lld %s, line %ld",
                          static_cast<long long>(head.index), static_cast<long long>(head.pair_count),
                          head.pair_count == 1 ? "pair" : "pairs", head.line);
        }
    }
    close_handle(fd);
    return preview.title;
}

}  // extern "C"
