// The file rules that every platform shares, written once above the platforms'
// files: when two identities are the same file, when a file counts as unchanged
// between two readings, and which existing files the PEM guard keeps from being
// written over. The output's two refusals built on them, output_is_file and
// output_holds_pem (output_file.h), are defined here too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/system.h"

// True when a and b are the same file (the same device and file number).
bool same_file(const FileIdentity& a, const FileIdentity& b);

// True when after describes the file that before described, with the same size,
// modification time and status change time. The change time is one that no user
// can put back; the content hash catches what a file system's coarse times miss.
bool unchanged_file(const FileIdentity& before, const FileIdentity& after);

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

// True when the regular file at path is one that the PEM guard protects, looking
// at its first PEM_GUARD_LOOK bytes; a file that cannot be read is kept too.
bool holds_pem_file(const char* path);

// Copies the path from into to, which holds PATH_ROOM bytes; false, errno
// ENAMETOOLONG, when it does not fit.
bool copy_path(char* to, const char* from);

// The temporary file beside a target: the target's folder (its first folder bytes)
// and ".quendril-" with six characters, which name_temporary sets. The address of
// those six, or null (errno ENAMETOOLONG) when the name does not fit PATH_ROOM.
char* temporary_beside(const char* target, size_t folder, char* temporary);

// Sets the six characters of a temporary file's name from entropy and a count of
// the attempts; the exclusive opening settles clashes.
void name_temporary(char* suffix, uint64_t entropy);
