// The points of an observed pass read by the input's kernel, for an observer that
// takes runs of points (takes_point_runs) and whose pass drops its output: where the
// record's current line stands in the input's block as read, its points are read
// there by the kernel's write_points, across the continuation lines it crosses, into
// the dropped output. The observer is told each line crossed as the field steps tell
// it (the backslash, the line taken, the continuation read), then the run's points
// as one points_run event. Every other point is read by the field steps, in the
// current line, and told as they tell it.
//
// The values a run may take are marked in the cache (any text will do: the output is
// dropped); a value is marked once its point has been told and the observer calls it
// quiet, so a point that the observer has not met yet, or that it must see each
// time, stops the run and is told alone. A run begins only in a line that stands in
// a block without NULs as it was read (its one CR, if any, in front of its line
// feed). The kernel stops in front of each value beyond 16 bits, which the field
// steps tell and its texts by 16-bit value do not (PointRun), and leaves every other
// byte that the field steps would read otherwise to them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/block_kernel.h"
#include "convert/coordinate_cache.h"
#include "convert/pas_writer.h"

// Where the line whose text (without its line feed) is text[0, length) and that was
// read last stands in the input's block as read: its offset there, or SIZE_MAX where
// it does not stand there whole, behind a line feed and before its own (or CR LF),
// byte for byte.
inline size_t line_in_block(const PemInput& input, const char* text, int length) {
    const auto n = static_cast<size_t>(length);
    if (input.block_has_nul || input.start < n + 3 || input.block[input.start - 1] != '\n') return SIZE_MAX;
    const size_t at = input.start - 1 - n - (input.block[input.start - 2] == '\r' ? 1 : 0);
    if (input.block[at - 1] != '\n' || std::memcmp(input.block + at, text, n) != 0) return SIZE_MAX;
    return at;
}

// The text of line without its line feed: its length.
inline int length_without_feed(const Line& line) {
    return line.length > 0 && line.text[line.length - 1] == '\n' ? line.length - 1 : line.length;
}

// The lines a run crossed, from the current one in line on to the one that begins at
// the block's last, told as the field steps read them: the backslash of the current
// one (its index and that it is followed: which coordinate it ends is not known
// here), the lines between it and the last at once (lines_crossed), and the last one
// read into line, behind the backslash it follows.
template <typename Observer>
void tell_crossed_lines(PemInput& input, Line& line, size_t last, const Observer& observer) {
    observer(event_at(ReadEvent::backslash, length_without_feed(line) - 1, 0, true));
    const size_t first = input.start;
    if (first < last) {
        ReadEventAt e = event_at(ReadEvent::lines_crossed, 0, input.bytes_read - (input.stop - first));
        e.end = input.bytes_read - (input.stop - last);
        e.count = static_cast<int>(input.kernel->count_feeds(input.block + first, last - first));
        observer(e);
        input.start = last;
    }
    int position = 0;
    bool continued = false;
    continue_on_next_line(input, line, position, continued, observer);
}

template <typename Observer>
void write_points_by_runs(PemInput& input, PasOutput& output, CoordinateCache& cache, const Placement& placement,
                          Line& line, int& position, const PolyRecord& record, const Observer& observer) {
    static_assert(takes_point_runs<Observer>, "an observer that takes runs of points");
    const CoordinateText marked = coordinate_text(0);
    const CoordinateText* const xs = cache.x + (int32_t{record.box_x1} - placement.min_x - DISTANCE_LOWEST);
    const CoordinateText* const ys = cache.y + (int32_t{record.box_y1} - placement.min_y - DISTANCE_LOWEST);
    const int16_t count = record.point_count;
    const char* at = line.text + position;
    const char* line_end = line.text + line.length;
    // The current line's offset in the block, where it stands there as read.
    size_t in_block = line_in_block(input, line.text, line.length);
    int16_t j = 0;
    while (j < count) {
        // Only from a field of the line: in the block its end is where the next line begins.
        if (in_block != SIZE_MAX && at < line.text + length_without_feed(line)) {
            const char* block = reinterpret_cast<const char*>(input.block);
            const auto index = static_cast<size_t>(at - line.text);
            PointRun r;
            r.line_start = block + in_block;
            r.at = r.line_start + index;
            r.end = block + input.stop;
            r.limit = r.end - r.line_start > RUN_LINE_SPAN ? r.line_start + RUN_LINE_SPAN : r.end;
            r.in_block = true;
            r.xs = xs;
            r.ys = ys;
            r.left = count - j;
            const char* const from = r.at;
            do {
                r.to = output.buffer;
                r.to_last = output.buffer + OUTPUT_BLOCK - RUN_OUTPUT_ROOM;
                input.kernel->write_points(r);
            } while (r.stop == RunStop::room && r.left > 0);
            input.plain_bytes += static_cast<uint64_t>(r.at - from);
            const auto taken = static_cast<int16_t>(count - j - r.left);
            if (taken > 0) {
                const auto now = static_cast<size_t>(r.line_start - block);
                if (now != in_block) {
                    tell_crossed_lines(input, line, now, observer);
                    if (input.read_failed) return;
                    line_end = line.text + line.length;
                    in_block = line_in_block(input, line.text, length_without_feed(line));
                }
                // Behind the record's last y, which may end its line (and the stripped record line).
                at = std::min<const char*>(line.text + (r.at - r.line_start), line_end);
                ReadEventAt e = event_at(ReadEvent::points_run, static_cast<int>(at - line.text));
                e.field = j;
                e.count = taken;
                observer(e);
                j = static_cast<int16_t>(j + taken);
                if (j == count) break;
            }
        }
        // The point the run stopped at, or one in a line that is not in the block as read, by the field steps.
        const ObservedPoint p = read_observed_point(input, output, placement, line, at, line_end, j, record, observer);
        if (!p.told) break;
        if (p.continued) in_block = line_in_block(input, line.text, length_without_feed(line));
        const int16_t ka = low_16_bits(p.a);
        const int16_t kb = low_16_bits(p.b);
        if (word_length(text_word(xs[ka])) == 0 && observer.quiet_x(ka)) {
            keep_slot(cache, cache.x, distance_x(placement, ka, record.box_x1), marked);
        }
        if (word_length(text_word(ys[kb])) == 0 && observer.quiet_y(kb)) {
            keep_slot(cache, cache.y, distance_y(placement, kb, record.box_y1), marked);
        }
        ++j;
    }
    position = static_cast<int>(at - line.text);
}
