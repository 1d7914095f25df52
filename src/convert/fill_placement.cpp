#include "convert/fill_placement.h"

#include <cmath>
#include <cstdint>

namespace {

int16_t truncate_to_16_bits(double value) {
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return 0;
    return low_16_bits(static_cast<int64_t>(value));
}

}  // namespace

void gather_extent(PemInput& input, Line& line, Extent& extent, int64_t& polygon_count) {
    gather_extent(input, line, extent, polygon_count, [](const RecordBox&) {});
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
