// Writing of PAS Programmed-Fill files and the second pass that makes one: the
// header, then one tile-line record per @POLY record, each a closed chain of mapped
// points whose lines follow the input's continuation lines. The format's words and
// layout are pas_format's; the coordinates' texts come from coordinate_cache.
//
// Output goes through one fixed buffer to a file descriptor. The first failed write
// is remembered and everything after it is dropped; the caller asks and reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/coordinate_cache.h"
#include "convert/fill_placement.h"
#include "convert/pas_format.h"
#include "convert/pem_reader.h"

inline constexpr size_t OUTPUT_BLOCK = 64 * 1024;

struct PasOutput {
    int fd = -1;
    bool discard = false;  // what is written is dropped: a pass run for its observer alone
    bool write_failed = false;
    size_t used = 0;
    uint64_t unadvised = 0;  // bytes written since the system was last asked to write the file out
    char buffer[OUTPUT_BLOCK];
};

void start_output(PasOutput& output, int fd);

// Writes out what the buffer holds. False when this or an earlier write failed.
bool flush_output(PasOutput& output);

void write_pas_header(PasOutput& output, int64_t polygon_count);

// The head of a record; the pair count is pair_count_of(point_count).
void begin_tile_line(PasOutput& output, int64_t tile_index, int16_t point_count);

// One point: X's text, then Y's, each with its blank.
void write_point(PasOutput& output, const CoordinateText& x, const CoordinateText& y);

// The continuation marker: a backslash and a line end.
void write_line_break(PasOutput& output);

// The closing pair and the record's final line end.
void end_tile_line(PasOutput& output, const CoordinateText& x, const CoordinateText& y);

// Second pass: reads input (standing behind its header) to its end, or until a read
// or a write fails, writing the whole PAS file. Does not flush the output. Returns
// the number of tile-line records begun.
int64_t write_pas_file(PemInput& input, PasOutput& output, CoordinateCache& cache, int64_t polygon_count,
                       const Extent& extent, bool wide, float fill_fraction);

// One mapped point written: X's text, then Y's, and the continuation marker where
// its text ended a line; a record's first point's texts are kept for its close.
inline void write_mapped_point(PasOutput& output, const MappedPoint& m, bool first, bool continued,
                               CoordinateText& first_x, CoordinateText& first_y) {
    const CoordinateText x = coordinate_text(m.x);
    const CoordinateText y = coordinate_text(m.y);
    if (first) {
        first_x = x;
        first_y = y;
    }
    write_point(output, x, y);
    if (continued) write_line_break(output);
}

// The points of one record, each mapped and formatted anew: the second pass's way
// where the cache's memory could not be had. An observed pass reads them by
// write_points_observed, below.
template <typename Observer>
void write_points_mapping_each(PemInput& input, PasOutput& output, const Placement& placement, Line& line,
                               int& position, const PolyRecord& record, CoordinateText& first_x,
                               CoordinateText& first_y, const Observer& observer) {
    static_assert(!observes<Observer>, "an observed pass reads its points by write_points_observed");
    for (int16_t j = 0; j < record.point_count; ++j) {
        bool continued = false;
        const int field = FIRST_POINT_FIELD + 2 * j;
        const int32_t a = read_point_value(input, line, position, continued, field, observer);
        const int32_t b = read_point_value(input, line, position, continued, field + 1, observer);
        if (input.read_failed || output.write_failed) break;
        const MappedPoint m = map_point(placement, low_16_bits(a), low_16_bits(b), record.box_x1, record.box_y1);
        if (output.discard) continue;  // run for the observer alone
        const CoordinateText x = coordinate_text(m.x);
        const CoordinateText y = coordinate_text(m.y);
        if (j == 0) {
            first_x = x;
            first_y = y;
        }
        write_point(output, x, y);
        if (continued) write_line_break(output);
    }
}

// One coordinate of an observed pass at at, in line's text that ends at line_end
// (both kept up to date when the next line replaces it), told to observer as
// read_point_value tells it. The common fields are taken in one step, with the
// events they make: a plain field (an optional minus, one to seven digits, then a
// blank or the line's end) tells only a value beyond 16 bits; a plain value whose
// backslash ends the line tells that too, then the backslash, and reads the next
// line. Any other field takes read_point_value's own steps.
template <typename Observer>
[[gnu::always_inline]] inline int32_t read_observed_coordinate(PemInput& input, Line& line, const char*& at,
                                                               const char*& line_end, bool& continued, int field,
                                                               const Observer& observer) {
    const int index = static_cast<int>(at - line.text);
    const PlainDigits d = scan_plain_digits(at);
    int position = index;
    int32_t value = 0;
    if (d.count > 0 && ends_field(d, line_end)) [[likely]] {
        value = plain_value(d);
        const char* const behind = *d.behind == ' ' ? d.behind + 1 : line_end;
        if (value != low_16_bits(value)) [[unlikely]] {
            tell_field(observer, ReadEvent::beyond_16_bits, field, index,
                       static_cast<int>(behind - at) - (behind[-1] == ' ' ? 1 : 0), value);
        }
        at = behind;
        return value;
    }
    const char* const after = d.behind + 1;
    if (d.count > 0 && *d.behind == '\\' && (after == line_end || (*after == '\n' && after + 1 == line_end))) {
        value = plain_value(d);
        const int before = static_cast<int>(d.behind - at);
        if (value != low_16_bits(value)) tell_field(observer, ReadEvent::beyond_16_bits, field, index, before, value);
        tell_field(observer, ReadEvent::backslash, field, index + before, static_cast<int>(line_end - at), value, 0,
                   true);
        continue_on_next_line(input, line, position, continued, observer);
    } else {
        value = read_point_value(input, line, position, continued, field, observer);
    }
    at = line.text + position;
    line_end = line.text + line.length;
    return value;
}

// Point j of a record as an observed pass reads it: whether it was told (not where
// a line read failed or, with the output kept, a write had failed), whether it went
// on to the next line, its values as read and its mapping, where the output or the
// observer needs it.
struct ObservedPoint {
    bool told = false;
    bool continued = false;
    int32_t a = 0;
    int32_t b = 0;
    MappedPoint m;
};

// Point j of a record read at at (at and line_end kept up to date as in
// read_observed_coordinate), its beginning and then itself told.
template <typename Observer>
[[gnu::always_inline]] inline ObservedPoint read_observed_point(PemInput& input, const PasOutput& output,
                                                                const Placement& placement, Line& line,
                                                                const char*& at, const char*& line_end, int16_t j,
                                                                const PolyRecord& record, const Observer& observer) {
    ObservedPoint p;
    const bool discard = output.discard;
    const int field = FIRST_POINT_FIELD + 2 * j;
    ReadEventAt begins = event_at(ReadEvent::point_begins, static_cast<int>(at - line.text));
    begins.field = j;
    observer(begins);
    p.a = read_observed_coordinate(input, line, at, line_end, p.continued, field, observer);
    p.b = read_observed_coordinate(input, line, at, line_end, p.continued, field + 1, observer);
    // Only a line read can fail (and then the point went on to the next line), only a write can.
    if ((p.continued && input.read_failed) || (!discard && output.write_failed)) return p;
    if (!maps_points_itself<Observer> || !discard) {
        p.m = map_point(placement, low_16_bits(p.a), low_16_bits(p.b), record.box_x1, record.box_y1);
    }
    ReadEventAt e = event_at(ReadEvent::point, static_cast<int>(at - line.text), 0, p.continued);
    e.field = j;
    e.value = p.a;
    e.value_y = p.b;
    e.x = p.m.x;
    e.y = p.m.y;
    observer(e);
    p.told = true;
    return p;
}

// The points of one record as an observed pass reads them, from position on: each
// point begun and read told to observer, with its values and its mapping. An
// observer that maps the points itself is told none mapped where the output is
// dropped. The reading position and the line's end are kept in locals, so that
// they stay in registers while the observer's inline steps store to memory.
template <typename Observer>
void write_points_observed(PemInput& input, PasOutput& output, const Placement& placement, Line& line,
                           int& position, const PolyRecord& record, CoordinateText& first_x,
                           CoordinateText& first_y, const Observer& observer) {
    const char* at = line.text + position;
    const char* line_end = line.text + line.length;
    const bool discard = output.discard;  // the caller's, for the whole pass
    for (int16_t j = 0; j < record.point_count; ++j) {
        const ObservedPoint p = read_observed_point(input, output, placement, line, at, line_end, j, record, observer);
        if (!p.told) break;
        if (discard) continue;  // run for the observer alone
        write_mapped_point(output, p.m, j == 0, p.continued, first_x, first_y);
    }
    position = static_cast<int>(at - line.text);
}

// The same for an observer that takes runs of points (takes_point_runs), its output
// dropped, for a record of SHORTEST_OBSERVED_RUN points or more: in observed_runs.h,
// which such an observer's code includes. A shorter record pays more for a run's
// start (the line's place in the block) than the field steps cost, as
// measured on 3-point records (bench/RESULTS.md).
inline constexpr int16_t SHORTEST_OBSERVED_RUN = 16;
template <typename Observer>
void write_points_by_runs(PemInput& input, PasOutput& output, CoordinateCache& cache, const Placement& placement,
                          Line& line, int& position, const PolyRecord& record, const Observer& observer);

// The same pass told to observer: each line read, each field, backslash and value
// as the reader takes it, each point as read and mapped, and the values behind a
// record's last point that it leaves. With NoObserver this is the function above;
// with another each point is mapped anew (or, for an observer that maps the points
// itself, not at all where the output is dropped), and the cache only marks the
// values that an observer that takes runs lets a run take.
template <typename Observer>
int64_t write_pas_file(PemInput& input, PasOutput& output, CoordinateCache& cache, int64_t polygon_count,
                       const Extent& extent, bool wide, float fill_fraction, const Observer& observer) {
    if constexpr (!observes<Observer>) {
        return write_pas_file(input, output, cache, polygon_count, extent, wide, fill_fraction);
    } else {
        const Placement placement = plan_placement(extent, wide, fill_fraction);
        // The cache's texts mark the values a run may take: none at first.
        if constexpr (takes_point_runs<Observer>) prepare_cache(cache, placement);
        const CoordinateText zero = coordinate_text(0);
        Line line;
        write_pas_header(output, polygon_count);
        int64_t tile_index = 0;
        while (!output.write_failed && next_poly_line(input, line, observer)) {
            int position = 0;
            const PolyRecord record = read_poly_record(line, position, observer);
            begin_tile_line(output, tile_index++, record.point_count);
            // A record without points closes on (0, 0), as in the pass above.
            CoordinateText first_x = zero;
            CoordinateText first_y = zero;
            bool by_fields = true;
            if constexpr (takes_point_runs<Observer>) {
                if (record.point_count >= SHORTEST_OBSERVED_RUN && output.discard && cache.x != nullptr &&
                    observer.runs_points()) {
                    write_points_by_runs(input, output, cache, placement, line, position, record, observer);
                    by_fields = false;
                }
            }
            if (by_fields) {
                write_points_observed(input, output, placement, line, position, record, first_x, first_y, observer);
            }
            if (input.read_failed || output.write_failed) break;
            if (position < line.length) {
                ReadEventAt e = event_at(ReadEvent::unread_values, position);
                e.text = line.text;
                e.length = line.length;
                observer(e);
            }
            end_tile_line(output, first_x, first_y);
        }
        return tile_index;
    }
}
