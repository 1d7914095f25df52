// The preview's command line: the options, the file names (a PAS file and the
// picture, or a PEM file, its percent and the picture), the picture's kind
// (from --png or --svg, else from the picture's name) and the help and version
// texts. Owns every text that a wrong command line gets; nothing here opens a file.
#pragma once

#include <cstdint>

// The usage line, as every command-line fault shows it.
extern const char PREVIEW_USAGE[];
// The one line --version prints.
extern const char PREVIEW_VERSION[];

struct PreviewOptions {
    const char* pas_name = nullptr;  // the file drawn: a PAS file, or a PEM file with percent
    const char* percent = nullptr;   // the percent a PEM file is drawn at, as given; null for a PAS file
    const char* target = nullptr;
    bool to_standard_output = false;  // target is "-"
    bool png = false;
    bool quiet = false;  // no progress line
    int64_t size = 0;  // the picture's longer side in pixels; 0: one pixel per unit
    bool region = false;
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the part of the plane drawn, with region
};

inline constexpr int64_t LEAST_SIZE = 64;
inline constexpr int64_t MOST_SIZE = 16384;
// The region's corners lie within this distance of the origin.
inline constexpr int64_t MOST_REGION = 1000000000;

enum class CommandLine { run, help, version, fault, refused };

// Reads the arguments into options. fault, with message filled (one line, no line
// end), for anything that is not a valid command line; refused, with message, for a
// picture this run cannot make (a PNG to a terminal, or in a build without PNG);
// help or version when asked for before "--".
CommandLine read_command_line(int argc, char** argv, PreviewOptions& options, char* message, int message_size);

// The text --help prints: the usage line and what the preview does, in this build.
void print_help();
