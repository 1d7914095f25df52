#include "front_end/console.h"

#include <cstring>
#include <initializer_list>

#include "system/system.h"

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

// The UTF-8 form of a code page 437 frame byte, or nullptr for any other byte.
const char* frame_in_utf8(unsigned char c) {
    switch (c) {
        case 0xC9:
            return "\u2554";  // ╔
        case 0xCD:
            return "\u2550";  // ═
        case 0xBB:
            return "\u2557";  // ╗
        case 0xBA:
            return "\u2551";  // ║
        case 0xC8:
            return "\u255A";  // ╚
        case 0xBC:
            return "\u255D";  // ╝
        default:
            return nullptr;
    }
}

// Sends text with its line feeds as CR LF, and its frame bytes in UTF-8 if asked.
void send(const char* text, bool utf8_frame) {
    char bytes[3 * sizeof USAGE];
    size_t used = 0;
    for (; *text != '\0' && used + 3 <= sizeof bytes; ++text) {
        const char* wide = utf8_frame ? frame_in_utf8(static_cast<unsigned char>(*text)) : nullptr;
        if (wide != nullptr) {
            for (; *wide != '\0'; ++wide) bytes[used++] = *wide;
            continue;
        }
        if (*text == '\n') bytes[used++] = '\r';
        bytes[used++] = *text;
    }
    write_console_text(STANDARD_ERROR, bytes, used);  // a failure leaves nowhere to tell it
}

}  // namespace

bool asks_for_usage(int argc, char** argv) {
    if (argc != 2) return false;
    for (const char* word : {"--help", "-h", "--version", "-V"}) {
        if (std::strcmp(argv[1], word) == 0) return true;
    }
    return false;
}

void write_console(const char* text) { send(text, false); }

void print_usage() { send(USAGE, is_terminal(STANDARD_ERROR)); }
