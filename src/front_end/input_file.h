// The opening of an input that is read more than once, as every program here reads
// its input: a regular file only, since only a regular file reads the same twice,
// opened without waiting on a FIFO that has no writer; and the test that a later
// opening found the file as the first one left it.
#pragma once

#include <sys/stat.h>

inline constexpr int NOT_REGULAR = -2;

// Opens name for reading, with its status in status. -1 with errno set when it
// cannot be opened or looked at; NOT_REGULAR when it is no regular file (errno is
// then EISDIR for a folder).
int open_input_file(const char* name, struct stat& status);

// True when before and after describe the same file with the same size and time.
bool unchanged_file(const struct stat& before, const struct stat& after);
