// The drawing side of the preview: the picture's extent, the bytes it is written
// through, and the SVG form of the picture. A fill is drawn as the scanner hands it
// over, record by record and pair by pair: the 1024 by 1024 fill square with a thin
// frame, each tile line a closed polygon (a light translucent fill; the dark
// outlines drawn over every fill, so that overlaps and nested polygons stay visible),
// the parts beyond the square in a warning colour. y grows upward: the square's
// origin is at the bottom left.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/pas_format.h"
#include "pas_scan.h"

inline constexpr int64_t SQUARE = GRID_SIZE;
inline constexpr int64_t MARGIN = 16;

// What the first reading measured. Points are the pairs but each record's closing
// pair, which repeats its first point.
struct Measure {
    bool any_pair = false;
    int64_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    int64_t records = 0;
    int64_t tile_count = 0;
    int64_t outside = 0;  // points outside the square
    int64_t pairs = 0;
    int64_t points = 0;
    int64_t empty_records = 0;  // records without points, the first of them below
    PasEvent first_empty;
    bool last_outside = false;  // the latest pair lies outside the square
    long lf_alone_line = 0;     // the first line ending in LF alone, 0 for none
};

void include_pair(Measure& m, int64_t x, int64_t y);
// The record's end: its last pair was its closing pair.
void include_record_end(Measure& m, const PasEvent& head);
inline bool outside_square(int64_t x, int64_t y) { return x < 0 || x >= SQUARE || y < 0 || y >= SQUARE; }

// The picture's extent in fill-square units, and its pixels per unit: 0 leaves the
// scale to the picture's form (1 for SVG; for PNG 1, or less to fit PNG_SIDE).
struct View {
    int64_t left = 0;
    int64_t bottom = 0;
    int64_t width = 0;
    int64_t height = 0;
    double scale = 0;
};

// The square and every pair, with a margin.
View view_of(const Measure& measured);
// A view whose longer side is `size` pixels.
View sized(View view, int64_t size);
// The pixels along `units` of a view at scale, rounded, at least 1.
int64_t pixels_along(int64_t units, double scale);
// The outline's width in pixels at scale: 2 units, but from 1 to 4 pixels.
double outline_pixels(double scale);

// Bytes of the picture on their way to a descriptor, through one block; interrupted
// writes are retried. The first failure is kept and everything after it dropped.
struct PictureOutput {
    int fd = -1;
    bool failed = false;
    int error = 0;
    size_t used = 0;
    char buffer[64 * 1024];
};

void put_bytes(PictureOutput& out, const char* bytes, size_t length);
// False, with error set, when this or an earlier write failed.
bool flush_picture(PictureOutput& out);

// The SVG picture: its head (with a <desc> that counts the pairs outside the
// square); the fills, one group per record with a <title> naming its tile index, pair
// count and line; then every outline over every fill; then, where a record reaches
// beyond the square, its parts there in the warning colour, again fills first and
// outlines over them (svg_beyond for each such record, read once more); and its end.
void svg_begin(PictureOutput& out, const View& view, const Measure& measured);
void svg_record(PictureOutput& out, const PasEvent& head);
void svg_pair(PictureOutput& out, int64_t x, int64_t y);
void svg_record_end(PictureOutput& out);
void svg_outlines(PictureOutput& out, const View& view);
void svg_begin_beyond(PictureOutput& out);
void svg_beyond(PictureOutput& out, const PasEvent& head);
void svg_end_beyond(PictureOutput& out, const View& view);
void svg_end(PictureOutput& out);
