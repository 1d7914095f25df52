// Writing of PAS Programmed-Fill files and the second pass that makes one: a
// four-line header, then one "@TILELINE " record per @POLY record, each a closed
// chain of mapped points whose lines follow the input's continuation lines. Every
// line ends CR LF; numbers are plain signed decimals.
//
// Output goes through one fixed buffer to a file descriptor. The first failed write
// is remembered and everything after it is dropped; the caller asks and reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/fill_placement.h"
#include "convert/pem_reader.h"

inline constexpr size_t OUTPUT_BLOCK = 64 * 1024;

struct PasOutput {
    int fd = -1;
    bool write_failed = false;
    size_t used = 0;
    char buffer[OUTPUT_BLOCK];
};

// A coordinate as the file holds it: its decimal text and the blank behind it, at
// most seven characters ("-32768 "). length 0 marks a text not yet made.
struct CoordinateText {
    char text[7];
    uint8_t length = 0;
};

CoordinateText coordinate_text(int16_t value);

// The text of every coordinate a run has met, by axis and distance from the axis's
// minimum: a coordinate is mapped and formatted once per run, then copied. The
// caller owns it and may keep it from run to run. Its slots are zeroed pages had
// from the system once, so only those a run touches take memory, and a new run
// clears only the slots the last one wrote.
struct CoordinateCache {
    CoordinateCache() = default;
    CoordinateCache(const CoordinateCache&) = delete;
    CoordinateCache& operator=(const CoordinateCache&) = delete;
    ~CoordinateCache();

    Placement placement;
    CoordinateText* x = nullptr;  // null when the memory could not be had: map each time
    CoordinateText* y = nullptr;
    bool tried = false;       // the memory was asked for
    int32_t written_low = 0;  // slots written since the last clearing: [low, high)
    int32_t written_high = 0;
};

// Makes cache serve a run with placement, every slot empty.
void prepare_cache(CoordinateCache& cache, const Placement& placement);

void start_output(PasOutput& output, int fd);

// Writes out what the buffer holds. False when this or an earlier write failed.
bool flush_output(PasOutput& output);

void write_pas_header(PasOutput& output, int64_t polygon_count);

// The head of a record; the pair count is point_count + 1.
void begin_tile_line(PasOutput& output, int64_t tile_index, int16_t point_count);

// The continuation marker: a backslash and a line end.
void write_line_break(PasOutput& output);

// The closing pair and the record's final line end.
void end_tile_line(PasOutput& output, const CoordinateText& x, const CoordinateText& y);

// Second pass: reads input (standing behind its header) to its end, or until a read
// or a write fails, writing the whole PAS file. Does not flush the output. Returns
// the number of tile-line records begun.
int64_t write_pas_file(PemInput& input, PasOutput& output, CoordinateCache& cache, int64_t polygon_count,
                       const Extent& extent, bool wide, float fill_fraction);
