// Where a program's output file goes and how it gets there whole. A regular file,
// or a name not yet taken, is written to a temporary file in the same folder,
// private to its owner until complete, and renamed over the name only when complete
// and on disk, so that the name always holds either the earlier file or the whole
// new one. A symbolic link is followed to the file it names, and the link stays; a
// dangling link is refused. An existing file is replaced only when the user could
// write it. Any other kind of file (a device, a FIFO, a terminal, a socket) is
// written directly and never renamed over, and so is a regular file in a folder that
// refuses new files or would refuse the rename.
//
// While a temporary file exists, an ending signal removes it before it ends the
// process as it would have. Failures are told by false with errno set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/system.h"

// Room for a path with its terminator.
inline constexpr size_t PATH_ROOM = 4096;

struct OutputFile {
    char target[PATH_ROOM] = {};  // the file the output becomes: the name, links followed
    bool exists = false;          // the target exists; identity and the rest are then its own
    FileIdentity identity;
    uint32_t mode = 0;  // the permission bits, on the platforms that have them
    uint32_t owner = 0;
    uint32_t group = 0;
    int handle = -1;
    bool direct = false;   // written in place, without a temporary file
    bool created = false;  // direct, and made by this run
    char temporary[PATH_ROOM] = {};
};

// Finds the file that name stands for. False, with errno, when name or a link on
// the way cannot be looked at; a name that does not exist yet is no failure.
bool find_output(OutputFile& output, const char* name);

// True when the found target exists and is the file that identity describes.
bool output_is_file(const OutputFile& output, const FileIdentity& identity);

// True when the found target is an existing regular file that the PEM guard keeps.
bool output_holds_pem(const OutputFile& output);

// Opens the found target for writing, empty: a temporary file beside it, or the
// target itself where that is how it is written. False when the target is one the
// user could not write, or when no temporary file can be made for a reason other
// than a folder that refuses new files.
bool open_output(OutputFile& output);

// Makes the written output final: a temporary file synced, given the target's
// attributes, owner and mode (a new file: 0666 less the umask), closed and renamed
// over the target; a direct output synced and closed. False when any of it fails,
// the temporary file then removed. From the rename on, no signal ends the process.
bool finish_output(OutputFile& output);

// Gives up an output: closes it and removes its temporary file, or the target when
// this run created it. The earlier file, if any, stays as it was.
void abandon_output(OutputFile& output);
