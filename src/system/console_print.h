// Messages that may name a file, on their way to standard output or standard error:
// on a console they go through write_console_text, so that a name in UTF-8 shows as
// its characters whatever the console's code page; to a file or a pipe they go out
// as the same bytes through the stream. quendril-check and quendril-preview print
// through it; quendril's own texts do not.
#pragma once

#include <cstdarg>
#include <cstdio>

// Prints format, as printf does, to stream (stdout, stderr, or any other stream,
// which is never a console here). False when the text cannot be written.
[[gnu::format(printf, 2, 3)]] bool print_text(FILE* stream, const char* format, ...);
[[gnu::format(printf, 2, 0)]] bool print_text_list(FILE* stream, const char* format, va_list args);
