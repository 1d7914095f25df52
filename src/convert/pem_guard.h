// The PEM guard's reading: which existing files no program here may write over. It
// knows the two formats' first lines, and nothing of files: the file rules hand it a
// file's first bytes (stable_file.h takes it as a GuardRule).
#pragma once

#include <cstddef>

// The guard looks at this much of an existing file's start.
inline constexpr size_t PEM_GUARD_LOOK = 64 * 1024;

// True when start[0, size), a file's first bytes, are those of a PEM polygon file,
// which no program here may write over. Past one UTF-8 byte-order mark, lines end
// at LF, CR or CR LF, blanks and tabs at a line's start are passed over and letters
// compared without case: the file is kept when its first line begins with
// "@VERSION" and it is not a PAS file ("@VERSION 10000", an empty line, "@SYSENV 0"
// and a line beginning "@TILE ", exact, each ended by CR LF or LF), or when any of
// its lines begins with "@POLY".
bool guard_protects(const unsigned char* start, size_t size);
