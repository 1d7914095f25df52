#include "front_end/console.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// The usage screen; the frame is drawn with code page 437's double-line characters,
// one byte each: 0xC9 0xCD 0xBB over 0xBA title 0xBA over 0xC8 0xCD 0xBC.
constexpr char USAGE[] =
    "\n"
    "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB\n"
    "\xBA QUENDRIL - Version 1.0 \xBA\n"
    "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC\n"
    "\n"
    "This utility will convert a Version 1.0 PEM file into\n"
    "a PAS Programmed-Fill file.  The 'percent' parameter\n"
    "corresponds to the percentage of the fill area to occupy.\n"
    "\n"
    "  Usage:  QUENDRIL infile.pem outfile.pas percent\n"
    "\n"
    "Example:  QUENDRIL my.pem my.pas 100\n"
    "          QUENDRIL my.pem my.pas 95\n";

void write_all(const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(STDERR_FILENO, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere left to tell anything
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

}  // namespace

void write_console(const char* text) {
    char bytes[2 * sizeof USAGE];
    size_t used = 0;
    for (; *text != '\0' && used + 2 <= sizeof bytes; ++text) {
        if (*text == '\n') bytes[used++] = '\r';
        bytes[used++] = *text;
    }
    write_all(bytes, used);
}

void print_usage() { write_console(USAGE); }
