// The system layer: everything the programs ask of the operating system, behind one
// set of free functions, with one implementation file per platform (system_posix.cpp,
// system_windows.cpp). The build picks the file; no caller sees the platform. The
// file rules that every program follows (an input read more than once, an output
// replaced whole) are in stable_file.h, written once above the platforms' primitives.
//
// Handles are the C runtime's small integer descriptors on every platform. Failures
// are told by the return value; the reason stays in errno for the caller to name.
#pragma once

#include <cstddef>
#include <cstdint>

// Makes the program's arguments the command line as the user gave it, each as UTF-8
// (on Windows taken from the wide command line, wildcards left as they stand), and
// puts the standard streams in binary mode. Every program calls it first.
void program_arguments(int& argc, char**& argv);

// Reads up to size bytes from handle into into, retrying a read that an interrupt
// cut short. Returns the count read, 0 at the end, -1 (errno set) when the read fails.
int64_t read_block(int handle, void* into, size_t size);

// Writes size bytes to handle, retrying interrupted and partial writes: the one write
// loop of every program. False, errno set (EIO for a write that makes no progress),
// when any write fails; what was written before then stays written.
bool write_all(int handle, const void* bytes, size_t size);

// Asks the system to begin writing the file open as handle out to its device now,
// without waiting, so that the sync that makes it whole has less left to do and the
// writing overlaps the work that makes the rest. Advice only: nothing is reported,
// the sync still tells of every write that fails, and where there is no such call,
// or the handle is no file, nothing is done. writeback_*.cpp, one file per system.
void begin_writeback(int handle);

// Writes UTF-8 text to a console: on a terminal it shows as those characters whatever
// the console's code page; anywhere else the bytes go out as they are.
bool write_console_text(int handle, const char* text, size_t size);

// Makes a pipe: handles[0] reads what handles[1] writes, neither inherited by a
// program started later. False, errno set, when it cannot be made.
bool make_pipe(int (&handles)[2]);

// Closes handle; false, errno set, when the close reports a failure.
bool close_handle(int handle);

// A handle at the start of a new unnamed scratch file that holds bytes[0, size),
// removed once the handle is closed; -1, errno set, when none can be made.
int scratch_copy(const void* bytes, size_t size);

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

// What tells one file from another, and the same file changed from unchanged.
struct FileIdentity {
    uint64_t device = 0;  // the device, or the volume's serial number
    uint64_t file = 0;    // the inode, or the file index
    int64_t size = 0;
    int64_t modified_seconds = 0;
    int64_t modified_nanoseconds = 0;
    int64_t changed_seconds = 0;  // the status change time, where the platform keeps one
    int64_t changed_nanoseconds = 0;
    bool regular = false;
};

// The identity of an open handle; false, errno set, when it cannot be looked at.
bool identity_of(int handle, FileIdentity& identity);

// Prints "PROGRAM: Cannot allocate memory" and ends with status when an allocation
// fails, removing the file set by remove_on_ending_signal first.
void end_on_failed_allocation(const char* program, int status);
