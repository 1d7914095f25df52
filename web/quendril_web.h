// The page's way into the programs: quendril's conversion run, quendril-check's
// findings and the preview's reading of a PAS file, as C functions that the
// WebAssembly module exports. Files are named by path in the module's file system;
// every text given back lives in a buffer of this module until the next call of the
// same function. Nothing here knows a rule of either format: the engine, the check
// and the preview's scanner do all the reading and writing.
#pragma once

#include <cstdint>

extern "C" {

// quendril INFILE OUTFILE PERCENT: the console text of the outcome ("Done.\n" or the
// refusal), as quendril writes it, its line feeds not yet made CR LF.
const char* qw_convert(const char* infile, const char* outfile, const char* percent);

// quendril-check INFILE [PERCENT] (no percent when percent is null): what the
// program writes on standard output, or on standard error when the file cannot be
// read; qw_check_status is then its exit status, qw_check_pas_file tells whether
// one of the findings says that the file is a PAS file, and qw_check_warnings
// counts the warnings among the findings.
const char* qw_check(const char* infile, const char* percent);
int qw_check_status();
int qw_check_pas_file();
double qw_check_warnings();

// quendril-check --fix OUTFILE INFILE: writes the mended copy to outfile and gives
// what was mended, one line per kind ("KIND (COUNT): WHAT WAS DONE"); empty, with
// nothing written, when there is nothing to mend or the file cannot be read.
const char* qw_mend(const char* infile, const char* outfile);

// The physical line number (from 1) of a file, its line feed left out, at most
// 4095 bytes of it. Empty when the file has fewer lines.
const char* qw_file_line(const char* file, double number);

// The preview of a PAS file. qw_preview_open reads it once to measure it; false,
// with qw_preview_error telling why, when it is not as quendril writes it.
bool qw_preview_open(const char* pasfile);
const char* qw_preview_error();
// left, bottom, width, height of the picture in fill-square units, then the records,
// the pairs and the pairs outside the square.
const double* qw_preview_measure();
// The kind of an item that qw_preview_next hands over, its first number; the page's
// preview_view.js names them as ITEM.
enum PreviewItem { PREVIEW_RECORD = 1, PREVIEW_PAIR = 2, PREVIEW_RECORD_END = 3 };
// Starts a drawing reading (false, with qw_preview_error telling why, when the file
// cannot be read again as it was measured): qw_preview_next then fills
// qw_preview_items with up to 16384 items of three numbers each (PREVIEW_RECORD
// index pair_count: a record begins; PREVIEW_PAIR x y: a pair; PREVIEW_RECORD_END
// reaches_outside 0: the record ends) and returns how many it wrote; 0 at the end,
// -1 at a fault, told by qw_preview_error.
bool qw_preview_start();
int qw_preview_next();
const double* qw_preview_items();

// The picture's look: the colours of the background, the frame, a fill, an
// outline, a fill beyond the square and an outline beyond it, four numbers each
// (red, green, blue from 0 to 255, opacity from 0 to 1), then the frame's width in
// pixels. qw_outline_pixels is the outline's width in pixels at scale (pixels per
// unit of the fill square).
const double* qw_picture_style();
double qw_outline_pixels(double scale);

// The title of the topmost polygon (drawn last) that holds the point (x, y) of the
// fill square by the even-odd rule, as the preview's SVG titles it; empty where no
// polygon holds it. With pemfile (the PEM file the PAS file was made from; null or
// empty for none) the line named is the one where its @POLY record begins, as the
// check's findings count lines; else the PAS file's own.
const char* qw_polygon_at(double x, double y, const char* pemfile);
// The line on which record number index (from 0) of the PEM file begins, as
// qw_polygon_at names it; 0 when there is no such record.
double qw_record_line(const char* pemfile, double index);
}
