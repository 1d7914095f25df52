// The PEM guard's reading: which existing files no program here may write over, and
// what else a file's start shows (a PAS file, one cut short in its header). It knows
// the two formats' first lines, and nothing of files: the file rules hand it a file's
// first bytes (stable_file.h takes guard_protects as a GuardRule).
#pragma once

#include <cstddef>

// The guard looks at this much of an existing file's start. A start shorter than
// this is the whole file; one this long may go on.
inline constexpr size_t PEM_GUARD_LOOK = 64 * 1024;

enum class GuardVerdict {
    pem,      // a PEM polygon file: kept
    pas,      // a PAS file, as the programs write it or as an editor saves it
    cut_pas,  // the start of a PAS header, at least its version mark, then the end
    other,    // anything else
};

// What start[0, size), a file's first bytes (at most PEM_GUARD_LOOK), shows. The
// text is read twice: with lines ended by LF, CR or CR LF, and with every CR dropped
// and lines ended by LF, as the PEM reader reads it. In both, one UTF-8 byte-order
// mark is passed over, blanks and tabs at a line's start too, and letters are
// compared without case. It is
// - PEM when either reading has a line that begins with "@POLY";
// - else PAS when, past a byte-order mark, it holds "@VERSION 10000" (blanks and
//   tabs may follow), an empty line, "@SYSENV 0" and a line beginning "@TILE ",
//   each ended by LF, CR LF, CR, or CRs and LF, and the file then ends or goes on
//   with "@TILELINE ", and "@POLY" stands nowhere in it with every CR dropped (the
//   reader cuts a long line into lines of its own, so a record may begin anywhere);
// - else a cut PAS file when it is such a header from its version mark on, cut
//   short, and the file ends there;
// - else PEM when either reading's first line begins with "@VERSION";
// - else other.
GuardVerdict guard_verdict(const unsigned char* start, size_t size);

// True when guard_verdict says PEM: no program here may write over the file.
bool guard_protects(const unsigned char* start, size_t size);
