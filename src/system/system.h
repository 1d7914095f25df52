// The system layer: everything the programs ask of the operating system, behind one
// set of free functions, with one implementation file per platform (system_posix.cpp,
// system_windows.cpp). The build picks the file; no caller sees the platform.
//
// Handles are the C runtime's small integer descriptors on every platform. Failures
// are told by the return value; the reason stays in errno for the caller to name.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads up to size bytes from handle into into, retrying a read that an interrupt
// cut short. Returns the count read, 0 at the end, -1 (errno set) when the read fails.
int64_t read_block(int handle, void* into, size_t size);

// Writes size bytes to handle, retrying interrupted and partial writes: the one write
// loop of every program. False, errno set (EIO for a write that makes no progress),
// when any write fails; what was written before then stays written.
bool write_all(int handle, const void* bytes, size_t size);

// The standard streams' handles.
inline constexpr int STANDARD_INPUT = 0;
inline constexpr int STANDARD_OUTPUT = 1;
inline constexpr int STANDARD_ERROR = 2;

// True when handle is a terminal (a console window on Windows).
bool is_terminal(int handle);

// The processors this process may run on, at least 1.
int processor_count();

// Blocks, in the calling thread, every signal that ends the program, so that threads
// started while they are blocked leave them to the main thread, which cleans up.
// Returns nothing to undo; unblock_ending_signals restores the calling thread's mask
// as block_ending_signals found it. Not nested.
void block_ending_signals();
void unblock_ending_signals();
