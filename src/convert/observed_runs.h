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
// feed), and stops in front of each number that may lie beyond 16 bits (more than
// five digits, or five that are more than 32767), which the field steps tell and
// the kernel's texts by 16-bit value do not. The kernel leaves every other byte that
// the field steps would read otherwise to them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/block_kernel.h"
#include "convert/coordinate_cache.h"
#include "convert/pas_writer.h"

// Where the runs in the input's block must stop, and its line feeds: a bit for the
// first digit of each number that may lie beyond 16 bits, and one for each line feed,
// bit i of word k for the block's byte 64k + i. Made once a block; owned by the
// observer's caller.
struct RunCuts {
    uint64_t bytes_read = UINT64_MAX;  // the block's: made anew when this changes, or forgotten for each reading
    size_t stop = 0;
    size_t next = 0;       // the first cut at or behind the last place asked for, or stop
    size_t asked = 0;      // that place
    uint64_t bits[INPUT_BLOCK / STRETCH + 2];
    uint64_t feeds[INPUT_BLOCK / STRETCH + 2];
};

// Whether the number whose first digit is the block's byte at (five digits at least)
// may lie beyond 16 bits: more than five digits, more than 32767, or running on to
// the block's end.
inline bool may_pass_16_bits(const PemInput& input, size_t at) {
    const unsigned char* digits = input.block + at;
    constexpr char HIGHEST[] = "32767";
    return at + 5 >= input.stop || (digits[5] >= '0' && digits[5] <= '9') || std::memcmp(digits, HIGHEST, 5) > 0;
}

// Makes cuts for the input's block [0, stop) from its kernel's digit and line-feed
// masks.
inline void make_run_cuts(RunCuts& cuts, const PemInput& input) {
    constexpr int RUN = 5;
    const size_t stretches = (input.stop + STRETCH - 1) / STRETCH;
    // The digits are written where the cuts go, each word taken before its cuts are.
    input.kernel->digits_and_feeds(input.block, input.stop, cuts.bits, cuts.feeds);
    uint64_t before = 0;  // the digits of the stretch before, for a number across stretches
    uint64_t two_before = 0;
    uint64_t fifth_before = 0;
    for (size_t k = 0; k < stretches; ++k) {
        const uint64_t digit = cuts.bits[k];
        cuts.bits[k] = 0;
        // Bit i: the bytes from i - 1 to i are digits; then from i - 3, then from i - 4,
        // the number's first four before.
        const uint64_t two = digit & ((digit << 1) | (before >> 63));
        const uint64_t four = two & ((two << 2) | (two_before >> 62));
        const uint64_t fifth = four & ((digit << 4) | (before >> 60));
        // The fifth digits of numbers, not the sixth or later: one a number.
        uint64_t firsts = fifth & ~((fifth << 1) | (fifth_before >> 63));
        while (firsts != 0) {
            const size_t at = k * STRETCH + static_cast<size_t>(std::countr_zero(firsts)) - (RUN - 1);
            firsts &= firsts - 1;
            if (may_pass_16_bits(input, at)) cuts.bits[at / STRETCH] |= 1ULL << (at % STRETCH);
        }
        before = digit;
        two_before = two;
        fifth_before = fifth;
    }
    cuts.bits[stretches] = cuts.feeds[stretches] = 0;
    cuts.bytes_read = input.bytes_read;
    cuts.stop = input.stop;
    cuts.next = 0;
    cuts.asked = SIZE_MAX;
}

// Has the cuts made anew for the next block asked about: a new reading's blocks take
// the places and sizes of the last reading's, whatever they hold.
inline void forget_run_cuts(RunCuts& cuts) { cuts.bytes_read = UINT64_MAX; }

// The first cut at or behind the block's byte at, or the block's stop.
inline size_t next_run_cut(RunCuts& cuts, const PemInput& input, size_t at) {
    if (cuts.bytes_read != input.bytes_read || cuts.stop != input.stop) make_run_cuts(cuts, input);
    if (cuts.asked != SIZE_MAX && at >= cuts.asked && cuts.next >= at) return cuts.next;
    cuts.asked = at;
    size_t k = at / STRETCH;
    uint64_t word = cuts.bits[k] & (~0ULL << (at % STRETCH));
    const size_t words = (cuts.stop + STRETCH - 1) / STRETCH;
    while (word == 0 && ++k < words) word = cuts.bits[k];
    cuts.next = word == 0 ? cuts.stop : std::min(cuts.stop, k * STRETCH + std::countr_zero(word));
    return cuts.next;
}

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

// The line feeds among the block's bytes [from, to), by cuts made for it.
inline int feeds_between(const RunCuts& cuts, size_t from, size_t to) {
    // A few feeds a word: counted one by one (a popcount is a call without its instruction).
    auto count_bits = [](uint64_t word) {
        int n = 0;
        for (; word != 0; word &= word - 1) ++n;
        return n;
    };
    int count = 0;
    size_t k = from / STRETCH;
    uint64_t word = cuts.feeds[k] & (~0ULL << (from % STRETCH));
    const size_t last = to / STRETCH;
    for (; k < last; word = cuts.feeds[++k]) count += count_bits(word);
    return count + count_bits(word & ((1ULL << (to % STRETCH)) - 1));
}

// The lines a run crossed, from the current one in line on to the one that begins at
// the block's last, told as the field steps read them: the backslash of the current
// one (its index and that it is followed: which coordinate it ends is not known
// here), the lines between it and the last at once (lines_crossed), and the last one
// read into line, behind the backslash it follows.
template <typename Observer>
void tell_crossed_lines(PemInput& input, Line& line, const RunCuts& cuts, size_t last, const Observer& observer) {
    observer(event_at(ReadEvent::backslash, length_without_feed(line) - 1, 0, true));
    const size_t first = input.start;
    if (first < last) {
        ReadEventAt e = event_at(ReadEvent::lines_crossed, 0, input.bytes_read - (input.stop - first));
        e.end = input.bytes_read - (input.stop - last);
        e.count = feeds_between(cuts, first, last);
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
    RunCuts& cuts = observer.run_cuts();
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
            r.end = block + next_run_cut(cuts, input, in_block + index);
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
                    tell_crossed_lines(input, line, cuts, now, observer);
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
