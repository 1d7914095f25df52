// Reading of PAS Programmed-Fill files as quendril writes them, for the preview: the
// four header lines, then "@TILELINE " records of integer pairs, continued over
// lines that end in " \", every line ending CR LF. The file is streamed through one
// fixed buffer; a record of any length is never held whole.
#pragma once

#include <cstdint>
#include <cstdio>

// Where a scan sends what it reads. With svg null it only measures: the bounds of
// every pair. With svg set it also writes each record as an SVG polygon.
struct PasSink {
    FILE* svg = nullptr;
    bool any_pair = false;
    int64_t min_x = 0;
    int64_t max_x = 0;
    int64_t min_y = 0;
    int64_t max_y = 0;
    int64_t records = 0;
};

struct ScanError {
    long line = 0;  // 1 for the first line; 0 when the fault belongs to no line
    char what[160] = {};
};

// Reads the whole PAS file from in. False, with error filled, at the first thing that
// is not as quendril writes it, or when reading fails.
bool scan_pas(FILE* in, PasSink& sink, ScanError& error);
