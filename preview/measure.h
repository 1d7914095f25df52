// The measuring reading of a PAS file, item by item: the one loop body that the
// preview and the page both measure with, so that their counts (records, pairs,
// points outside the square) are the same.
#pragma once

#include "pas_scan.h"
#include "picture.h"

// What one item that the scanner handed over adds to the measure. Inline: it runs
// once per pair of the file.
inline void measure_item(Measure& measured, PasItem item, const PasEvent& event, const PasScanner& scanner) {
    if (item == PasItem::tile_count) measured.tile_count = event.tile_count;
    if (item == PasItem::record) ++measured.records;
    if (item == PasItem::pair) include_pair(measured, event.x, event.y);
    if (item == PasItem::record_end) include_record_end(measured, scanner.head);
}
