// The console: every text the program shows goes to standard error, each line feed
// in it sent as CR LF, the rest byte for byte. Owns the usage screen and the messages.
#pragma once

inline constexpr char UNABLE_TO_OPEN[] = "QUENDRIL: Unable to open file\n";
inline constexpr char WRONG_VERSION[] = "QUENDRIL: Cannot convert this version of PEM";
inline constexpr char UNABLE_TO_READ[] = "QUENDRIL: Unable to read file\n";
inline constexpr char UNABLE_TO_WRITE[] = "QUENDRIL: Unable to write file\n";
inline constexpr char DONE[] = "Done.\n";

// True when the one argument asks for the usage text and version: --help, -h,
// --version or -V. quendril and quendril-check answer it with status 0; the preview
// reads these with its other options (preview/options.cpp).
bool asks_for_usage(int argc, char** argv);

// Writes text to standard error at once, line feeds as CR LF.
void write_console(const char* text);

// The usage screen with its framed title. The frame goes out as code page 437's
// box-drawing bytes, or as the same characters in UTF-8 when standard error is a
// terminal, where the single bytes would show as garbage.
void print_usage();
