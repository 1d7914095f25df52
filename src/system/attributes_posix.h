// What a file carries beside its bytes and what a folder says of new files, on POSIX
// systems: one file per system, attributes_linux.cpp for Linux (and the page, whose
// C library takes Linux's calls), attributes_other.cpp for the other POSIX systems.
// Every call takes descriptors, so that the files are the ones checked.
#pragma once

#include <sys/types.h>

// Copies the user's extended attributes (user.*) and the access ACL of the file from
// to the file to; where from has no access ACL, to keeps none either (not one it
// inherited from its folder). An attribute that cannot be copied is passed over; an
// ACL that cannot be is a failure (errno set), since dropping it could widen who
// may read the file.
bool copy_attributes(int from, int to);

// Gives fd, a new file in the folder open as folder, exactly the access that
// open(..., 0666) would have given it there: the folder's default ACL where it has
// one, else 0666 less umask.
bool give_new_file_access(int folder, int fd, mode_t umask);

// True when the folder refuses new names whatever the user may: an append-only or
// immutable folder, which would let a temporary file be made and never renamed or
// removed.
bool folder_refuses_names(int folder);
