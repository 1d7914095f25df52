// The portable kernel: plain C++ on any processor, and the reference that every
// other kernel is compared with.
//
// Blocks: scan finds the Ctrl-Z, the NULs and the carriage returns with memchr, which
// the C library makes fast on every processor, and count_feeds the line feeds.
//
// Points: a field at a time (block_kernel_points.h: write_points_by_fields), each
// number by plain_digits, eight characters looked at as one word.
//
// Fast-path invariant: a point is taken only when both of its fields are an optional
// minus and one to seven digits, ended before the run's limit by a blank, by a whole
// continuation (backslash, LF or CR LF, blank: only in the block) or, for the
// record's last y, by its line's end; every other byte, a lone CR, NUL, tab, plus or
// second blank among them, stops the run, and the caller reads that point the slow
// way.
#include <cstring>

#include "convert/block_kernel.h"
#include "convert/block_kernel_points.h"
#include "convert/block_kernel_scalar.h"

namespace {

void write_points_portable(PointRun& run) { block_points::write_points_by_fields(run, run.left); }

}  // namespace

const BlockKernel PORTABLE_KERNEL = {"portable",
                                     block_scalar::count_feeds_by_memchr,
                                     block_scalar::scan_by_memchr,
                                     write_points_portable,
                                     block_scalar::pass_continued_by_lines,
                                     nullptr,
                                     nullptr,
                                     block_scalar::skip_fields_by_words,
                                     NO_RUNS};
