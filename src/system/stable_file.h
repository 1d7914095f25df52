// The file rules that every program follows, written once for every platform above
// the platforms' primitives (file_primitives.h):
// - an input that is read more than once is a regular file, and every reading must
//   find the file that the first one found, unchanged: the same identity, size and
//   times, and the same bytes (their count and content hash);
// - an output is looked at once, refused when it is the input itself or a file that
//   the caller's guard keeps, then written through a temporary file that replaces it
//   whole, or written in place, or refused, as output_way decides; committed only
//   when complete, abandoned otherwise.
// The formats are not known here: the guard's reading is the caller's (GuardRule).
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/content_hash.h"
#include "system/system.h"

// Room for a path with its terminator.
inline constexpr size_t PATH_ROOM = 4096;

// An input file and what its first opening and first whole reading found.
struct StableInput {
    const char* name = nullptr;
    bool opened = false;  // identity is the first opening's
    FileIdentity identity;
    bool measured = false;  // bytes and content are the first whole reading's
    uint64_t bytes = 0;
    ContentHash content;
};

enum class InputFault {
    none,
    cannot_open,  // errno tells why
    not_regular,  // errno is EISDIR for a folder, else 0
    changed,      // a later opening found another file, or the file changed
};

// Opens input.name for one reading. The first opening takes the file's identity; a
// later one must find the same file, unchanged. The handle, or -1 with fault set.
int open_reading(StableInput& input, InputFault& fault);

// Keeps what the first whole reading took: its byte count and content hash.
void keep_first_reading(StableInput& input, uint64_t bytes, const ContentHash& content);

// True when a later whole reading took what the first one took.
bool reading_matches(const StableInput& input, uint64_t bytes, const ContentHash& content);

// True when the file open as handle is still the one the first opening found, unchanged.
bool still_unchanged(const StableInput& input, int handle);

// True when handle is open on a regular file that is the input itself (as cat
// refuses an output that is its input).
bool is_input_file(const StableInput& input, int handle);

// The guard's reading of a file's first bytes: true when no program may write over it.
using GuardRule = bool (*)(const unsigned char* start, size_t size);

// Reads the first bytes of the regular file at name into into[0, room): their count,
// or -1, errno set, when the file cannot be read.
int64_t file_start(const char* name, unsigned char* into, size_t room);

// An output file from the first look at its name to its commit or abandonment. Its
// two paths are written before they are read, past their first byte: a run pays
// nothing for the room they hold.
struct OutputFile {
    OutputFile() {
        target[0] = '\0';
        temporary[0] = '\0';
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    char target[PATH_ROOM];          // the file the output becomes: the name, links followed
    size_t leaf = 0;                 // where the target's own name begins in target
    int folder = -1;                 // the target's folder, where the platform opens one
    bool exists = false;             // the target exists; identity and the rest are then its own
    bool reached_otherwise = false;  // the name reaches a file its links' path does not (a /proc descriptor)
    FileIdentity identity;
    uint32_t mode = 0;  // the permission bits, or the read-only attribute on Windows
    uint32_t owner = 0;
    uint32_t group = 0;
    int target_handle = -1;          // the existing regular target, opened once and checked
    bool writable = false;           // target_handle is open for writing too
    int handle = -1;                 // where the output is written
    int spare = -1;                  // a second descriptor of the temporary file, for a refused rename
    bool direct = false;             // written in place, without a temporary file
    char temporary[PATH_ROOM];       // the temporary file, empty when there is none
};

enum class OutputRefusal {
    none,      // open: output.handle takes the output
    is_input,  // the target is the input file itself
    kept,      // the guard keeps the target
    failed,    // errno tells why: not found, not writable, no temporary file
};

// Looks at name, refuses the input itself (input, null for none) and an existing
// regular file that keeps says is kept (its first look bytes), then opens the output
// as output_way decides. Nothing is made or changed unless it answers none.
OutputRefusal open_checked_output(OutputFile& output, const char* name, const FileIdentity* input, GuardRule keeps,
                                  size_t look);

// Makes the written output final: a temporary file synced, given the target's
// attributes, owner and mode (a new file: what a new file gets), closed and renamed
// over the target; a direct output synced and closed. False, errno set, when any of
// it fails, the temporary file then removed. From the rename on, no signal ends the
// process.
bool commit_output(OutputFile& output);

// Gives up an output: closes it and removes its temporary file. The earlier file, if
// any, stays as it was (a direct output is an existing file: output_way never writes
// a new name in place).
void abandon_output(OutputFile& output);

// The output's policy, the same on every platform.
enum class TargetKind { missing, regular, other };  // other: a device, FIFO, terminal, socket
enum class OutputWay { through_temporary, in_place, refused };

struct OutputSituation {
    TargetKind kind = TargetKind::missing;
    bool writable = true;               // the user could open the existing target for writing
    bool reached_otherwise = false;     // the name reaches the file by no path of its own
    bool folder_refuses_rename = false; // the folder would refuse the rename over the target
    bool folder_refuses_new = false;    // the folder refused a new file (EACCES, EPERM)
};

// How an output is written: an existing regular file the user could not write is
// refused; any other existing file that is no regular file, or that the name reaches
// by no path of its own, is written in place; a regular file where the folder
// refuses a new file or the rename is written in place, a new name there refused;
// everything else goes through a temporary file.
OutputWay output_way(const OutputSituation& situation);

// True when a failure to make a temporary file (its errno) is the folder refusing a
// new file, the one such failure that lets an existing file be written in place.
bool folder_refused_new(int error);

// True when a failed rename over the target (its errno) says that the target's name
// can never be renamed over (a mount point: busy, or on another file system), so
// that the complete temporary file is copied into the target in place instead.
bool rename_refused_for_good(int error);
