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
    bool write_failed = false;
    size_t used = 0;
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
