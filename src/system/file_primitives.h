// The platforms' primitives for an input and an output file, private to the system
// layer: each does one step, in terms of the target's open folder and descriptors, and knows no
// rule. Which targets are replaced, written in place or refused, and the order of
// the steps, are stable_file.cpp's, once for every platform. Failures are told by
// false (or -1) with errno set.
//
// A target is named by its path with links followed (target) and, within it, its
// own name behind the folder's (target + leaf). On POSIX systems the folder is open
// (folder) and the steps name the file relative to it; on Windows the steps take the
// full path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/stable_file.h"

// The input.

inline constexpr int NOT_REGULAR = -2;

// Opens name for reading, with its identity: a regular file only, since only a
// regular file reads the same twice, opened without waiting on a FIFO that has no
// writer. -1 with errno set when it cannot be opened or looked at; NOT_REGULAR when
// it is no regular file (errno is then EISDIR for a folder, else 0).
int open_input_file(const char* name, FileIdentity& identity);

// Reads up to size bytes from the start of the regular file at path. The count read,
// or -1 (errno set) when the file cannot be opened or read.
int64_t read_file_start(const char* path, void* into, size_t size);

// The output.

// Sets output.target to name with its links followed, and leaf, and looks at the
// target: exists, and then its identity, mode, owner and group; reached_otherwise
// when the name reaches a file that the links' path does not. A name that does not
// exist yet is no failure; a link to a file not there is (ENOENT), as cp refuses it.
// (The look goes by name for now.)
bool resolve_output_name(OutputFile& output, const char* name);

// Opens the target's folder, where the platform works through one.
bool open_output_folder(OutputFile& output);

// Reads up to size bytes from the start of the existing target, for the guard: the
// count read, or -1 when it cannot be opened or read. (By name for now.)
int64_t read_target_start(const OutputFile& output, void* into, size_t size);

// True when the user could open the existing target for writing, as cp would write
// it. (A probe by name for now.)
bool target_writable(const OutputFile& output);

// True when the folder would refuse to rename over the existing target (a sticky
// folder where neither it nor the file is the user's); never on Windows.
bool folder_refuses_rename(const OutputFile& output);

// Makes a new temporary file in the target's folder, exclusive and private to its
// owner until committed, with output.temporary and output.handle set; while it
// exists, an ending signal removes it.
bool make_temporary(OutputFile& output);

// Opens the target itself for writing, emptied where it is a regular file; made new
// (output.created) when it does not exist.
bool open_target_direct(OutputFile& output);

// Flushes what was written to handle down to the disk, where handle is a disk file.
bool sync_handle(int handle);

// Gives the synced temporary file what the target it replaces has: attributes,
// owner and mode; a new file the mode a new file gets. Not for a direct output.
bool settle_temporary(const OutputFile& output);

// Puts the closed temporary file in the target's place, in one step that leaves the
// name holding either file. The ending signals are held around it by the caller.
bool rename_temporary(const OutputFile& output);

// Removes the temporary file, or the target that this run created. No failure told.
void remove_temporary(const OutputFile& output);
void remove_created_target(const OutputFile& output);

// After the rename: makes the folder's new entry durable, where the platform needs it,
// and closes the folder.
void sync_output_folder(OutputFile& output);

// Closes the folder, if open.
void close_output_folder(OutputFile& output);

// Closes the folder, if open.
void close_output_folder(OutputFile& output);
