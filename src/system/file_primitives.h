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

// Sets output.target to name with its links followed, and leaf; reached_otherwise
// when the name reaches a file that the links' path does not (a descriptor under
// /proc), target then the name itself. Following the links is the one step that
// goes by name. A link to a file not there fails (ENOENT), as cp refuses it.
bool resolve_output_name(OutputFile& output, const char* name);

// Opens the target's folder, where the platform works through one.
bool open_output_folder(OutputFile& output);

// Looks at the target in its folder, no link followed: exists, and then its
// identity, mode, owner and group. A name that does not exist is no failure; one
// that has become a link since it was followed is (ELOOP).
bool look_at_target(OutputFile& output);

// Opens the existing regular target once, for reading and, where the user may,
// writing (target_handle, writable), and checks that it is the file looked at: false
// with EAGAIN when it is not, EACCES when it cannot be read.
bool open_target_once(OutputFile& output);

// Reads up to size bytes from the start of the target opened once, for the guard,
// before anything else reads or writes through it: the count read, or -1. The steps
// after it say where they write.
int64_t read_target_start(const OutputFile& output, void* into, size_t size);

// True when the folder refuses a new file whatever the user may (an append-only or
// immutable folder), found before any file is made there.
bool folder_refuses_new_files(const OutputFile& output);

// True when the folder would refuse to rename over the existing target (a sticky
// folder where neither it nor the file is the user's); never on Windows.
bool folder_refuses_rename(const OutputFile& output);

// Makes a new temporary file in the target's folder, exclusive and private to its
// owner until committed, with output.temporary and output.handle set; while it
// exists, an ending signal removes it.
bool make_temporary(OutputFile& output);

// Opens the target itself for writing, emptied where it is a regular file: the
// descriptor opened once, or for any other file an opening checked against the look
// (EAGAIN when the name now holds another file, which is then left as it was).
bool open_target_direct(OutputFile& output);

// Flushes what was written to handle down to the disk, where handle is a disk file.
bool sync_handle(int handle);

// Gives the synced temporary file what the target it replaces has (attributes,
// owner, mode, taken from the target opened once), or a new file what open with
// mode 0666 would give it in that folder; keeps a second descriptor of it (spare)
// where a refused rename may need it. Not for a direct output.
bool settle_temporary(OutputFile& output);

// Puts the closed temporary file in the target's place, in one step that leaves the
// name holding either file. The ending signals are held around it by the caller.
bool rename_temporary(const OutputFile& output);

// Where the rename is refused for good: copies the complete temporary file (spare)
// into the target opened once, in place, once it is found to be the file checked.
bool copy_temporary_into_target(const OutputFile& output);

// Removes the temporary file. No failure told.
void remove_temporary(const OutputFile& output);

// After the rename: makes the folder's new entry durable, where the platform needs it.
void sync_output_folder(const OutputFile& output);

// Closes what the look and the opening kept open: the folder, the target, the spare.
void release_output(OutputFile& output);
