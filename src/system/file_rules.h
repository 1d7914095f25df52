// The file rules that every platform shares, written once above the platforms'
// files: when two identities are the same file, when a file counts as unchanged
// between two readings, and which existing files the PEM guard keeps from being
// written over.
#pragma once

#include <cstddef>

#include "system/system.h"

// True when a and b are the same file (the same device and file number).
bool same_file(const FileIdentity& a, const FileIdentity& b);

// True when after describes the file that before described, with the same size and
// times.
bool unchanged_file(const FileIdentity& before, const FileIdentity& after);

// The guard looks at this much of an existing file's start.
inline constexpr size_t PEM_GUARD_LOOK = 64 * 1024;

// True when start[0, size), a file's first bytes, are those of a PEM polygon file,
// which no program here may write over.
bool guard_protects(const unsigned char* start, size_t size);

// True when the regular file at path is one that the PEM guard protects.
bool holds_pem_file(const char* path);
