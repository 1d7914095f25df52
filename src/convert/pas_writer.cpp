#include "convert/pas_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// Room for the largest element: a head with two 64-bit numbers.
constexpr size_t ELEMENT_ROOM = 64;
static_assert(ELEMENT_ROOM >= 10 + 2 * 21, "a head: the keyword and two 64-bit numbers with their blanks");
static_assert(ELEMENT_ROOM >= 2 * 8 + 3, "a point copied as two words, then a continuation marker");

char* room(PasOutput& output) {
    if (OUTPUT_BLOCK - output.used < ELEMENT_ROOM) flush_output(output);
    return output.buffer + output.used;
}

void commit(PasOutput& output, const char* end) { output.used = static_cast<size_t>(end - output.buffer); }

char* put_text(char* to, const char* text, size_t length) {
    std::memcpy(to, text, length);
    return to + length;
}

char* put_number(char* to, int64_t number) { return std::to_chars(to, to + 24, number).ptr; }

char* put_line_end(char* to) {
    to[0] = '\r';
    to[1] = '\n';
    return to + 2;
}

}  // namespace

CoordinateText coordinate_text(int16_t value) {
    CoordinateText t;
    char* end = std::to_chars(t.text, t.text + sizeof t.text, value).ptr;
    *end++ = ' ';
    t.length = static_cast<uint8_t>(end - t.text);
    return t;
}

void prepare_cache(CoordinateCache& cache, const Placement& placement) {
    constexpr auto COUNT = static_cast<size_t>(DISTANCE_HIGHEST - DISTANCE_LOWEST + 1);
    cache.placement = placement;
    if (!cache.tried) {
        cache.tried = true;
        cache.x = static_cast<CoordinateText*>(std::calloc(COUNT, sizeof(CoordinateText)));
        cache.y = static_cast<CoordinateText*>(std::calloc(COUNT, sizeof(CoordinateText)));
        if (cache.x == nullptr || cache.y == nullptr) {
            std::free(cache.x);
            std::free(cache.y);
            cache.x = cache.y = nullptr;
        }
    } else if (cache.x != nullptr && cache.written_low < cache.written_high) {
        const auto count = static_cast<size_t>(cache.written_high - cache.written_low);
        std::memset(static_cast<void*>(cache.x + cache.written_low), 0, count * sizeof(CoordinateText));
        std::memset(static_cast<void*>(cache.y + cache.written_low), 0, count * sizeof(CoordinateText));
    }
    cache.written_low = cache.written_high = 0;
}

CoordinateCache::~CoordinateCache() {
    std::free(x);
    std::free(y);
}

namespace {

// Keeps text in the axis's slot for distance, where there is room.
void keep_text(CoordinateCache& cache, CoordinateText* axis, int32_t distance, const CoordinateText& text) {
    if (axis == nullptr) return;
    const int32_t slot = distance - DISTANCE_LOWEST;
    axis[slot] = text;
    if (cache.written_low == cache.written_high) {
        cache.written_low = slot;
        cache.written_high = slot + 1;
    }
    cache.written_low = std::min(cache.written_low, slot);
    cache.written_high = std::max(cache.written_high, slot + 1);
}

// The first meeting of a distance on an axis: the coordinate is mapped, formatted and kept.
[[gnu::noinline]] CoordinateText new_text(CoordinateCache& cache, CoordinateText* axis, const AxisCentre& centre,
                                          int32_t distance) {
    const CoordinateText text = coordinate_text(map_coordinate(cache.placement, centre, distance));
    keep_text(cache, axis, distance, text);
    return text;
}

// The point's two texts and the blank behind each, copied as whole eight-byte words:
// the room left behind the last element holds them, and what lies past a text is
// overwritten next.
[[gnu::always_inline]] inline char* put_point(char* to, const CoordinateText& x, const CoordinateText& y) {
    std::memcpy(to, &x, sizeof x);
    to += x.length;
    std::memcpy(to, &y, sizeof y);
    return to + y.length;
}

static_assert(sizeof(CoordinateText) == 8, "a coordinate's text is copied as one eight-byte word");

}  // namespace

void start_output(PasOutput& output, int fd) {
    output.fd = fd;
    output.write_failed = false;
    output.used = 0;
}

bool flush_output(PasOutput& output) {
    size_t done = 0;
    while (!output.write_failed && done < output.used) {
        const ssize_t n = ::write(output.fd, output.buffer + done, output.used - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            output.write_failed = true;
        }
    }
    output.used = 0;
    return !output.write_failed;
}

void write_pas_header(PasOutput& output, int64_t polygon_count) {
    static constexpr char HEAD[] = "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE ";
    char* to = put_text(room(output), HEAD, sizeof HEAD - 1);
    to = put_number(to, polygon_count);
    commit(output, put_line_end(to));
}

void begin_tile_line(PasOutput& output, int64_t tile_index, int16_t point_count) {
    char* to = put_text(room(output), "@TILELINE ", 10);
    to = put_number(to, tile_index);
    *to++ = ' ';
    to = put_number(to, int32_t{point_count} + 1);
    *to++ = ' ';
    commit(output, to);
}

void write_line_break(PasOutput& output) {
    char* to = room(output);
    *to++ = '\\';
    commit(output, put_line_end(to));
}

void end_tile_line(PasOutput& output, const CoordinateText& x, const CoordinateText& y) {
    commit(output, put_line_end(put_point(room(output), x, y) - 1));  // the closing pair has no blank behind it
}

namespace {

// The points of one record, from position in line on, its first point's texts kept
// in first_x and first_y. The reading position and the output pointer stay local;
// each coordinate's field is read in one step where it is plain (read_point_value's
// own first step), and its cached text copied as one eight-byte word.
void write_points(PemInput& input, PasOutput& output, CoordinateCache& cache, Line& line, int position,
                  const PolyRecord& record, CoordinateText& first_x, CoordinateText& first_y) {
    const Placement& p = cache.placement;
    const int32_t x_base = int32_t{record.box_x1} - p.min_x;
    const int32_t y_base = int32_t{record.box_y1} - p.min_y;
    // The texts of this record's points by their offset: a + box_x1 - min_x lies within
    // the cache for every 16-bit a, box_x1 and min_x.
    const CoordinateText* xs = cache.x != nullptr ? cache.x + (x_base - DISTANCE_LOWEST) : nullptr;
    const CoordinateText* ys = cache.y != nullptr ? cache.y + (y_base - DISTANCE_LOWEST) : nullptr;
    char* to = output.buffer + output.used;
    char* const last_room = output.buffer + OUTPUT_BLOCK - ELEMENT_ROOM;
    // Kept in locals: the stores into the output block could otherwise be the line's own bytes.
    const char* const text = line.text;
    int length = line.length;
    int at = position;  // the reading position
    for (int16_t j = 0; j < record.point_count; ++j) {
        bool continued = false;
        int32_t a = 0;
        int32_t b = 0;
        if (!read_plain_coordinate(text, length, at, a)) {
            a = read_point_value(input, line, at, continued);
            length = line.length;
        }
        if (!read_plain_coordinate(text, length, at, b)) {
            b = read_point_value(input, line, at, continued);
            length = line.length;
        }
        // Only a line read can fail, and the rest is then not converted; the caller reports.
        if (continued && input.read_failed) break;
        const int16_t ka = low_16_bits(a);
        const int16_t kb = low_16_bits(b);
        CoordinateText x = xs != nullptr ? xs[ka] : CoordinateText{};
        CoordinateText y = ys != nullptr ? ys[kb] : CoordinateText{};
        if (x.length == 0) x = new_text(cache, cache.x, p.centre_x, ka + x_base);
        if (y.length == 0) y = new_text(cache, cache.y, p.centre_y, kb + y_base);
        if (j == 0) {
            first_x = x;
            first_y = y;
        }
        to = put_point(to, x, y);
        if (continued) {
            *to++ = '\\';
            to = put_line_end(to);
        }
        if (to > last_room) {
            output.used = static_cast<size_t>(to - output.buffer);
            if (!flush_output(output)) return;
            to = output.buffer + output.used;
        }
    }
    output.used = static_cast<size_t>(to - output.buffer);
}

}  // namespace

int64_t write_pas_file(PemInput& input, PasOutput& output, CoordinateCache& cache, int64_t polygon_count,
                       const Extent& extent, bool wide, float fill_fraction) {
    prepare_cache(cache, plan_placement(extent, wide, fill_fraction));
    const CoordinateText zero = coordinate_text(0);
    Line line;
    write_pas_header(output, polygon_count);
    int64_t tile_index = 0;
    while (!output.write_failed && next_poly_line(input, line)) {
        int position = 0;
        const PolyRecord record = read_poly_record(line, position);
        begin_tile_line(output, tile_index++, record.point_count);
        // A record without points closes on (0, 0): nothing carries over from the last.
        CoordinateText first_x = zero;
        CoordinateText first_y = zero;
        write_points(input, output, cache, line, position, record, first_x, first_y);
        if (input.read_failed || output.write_failed) break;
        end_tile_line(output, first_x, first_y);
    }
    return tile_index;
}
