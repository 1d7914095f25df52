/*
 * Judges where the fill will land from the first pass and the percent, before any point is mapped.
 * view_first_pass reads the header and all boxes into a FirstPassView, percent_findings tells how
 * the argument is read and returns the fraction for planning the Placement, and placement_findings
 * combines the two. The view keeps the boxes' full values beside the extent that the converter
 * uses, and the difference between them reveals bounds that no box set.
 */
#include "placement_findings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "front_end/fill_fraction.h"

namespace {

// On the first value both bounds take it, so their initial zeros never count as a box. A first box
// with x from 30 to 10 gives 30..30, then 10..30: the corners may come in either order.
void include_box_value(int32_t& low, int32_t& high, int32_t value, bool first) {
    low = first ? value : std::min(low, value);
    high = first ? value : std::max(high, value);
}

// Where the boxes of one axis land, at the fill fraction of the run.
void axis_findings(Report& report, int64_t line, int64_t column, char axis, int32_t low, int32_t high, int16_t minimum,
                   const Placement& placement, const AxisCentre& centre, bool mapping) {
    // The extent's minimum starts at EXTENT_START_MIN and only a smaller value moves it, so a
    // lowest box value above that start leaves it in place. The maximum works the same way from
    // the other side.
    const bool above = low > EXTENT_START_MIN;
    const bool below = high < EXTENT_START_MAX;
    if (!above && !below) return;
    char where[96] = "";
    // A bound beyond 16 bits wraps before the minimum is taken off: 70000 becomes 4464, and with a
    // minimum of 100 the distance mapped is 4364.
    if (mapping) {
        // As the converter places a point on the box: by the bound's low 16 bits.
        std::snprintf(where, sizeof where, "; the boxes' %c lands on %d..%d", axis,
                      map_coordinate(placement, centre, low_16_bits(low) - minimum),
                      map_coordinate(placement, centre, low_16_bits(high) - minimum));
    }
    if (above) {
        report_at(report, Finding::start_values, line, column,
                  "every box lies above %d on %c (the smallest %c is %d): its bounds start at %d and keep it, so "
                  "the fill sits toward %d on %c, not around the centre%s",
                  EXTENT_START_MIN, axis, axis, low, EXTENT_START_MIN, GRID_SIZE - 1, axis, where);
    } else {
        report_at(report, Finding::start_values, line, column,
                  "every box lies below %d on %c (the largest %c is %d): its bounds start at %d and keep it, so the "
                  "fill sits toward 0 on %c, not around the centre%s",
                  EXTENT_START_MAX, axis, axis, high, EXTENT_START_MAX, axis, where);
    }
}

}  // namespace

// Returns false only when a read failed, so callers must look at view.accepted as well. A skip_at
// offset makes the reader pass over the byte there, which check_pem uses for a Ctrl-Z.
bool view_first_pass(int fd, PemInput& input, Line& line, FirstPassView& view, uint64_t skip_at) {
    view = FirstPassView{};
    start_input(input, fd);
    input.skip_at = skip_at;
    // The header as quendril reads it, with the lines a PAS file begins with looked at.
    bool pas = true;
    view.accepted = read_pem_header(input, line, [&](int index, const Line& header_line) {
        const std::string_view text(header_line.text, static_cast<size_t>(header_line.length));
        // The first block, a Ctrl-Z and what follows it included: the first line's bytes as they stand.
        if (index == 0 && input.bytes_read <= input.filled) {
            // Copied only while the first line ends within the first block. After a refill
            // bytes_read exceeds filled and the block no longer starts at the file's beginning, so
            // the count stays 0.
            view.first_byte_count = std::min(input.filled, sizeof view.first_bytes);
            std::memcpy(view.first_bytes, input.block, view.first_byte_count);
        }
        if (index < PAS_HEADER_LINES) pas = pas && is_pas_header_line(index, text);
    });
    view.pas_header = pas;
    if (!view.accepted) return !input.read_failed;
    gather_extent(input, line, view.extent, view.records, [&view](const RecordBox& box) {
        include_box_value(view.low_x, view.high_x, box.box_x1, !view.any_box);
        include_box_value(view.low_y, view.high_y, box.box_y1, !view.any_box);
        include_box_value(view.low_x, view.high_x, box.box_x2, false);
        include_box_value(view.low_y, view.high_y, box.box_y2, false);
        // Set only after both axes have taken the first corner; set between them, y would be
        // widened to include its initial 0.
        view.any_box = true;
        for (const int32_t value : {box.box_x1, box.box_y1, box.box_x2, box.box_y2}) fold_reading(view.reading, value);
    });
    return !input.read_failed;
}

// The form of the text and its value are judged separately, so one percent can give two findings:
// "150%" is told for its ignored sign and for being above 100.
float percent_findings(Report& report, const char* percent) {
    const std::string_view text(percent);
    size_t end = 0;
    const double value = read_percent(text, end);
    const float fraction = read_fill_fraction(text);
    char shown[96];
    quoted(percent, static_cast<int>(text.size()), shown);
    // Returns at once, because the test for a fraction of 0 below would tell the same result
    // again.
    if (end == 0) {
        report_argument(report, "percent %s holds no number: it reads as 0, and every point maps to (512, 512)",
                        shown);
        return fraction;
    }
    if (text.substr(end) == "%") {
        report_whole(report, Finding::percent, Level::note, "percent %s: the \"%%\" behind the number is ignored",
                     shown);
    } else if (end < text.size()) {
        char number[96];
        report_argument(report, "percent %s: the characters behind %s are ignored, so it reads as %s", shown,
                        quoted(percent, static_cast<int>(end), number), number);
    }
    // The order matters: 0 and negative percents are also below 1 and must be caught before the
    // hint about small values. Above 100 is tested on value, since the fraction is already limited
    // to 1.
    if (!std::isfinite(fraction)) {
        report_argument(report, "percent %s is not a finite number: every point maps to (0, 0)", shown);
    } else if (fraction == 0) {
        report_argument(report, "percent %s gives a fill fraction of 0: every point maps to (512, 512)", shown);
    } else if (value > 100) {
        report_argument(report, "percent %s is above 100: the fill fraction is 1, as for 100", shown);
    } else if (value < 0) {
        report_argument(report, "percent %s is negative: the fill is turned by half a turn about (512, 512)", shown);
    } else if (value < 1) {
        // A percent of 0.5 gives a fraction of 0.005, and 1024 times that is 5.12, cut to 5 units;
        // the hint then offers 50.
        const auto units = static_cast<int>(GRID_SIZE * static_cast<double>(fraction));
        report_whole(report, Finding::percent, Level::note, "percent %s gives a fill %d unit%s wide: did you mean %g?",
                     shown, units, units == 1 ? "" : "s", value * 100);
    }
    return fraction;
}

void placement_findings(Report& report, int64_t line, int64_t column, const FirstPassView& view,
                        const Placement& placement, bool mapping) {
    const Extent& e = view.extent;
    // Distance 0 and the full range are the two ends of an axis, so mapping these alone shows
    // whether a bound leaves the square.
    if (mapping && placement.defined && extended_to_double(placement.fraction) < 0) {
        // Turned about the centre: a bound may land beyond the square.
        const int16_t lows[2] = {map_coordinate(placement, placement.centre_x, 0),
                                 map_coordinate(placement, placement.centre_y, 0)};
        const int16_t highs[2] = {map_coordinate(placement, placement.centre_x, int32_t{e.max_x} - e.min_x),
                                  map_coordinate(placement, placement.centre_y, int32_t{e.max_y} - e.min_y)};
        for (int axis = 0; axis < 2; ++axis) {
            for (const int16_t v : {lows[axis], highs[axis]}) {
                if (v >= 0 && v < GRID_SIZE) continue;
                report_at(report, Finding::placement, line, column,
                          "the negative percent turns the fill about (512, 512), and a bound of %c lands at %d, "
                          "beyond the square 0..%d",
                          axis == 0 ? 'x' : 'y', v, GRID_SIZE - 1);
                // The break leaves only the inner loop; moving axis to 2 ends the outer one too,
                // so at most one such finding is told, with x looked at before y.
                axis = 2;
                break;
            }
        }
    }
    axis_findings(report, line, column, 'x', view.low_x, view.high_x, e.min_x, placement, placement.centre_x, mapping);
    axis_findings(report, line, column, 'y', view.low_y, view.high_y, e.min_y, placement, placement.centre_y, mapping);
    // Taken in 32 bits so that the range itself cannot wrap: a minimum of 32000 and a maximum of
    // -32000 give -64000.
    const int32_t range_x = int32_t{e.max_x} - e.min_x;
    const int32_t range_y = int32_t{e.max_y} - e.min_y;
    const int32_t long_range = is_wide(e) ? range_x : range_y;
    // The divisor is the long axis's range plus one, so a minimum of 100 with a maximum of 99
    // makes it 0. This is tested first because -1 would also pass as an ordinary negative range.
    if (long_range + 1 == 0) {
        report_at(report, Finding::placement, line, column,
                  "the long axis's range is -1 (numbers beyond 16 bits wrapped): the divisor is 0, and every point "
                  "maps to (0, 0)");
    } else if (range_x < 0 || range_y < 0) {
        // Where both ranges are negative, only x is named.
        report_at(report, Finding::placement, line, column,
                  "the range of %c is negative (numbers beyond 16 bits wrapped): the fill is mirrored and moved",
                  range_x < 0 ? 'x' : 'y');
    }
}
