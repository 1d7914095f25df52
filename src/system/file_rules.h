// Small rules that the platforms' files and stable_file.cpp share, written once:
// when two identities are the same file, when a file counts as unchanged between two
// readings, and how a temporary file beside a target is named.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/stable_file.h"

// True when a and b are the same file (the same device and file number).
bool same_file(const FileIdentity& a, const FileIdentity& b);

// True when after describes the file that before described, with the same size,
// modification time and status change time. The change time is one that no user
// can put back; the content hash catches what a file system's coarse times miss.
bool unchanged_file(const FileIdentity& before, const FileIdentity& after);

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
