#include "convert/coordinate_cache.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

CoordinateText coordinate_text(int16_t value) {
    CoordinateText t;
    char* end = std::to_chars(t.text, t.text + sizeof t.text, value).ptr;
    *end++ = ' ';
    t.length = static_cast<uint8_t>(end - t.text);
    return t;
}

void prepare_cache(CoordinateCache& cache, const Placement& placement) {
    constexpr auto COUNT = static_cast<size_t>(DISTANCE_HIGHEST - DISTANCE_LOWEST + 1);
    cache.placement = placement;
    if (!cache.tried) {
        cache.tried = true;
        cache.x = static_cast<CoordinateText*>(std::calloc(COUNT, sizeof(CoordinateText)));
        cache.y = static_cast<CoordinateText*>(std::calloc(COUNT, sizeof(CoordinateText)));
        if (cache.x == nullptr || cache.y == nullptr) {
            std::free(cache.x);
            std::free(cache.y);
            cache.x = cache.y = nullptr;
        }
    } else if (cache.x != nullptr && cache.written_low < cache.written_high) {
        const auto count = static_cast<size_t>(cache.written_high - cache.written_low);
        std::memset(static_cast<void*>(cache.x + cache.written_low), 0, count * sizeof(CoordinateText));
        std::memset(static_cast<void*>(cache.y + cache.written_low), 0, count * sizeof(CoordinateText));
    }
    cache.written_low = cache.written_high = 0;
}

CoordinateCache::~CoordinateCache() {
    std::free(x);
    std::free(y);
}

namespace {

// Keeps text in the axis's slot for distance, where there is room.
void keep_text(CoordinateCache& cache, CoordinateText* axis, int32_t distance, const CoordinateText& text) {
    if (axis == nullptr) return;
    const int32_t slot = distance - DISTANCE_LOWEST;
    axis[slot] = text;
    if (cache.written_low == cache.written_high) {
        cache.written_low = slot;
        cache.written_high = slot + 1;
    }
    cache.written_low = std::min(cache.written_low, slot);
    cache.written_high = std::max(cache.written_high, slot + 1);
}

}  // namespace

CoordinateText new_text(CoordinateCache& cache, CoordinateText* axis, const AxisCentre& centre, int32_t distance) {
    const CoordinateText text = coordinate_text(map_coordinate(cache.placement, centre, distance));
    keep_text(cache, axis, distance, text);
    return text;
}
