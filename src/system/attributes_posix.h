// What a replaced file carries over beside its mode and owner, on POSIX systems:
// one file per system, attributes_linux.cpp for Linux (and the page, whose C library
// takes Linux's calls), attributes_other.cpp for the other POSIX systems.
#pragma once

// Copies the target's extended attributes that are the user's (user.*) and its
// access ACL to the file fd. An attribute that cannot be copied is passed over; an
// ACL that cannot be is a failure (errno set), since dropping it could widen who
// may read the file.
bool copy_attributes(const char* target, int fd);
