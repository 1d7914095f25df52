// Reading of PAS Programmed-Fill files as quendril writes them, for the preview: the
// four header lines, then "@TILELINE " records of integer pairs, continued over
// lines that end in " \", every line ending CR LF (LF alone is read too, and
// noted), the tile indices running 0, 1, 2 and on. The scanner hands out what it
// reads one item at a time (the tile count, each record's head, each pair, each
// record's end) and knows nothing of drawing.
// It streams through one fixed block: a record of any length is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/content_hash.h"

enum class PasItem { tile_count, record, pair, record_end, end, fault };

struct PasEvent {
    int64_t tile_count = 0;  // tile_count
    int64_t index = 0;       // record: its tile index, its pair count, the line it starts on
    int64_t pair_count = 0;
    long line = 0;
    int64_t x = 0;  // pair
    int64_t y = 0;
};

struct ScanError {
    long line = 0;        // 1 for the first line; 0 when the fault belongs to no line
    int errno_value = 0;  // a failed read's error, else 0
    char what[160] = {};
};

struct PasScanner {
    int fd = -1;
    bool header_read = false;
    bool in_record = false;
    bool after_pair = false;  // in a record, a pair was the last thing read
    bool failed = false;      // a read failed
    int read_error = 0;
    int64_t next_index = 0;  // the tile index the next record must carry
    int64_t pairs = 0;       // pairs of the record being read
    PasEvent head;           // the record being read
    long line = 1;
    long lf_alone_line = 0;  // the first line that ends in LF alone, 0 for none
    int last_byte = '\n';  // the last byte of the blocks before this one, '\n' before any
    size_t position = 0;
    size_t length = 0;
    ContentHash content;  // the hash of the bytes read so far
    uint64_t bytes_read = 0;
    unsigned char block[64 * 1024];
};

// Makes scanner read the open descriptor fd from where it stands.
void start_scan(PasScanner& scanner, int fd);

// The next item of the file. fault, with error filled, at the first thing that is
// not as quendril writes it or when a read fails; end behind the last record.
PasItem next_item(PasScanner& scanner, PasEvent& event, ScanError& error);
