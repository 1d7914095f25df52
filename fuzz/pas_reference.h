// A plain second reader of PAS files as quendril writes them, for the fuzz targets:
// the whole text at once, one function per rule, everything it reads kept in a list.
// It is what the targets hold the engine's PAS output and the preview's scanner to,
// and it spells the format's words and rules itself, as reference_conversion.cpp does.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pas_scan.h"

// One thing read, as the preview's scanner hands it out: the tile count (a), a
// record's head (a its index, b its pair count, line where it starts), a pair (a, b),
// a record's end, the end of the file, or a fault (line where the scanner tells it).
struct PasReadItem {
    PasItem kind = PasItem::end;
    int64_t a = 0;
    int64_t b = 0;
    long line = 0;
    bool operator==(const PasReadItem&) const = default;
};

struct PasReading {
    std::vector<PasReadItem> items;  // up to and including the end or the first fault
    bool accepted = false;           // the last item is the end
    bool canonical = true;           // every number as quendril writes it: no leading zero, no -0
    long lf_alone_line = 0;          // the first line that ends in LF alone (read as CR LF), 0 for none
    int64_t records = 0;
};

// Reads text, reusing reading's memory.
void read_pas_reference(std::string_view text, PasReading& reading);
