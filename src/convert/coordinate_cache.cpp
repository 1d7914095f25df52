/*
 * Makes a distance's text through map_coordinate and coordinate_text, under the placement that
 * prepare_cache must have set first.
 */
#include "convert/coordinate_cache.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

CoordinateText coordinate_text(int16_t value) {
    CoordinateText t;
    char* end = std::to_chars(t.text, t.text + sizeof t.text, value).ptr;
    *end++ = ' ';
    // The blank counts: 0 gives 2 and -32768 gives 7, never an empty slot's 0.
    t.length = static_cast<uint8_t>(end - t.text);
    return t;
}

void prepare_cache(CoordinateCache& cache, const Placement& placement) {
    cache.placement = placement;
    // Texts kept under the previous placement could be wrong for the same distance.
    clear_slots(cache);
}

CoordinateText new_text(CoordinateCache& cache, CoordinateText* axis, const AxisCentre& centre, int32_t distance) {
    const CoordinateText text = coordinate_text(map_coordinate(cache.placement, centre, distance));
    keep_slot(cache, axis, distance, text);
    return text;
}
