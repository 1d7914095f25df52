#include "convert/pas_writer.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <unistd.h>

namespace {

// Room for the largest element: a head with two 64-bit numbers.
constexpr size_t ELEMENT_ROOM = 64;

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

void write_point(PasOutput& output, int16_t x, int16_t y) {
    char* to = put_number(room(output), x);
    *to++ = ' ';
    to = put_number(to, y);
    *to++ = ' ';
    commit(output, to);
}

void write_line_break(PasOutput& output) {
    char* to = room(output);
    *to++ = '\\';
    commit(output, put_line_end(to));
}

void end_tile_line(PasOutput& output, MappedPoint first_point) {
    char* to = put_number(room(output), first_point.x);
    *to++ = ' ';
    to = put_number(to, first_point.y);
    commit(output, put_line_end(to));
}

void write_pas_file(PemInput& input, PasOutput& output, int64_t polygon_count, const Extent& extent, bool wide,
                    float fill_fraction) {
    PlacementTable table;
    prepare_table(table, plan_placement(extent, wide, fill_fraction));
    Line line;
    write_pas_header(output, polygon_count);
    int64_t tile_index = 0;
    while (!output.write_failed && next_poly_line(input, line)) {
        int position = 0;
        int length = 0;
        for (int field = 0; field < 10; ++field) position = next_field(line, position, length);
        PolyRecord record;
        record.box_x1 = low_16_bits(read_field_value(line, position));
        record.box_y1 = low_16_bits(read_field_value(line, position));
        for (int field = 12; field < 27; ++field) position = next_field(line, position, length);
        record.point_count = low_16_bits(read_field_value(line, position));
        begin_tile_line(output, tile_index++, record.point_count);
        // A record without points closes on (0, 0): nothing carries over from the last.
        MappedPoint first_point;
        for (int16_t j = 0; j < record.point_count; ++j) {
            bool continued = false;
            const int16_t a = low_16_bits(read_point_value(input, line, position, continued));
            const int16_t b = low_16_bits(read_point_value(input, line, position, continued));
            // After a failed read or write the rest is not converted; the caller reports.
            if (input.read_failed || output.write_failed) return;
            const MappedPoint point = map_point_cached(table, a, b, record.box_x1, record.box_y1);
            if (j == 0) first_point = point;
            write_point(output, point.x, point.y);
            if (continued) write_line_break(output);
        }
        end_tile_line(output, first_point);
    }
}
