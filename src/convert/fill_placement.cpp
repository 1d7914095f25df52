#include "convert/fill_placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "convert/block_kernel.h"

namespace {

int16_t truncate_to_16_bits(double value) {
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return 0;
    return low_16_bits(static_cast<int64_t>(value));
}

}  // namespace

namespace {

// True when the line's text holds a backslash; mostly it is the text's last character.
bool holds_backslash(const BlockLine& line) {
    const auto length = static_cast<size_t>(line.end - line.text);
    return (length > 0 && line.end[-1] == '\\') || std::memchr(line.text, '\\', length) != nullptr;
}

// The box of a record line from at, where its field BOX_X1_FIELD begins, each of the
// four fields plain; the character at text_end, a CR or LF, ends a field there as the
// end of a Line's text does. False where one is not plain.
[[gnu::always_inline]] inline bool read_plain_box(const char* at, const char* text_end, RecordBox& box) {
    RecordBox read;
    if (!read_plain_coordinate(at, text_end, read.box_x1) || !read_plain_coordinate(at, text_end, read.box_y1) ||
        !read_plain_coordinate(at, text_end, read.box_x2) || !read_plain_coordinate(at, text_end, read.box_y2)) {
        return false;
    }
    box = read;
    return true;
}

// The first pass's next record where it lies in the block: the lines before it that
// are no record lines passed over, its box read from its plain fields, its
// continuation lines passed over. Only lines that lie whole in the block within the
// line limit are looked at, in a block that holds no NUL and no CR but those in
// front of line feeds, so that each line's text is its bytes up to the CR LF or LF.
// False, with input where the reader's own steps go on, at any other line or field.
bool take_record_in_place(PemInput& input, Line& line, RecordBox& box) {
    if (input.block_has_nul || input.block_has_lone_cr) return false;
    while (input.start < input.stop) {
        const auto* from = reinterpret_cast<const char*>(input.block) + input.start;
        const size_t window = std::min(input.stop - input.start, static_cast<size_t>(LINE_LIMIT - 1));
        const auto* feed = static_cast<const char*>(std::memchr(from, '\n', window));
        if (feed == nullptr) return false;
        const char* text_end = feed > from && feed[-1] == '\r' ? feed - 1 : feed;
        const auto length = static_cast<size_t>(text_end - from);
        if (length < PEM_RECORD_KEYWORD.size() ||
            std::memcmp(from, PEM_RECORD_KEYWORD.data(), PEM_RECORD_KEYWORD.size()) != 0) {
            input.start += static_cast<size_t>(feed - from) + 1;  // a line that is no record line
            continue;
        }
        const char* at = from + input.kernel->skip_fields(from, static_cast<int>(length), KEYWORD_FIELD_END, BOX_X1_FIELD - 1);
        if (!read_plain_box(at, text_end, box)) return false;
        input.start += static_cast<size_t>(feed - from) + 1;
        // A continued line mostly ends in its backslash: looked for there first.
        if ((length > 0 && text_end[-1] == '\\') || std::memchr(from, '\\', length) != nullptr) {
            // Mostly one line continues the record: looked at here, the others by the kernel.
            BlockLine next;
            if (line_in_block(input, next) && !holds_backslash(next)) {
                input.start = next.next;
            } else {
                pass_continuation_lines(input, line);
            }
        }
        return true;
    }
    return false;
}

// take_record_in_place by the kernel's look (take_record), which finds the line's
// end, the box's place and the next line's: false where the look takes no record
// line, input then where take_record_in_place goes on.
bool take_record_by_look(PemInput& input, Line& line, RecordBox& box, const decltype(BlockKernel::take_record) look) {
    if (input.block_has_nul || input.block_has_lone_cr) return false;
    while (input.start < input.stop) {
        TakenRecord taken;
        const TakenLine kind = look(input.block, input.start, input.stop, taken);
        if (kind == TakenLine::unknown) return false;
        if (kind == TakenLine::other) {
            input.start = taken.next;
            continue;
        }
        const auto* text = reinterpret_cast<const char*>(input.block) + input.start;
        if (taken.box_read) {
            box = {taken.box_values[0], taken.box_values[1], taken.box_values[2], taken.box_values[3]};
        } else if (!read_plain_box(text + taken.box, text + taken.end, box)) {
            return false;
        }
        input.start = taken.next;
        if (taken.passes) pass_continuation_lines(input, line);
        return true;
    }
    return false;
}

}  // namespace

void gather_extent(PemInput& input, Line& line, Extent& extent, int64_t& polygon_count) {
    extent = Extent{};
    polygon_count = 0;
    const auto look = input.kernel->take_record;
    for (;;) {
        RecordBox box;
        if ((look != nullptr && take_record_by_look(input, line, box, look)) || take_record_in_place(input, line, box)) {
            extent_include(extent.min_x, extent.max_x, box.box_x1);
            extent_include(extent.min_y, extent.max_y, box.box_y1);
            extent_include(extent.min_x, extent.max_x, box.box_x2);
            extent_include(extent.min_y, extent.max_y, box.box_y2);
        } else if (!gather_record(input, line, extent, [](const RecordBox&) {})) {
            return;
        }
        ++polygon_count;
    }
}

bool is_wide(const Extent& extent) {
    return int32_t{extent.max_x} - extent.min_x > int32_t{extent.max_y} - extent.min_y;
}

Placement plan_placement(const Extent& extent, bool wide, float fill_fraction) {
    const int32_t range_x = int32_t{extent.max_x} - extent.min_x;
    const int32_t range_y = int32_t{extent.max_y} - extent.min_y;
    Placement p;
    p.min_x = extent.min_x;
    p.min_y = extent.min_y;
    p.divisor = (wide ? range_x : range_y) + 1;
    const int32_t short_divisor = (wide ? range_y : range_x) + 1;
    p.defined = p.divisor != 0 && std::isfinite(fill_fraction);
    if (!p.defined) return p;
    p.fraction = extended_from_float(fill_fraction);
    const Extended one = extended_from_int(1);
    const Extended grid = extended_from_int(GRID_SIZE);
    // (1 - f) * 1024 * 0.5
    const Extended long_centre = extended_scale(extended_scale(extended_subtract(one, p.fraction), 10), -1);
    // (1024 - DS / DL * 1024 * f) * 0.5
    const Extended short_span =
        extended_multiply(extended_scale(extended_divide(short_divisor, p.divisor), 10), p.fraction);
    const Extended short_centre = extended_scale(extended_subtract(grid, short_span), -1);
    p.centre_x.exact = wide ? long_centre : short_centre;
    p.centre_y.exact = wide ? short_centre : long_centre;
    p.centre_x.estimate = extended_to_double(p.centre_x.exact);
    p.centre_y.estimate = extended_to_double(p.centre_y.exact);
    p.ratio_estimate = GRID_SIZE * static_cast<double>(fill_fraction) / p.divisor;
    return p;
}

int16_t map_coordinate_exactly(const Placement& placement, const AxisCentre& centre, int32_t distance) {
    if (!placement.defined) return 0;
    // T / DL * 1024 * f, held as a double; then the centring term added and the sum
    // rounded to double once more.
    const Extended scaled =
        extended_multiply(extended_scale(extended_divide(distance, placement.divisor), 10), placement.fraction);
    const double scaled_double = extended_to_double(scaled);
    return truncate_to_16_bits(extended_to_double(extended_add(centre.exact, extended_from_double(scaled_double))));
}

namespace {

// The exact steps round six times, each by at most 2^-53 of what it rounds, so their
// result R lies within 2^-51 (|C| + |S|) of C + S, the centring term plus the scaled
// term; the estimate, rounded three times, lies within 2^-51 (|C| + |S|) of it too.
// So R lies within 2^-50 (|C| + |S|) of the estimate, and the bound used, 2^-48 of the
// estimate's terms, leaves a margin for the roundings of the test itself. Those bounds
// are relative; where a value falls among the subnormal doubles its rounding error is
// absolute instead, at most 2^-1075 a step, and the 2^-1000 added covers these with room
// while lying far below any distance to an integer that could matter. When no
// integer lies within the bound, R lies strictly between the same two integers as
// the estimate and truncates as it does. False when an integer is too near to tell,
// or the value is too large to be sure of 64 bits.
bool estimate_coordinate(const Placement& placement, const AxisCentre& centre, int32_t distance, int16_t& coordinate) {
    const double scaled = distance * placement.ratio_estimate;
    const double value = centre.estimate + scaled;
    const double bound = (std::fabs(centre.estimate) + std::fabs(scaled)) * 0x1p-48 + 0x1p-1000;
    if (!(std::fabs(value) < 0x1p62)) return false;
    const double below = std::floor(value - bound);
    if (below != std::floor(value + bound) || below == value - bound) return false;
    const auto n = static_cast<int64_t>(below);  // value lies strictly between n and n + 1
    coordinate = low_16_bits(n >= 0 ? n : n + 1);
    return true;
}

}  // namespace

int16_t map_coordinate(const Placement& placement, const AxisCentre& centre, int32_t distance) {
    int16_t coordinate = 0;
    if (placement.defined && estimate_coordinate(placement, centre, distance, coordinate)) return coordinate;
    return map_coordinate_exactly(placement, centre, distance);
}

MappedPoint map_point(const Placement& placement, int16_t a, int16_t b, int16_t box_x1, int16_t box_y1) {
    return MappedPoint{map_coordinate(placement, placement.centre_x, distance_x(placement, a, box_x1)),
                       map_coordinate(placement, placement.centre_y, distance_y(placement, b, box_y1))};
}
