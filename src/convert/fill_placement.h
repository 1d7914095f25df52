// Where each polygon point lands in the 1024 by 1024 fill square. Owns the first
// pass (the Extent of all record boxes and the record count), the orientation test,
// and the mapping of a point, computed step by step in the extended format so that
// the same input gives the same integers everywhere.
#pragma once

#include <cstdint>

#include "convert/extended.h"
#include "convert/pas_format.h"
#include "convert/pem_reader.h"

// The values an Extent's bounds start at, before the first box.
inline constexpr int16_t EXTENT_START_MIN = 9999;
inline constexpr int16_t EXTENT_START_MAX = 0;

// Bounds of all record boxes. The start values stay part of the result: for numbers
// within 16 bits a minimum is never above 9999 and a maximum never below 0.
struct Extent {
    int16_t min_x = EXTENT_START_MIN;
    int16_t max_x = EXTENT_START_MAX;
    int16_t min_y = EXTENT_START_MIN;
    int16_t max_y = EXTENT_START_MAX;
};

struct MappedPoint {
    int16_t x = 0;
    int16_t y = 0;
};

// An axis's centring term, exact and as the nearest double.
struct AxisCentre {
    Extended exact;
    double estimate = 0;
};

// The terms of a run's mapping that do not depend on the point, made once per run.
// Within a run a coordinate depends on nothing but its distance from its axis's minimum.
struct Placement {
    bool defined = false;       // false when DL is 0 or the fill fraction is not finite
    int32_t divisor = 1;        // DL: the long axis's range plus one
    Extended fraction;          // the fill fraction
    double ratio_estimate = 0;  // 1024 * f / DL, the nearest double
    AxisCentre centre_x;
    AxisCentre centre_y;
    int16_t min_x = 0;
    int16_t min_y = 0;
};

// Widens one axis's bounds by number: each strict test on the full number, a bound
// that changes keeping the number's low 16 bits.
inline void extent_include(int16_t& minimum, int16_t& maximum, int32_t number) {
    if (number < minimum) minimum = low_16_bits(number);
    if (number > maximum) maximum = low_16_bits(number);
}

// One record of the first pass: reads on to the next record line, widens extent by
// its box (fields 10 to 13), hands the box to on_record and passes over the record's
// continuation lines, telling observer of each decision. False at the end of the input.
template <typename OnRecord, typename Observer = NoObserver>
[[gnu::always_inline]] inline bool gather_record(PemInput& input, Line& line, Extent& extent, OnRecord&& on_record,
                   const Observer& observer = Observer{}) {
    if (!next_poly_line(input, line, observer)) return false;
    const RecordBox box = read_record_box(line, observer);
    extent_include(extent.min_x, extent.max_x, box.box_x1);
    extent_include(extent.min_y, extent.max_y, box.box_y1);
    extent_include(extent.min_x, extent.max_x, box.box_x2);
    extent_include(extent.min_y, extent.max_y, box.box_y2);
    on_record(box);
    skip_continuation_lines(input, line, observer);
    return true;
}

// First pass: reads input (standing behind its header) to its end and measures the
// boxes of every record line, handing each box to on_record once the Extent has
// taken it. A template, so that the converter's pass, which looks at no box and
// tells no one, pays nothing for the hook or the observer.
template <typename OnRecord, typename Observer = NoObserver>
void gather_extent(PemInput& input, Line& line, Extent& extent, int64_t& polygon_count, OnRecord&& on_record,
                   const Observer& observer = Observer{}) {
    extent = Extent{};
    polygon_count = 0;
    while (gather_record(input, line, extent, on_record, observer)) ++polygon_count;
}

// The converter's first pass: the same, the boxes looked at no further.
void gather_extent(PemInput& input, Line& line, Extent& extent, int64_t& polygon_count);

// True when the x range is greater than the y range.
bool is_wide(const Extent& extent);

Placement plan_placement(const Extent& extent, bool wide, float fill_fraction);

// A point's distances from the Extent's minimum corner lie in this range: every
// a + box - min of three 16-bit values.
inline constexpr int32_t DISTANCE_LOWEST = -32768 - 32768 - 32767;
inline constexpr int32_t DISTANCE_HIGHEST = 32767 + 32767 + 32768;

// Tx and Ty of the point (a, b) of a record whose origin is (box_x1, box_y1).
inline int32_t distance_x(const Placement& p, int16_t a, int16_t box_x1) { return int32_t{a} + box_x1 - p.min_x; }
inline int32_t distance_y(const Placement& p, int16_t b, int16_t box_y1) { return int32_t{b} + box_y1 - p.min_y; }

// One coordinate at distance from its axis's minimum, given that axis's centring
// term: the integer of the exact steps in the extended format. 0 when the placement
// is not defined or the value lies beyond 64 bits. Where a double estimate settles
// the integer beyond doubt, the exact steps are not taken.
int16_t map_coordinate(const Placement& placement, const AxisCentre& centre, int32_t distance);

// The same, always by the exact steps.
int16_t map_coordinate_exactly(const Placement& placement, const AxisCentre& centre, int32_t distance);

// The point (a, b) of a record whose origin is (box_x1, box_y1).
MappedPoint map_point(const Placement& placement, int16_t a, int16_t b, int16_t box_x1, int16_t box_y1);
