/*
 * Turns the argument list into a filled PreviewOptions, or into an answer that tells the caller to
 * stop. One pass over the arguments sorts them into options and up to three names. Checks that
 * need the whole line follow: conflicting options, missing names, then the picture's kind and
 * whether this run can make it. Messages go into the caller's buffer, and only the help text is
 * printed here. The names kept in the options point into argv, so they last only as long as it
 * does.
 */
#include "options.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "system/system.h"

// Ends in a line end of its own: the caller prints it right behind the message and adds none.
const char PREVIEW_USAGE[] =
    "usage: quendril-preview [--png | --svg] [--size PIXELS] [--region X0,Y0,X1,Y1] [--quiet] [--] PASFILE "
    "PICTURE\n"
    "       quendril-preview [OPTIONS] [--] PEMFILE PERCENT PICTURE\n";

const char PREVIEW_VERSION[] = "quendril-preview (QUENDRIL) 1.0\n";

namespace {

// The limits 64 and 16384 are written out here and in the --size fault, so they must change
// together with LEAST_SIZE and MOST_SIZE.
constexpr char HELP[] =
    "Draws a PAS Programmed-Fill file, as quendril writes it, or the fill that\n"
    "quendril would make of a PEM file at PERCENT, without a PAS file, as a picture: SVG, or\n"
    "PNG, by --svg or --png, else by PICTURE's ending (.svg or .png); PICTURE - is\n"
    "standard output, SVG unless --png is given (a PNG never goes to a terminal).\n"
    "  --size PIXELS          the picture's longer side, 64 to 16384 (default: one\n"
    "                         pixel per unit of the fill square)\n"
    "  --region X0,Y0,X1,Y1   draw only that part of the plane, in fill units, whole\n"
    "                         numbers with X0 < X1 and Y0 < Y1 (default: the square\n"
    "                         and every point, with a margin)\n"
    "  --quiet                no progress line (on a terminal, a drawing of more than\n"
    "                         a second shows the share drawn and the time so far)\n"
    "  --                     the end of the options, for names that begin with -\n"
    "  --help, -h             this text;  --version, -V: the version\n"
#ifndef QUENDRIL_PNG
    "This build draws SVG only (cairo and libpng were missing when it was built):\n"
    "  " QUENDRIL_SVG_ONLY_ADVICE ".\n"
#endif
    ;

// True when name is longer than ending, a lower-case text, and ends in it in any case.
bool ends_in(const char* name, const char* ending) {
    const size_t length = std::strlen(name);
    const size_t tail = std::strlen(ending);
    // A name that is nothing but the ending, such as ".svg", does not count.
    if (length <= tail) return false;
    for (size_t i = 0; i < tail; ++i) {
        const char c = name[length - tail + i];
        // Only the name's letters are lowered, so "A.PNG" ends in ".png", but an ending given in
        // capitals would match nothing.
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != ending[i]) return false;
    }
    return true;
}

// True when word begins as a number does (a digit, a sign or a point): a percent,
// so that a negative one needs no "--".
bool looks_like_number(const char* word) {
    // One sign, then one point, may stand before the digit: "-.5" passes, while "-" and ".svg" do
    // not. What follows the digit is not looked at, so "50.svg" passes too.
    const char* at = word[0] == '-' || word[0] == '+' ? word + 1 : word;
    if (at[0] == '.') ++at;
    return at[0] >= '0' && at[0] <= '9';
}

// A whole number of text from low to high, all of text; false otherwise.
bool read_whole(const char* first, const char* last, int64_t low, int64_t high, int64_t& value) {
    if (first == last || *first == '+') return false;
    const auto [end, error] = std::from_chars(first, last, value);
    // The end must be reached, which refuses "12px"; a number too large for 64 bits comes back as
    // an error. A number outside low to high has already been stored in value by then, so value
    // counts only when the result is true.
    return error == std::errc() && end == last && value >= low && value <= high;
}

bool read_region(const char* text, PreviewOptions& o) {
    int64_t* corners[] = {&o.x0, &o.y0, &o.x1, &o.y1};
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        // The first three numbers must each end at a comma, and the fourth takes all that is left:
        // in "0,0,9,9,5" it would be "9,5", which read_whole refuses.
        const char* end = i < 3 ? std::strchr(p, ',') : p + std::strlen(p);
        if (end == nullptr || !read_whole(p, end, -MOST_REGION, MOST_REGION, *corners[i])) return false;
        p = *end == ',' ? end + 1 : end;
    }
    return o.x0 < o.x1 && o.y0 < o.y1;
}

// Hands answer back so that a caller can fill the message and return in one statement. A message
// longer than size is cut, still ending in a null byte.
[[gnu::format(printf, 4, 5)]] CommandLine tell(CommandLine answer, char* message, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, static_cast<size_t>(size), format, args);
    va_end(args);
    return answer;
}

}  // namespace

CommandLine read_command_line(int argc, char** argv, PreviewOptions& o, char* message, int message_size) {
    const char* names[3] = {};
    int named = 0;
    bool png = false, svg = false, options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // The second of three names is a percent, and may begin with a minus.
        const bool percent_place = named == 1 && i + 1 < argc && looks_like_number(a);
        // A lone "-" is a name, standard output. In "a.pem -5 out.svg" the -5 is a name as well,
        // since one name stands before it and an argument follows.
        if (options_end || a[0] != '-' || a[1] == '\0' || percent_place) {
            // A third name only behind a percent: a PEM file, its percent, the picture.
            if (named == 3 || (named == 2 && !looks_like_number(names[1])))
                return tell(CommandLine::fault, message, message_size, "one name too many: %s", a);
            // At most index 2 is written, as a fourth name was refused just above.
            names[named++] = a;
            continue;
        }
        if (std::strcmp(a, "--") == 0) {
            options_end = true;
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            // Returns at once, so a fault further along the line goes untold, while one before it
            // has already been returned.
            return CommandLine::help;
        } else if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "-V") == 0) {
            return CommandLine::version;
        } else if (std::strcmp(a, "--png") == 0) {
            png = true;
        } else if (std::strcmp(a, "--quiet") == 0) {
            o.quiet = true;
        } else if (std::strcmp(a, "--svg") == 0) {
            svg = true;
        } else if (std::strcmp(a, "--size") == 0 || std::strcmp(a, "--region") == 0) {
            const bool size = a[2] == 's';
            if (i + 1 == argc) return tell(CommandLine::fault, message, message_size, "%s needs a value", a);
            // Taken whatever it begins with, so that a region such as -5,-5,5,5 is not read as an
            // option.
            const char* value = argv[++i];
            if (size && !read_whole(value, value + std::strlen(value), LEAST_SIZE, MOST_SIZE, o.size))
                return tell(CommandLine::fault, message, message_size, "--size %s: give a whole number of pixels from 64 to 16384", value);
            if (!size && !read_region(value, o)) {
                return tell(CommandLine::fault, message, message_size,
                             "--region %s: give four whole numbers X0,Y0,X1,Y1 with X0 < X1 and Y0 < Y1", value);
            }
            // Once set it stays set, so a --size behind a --region does not clear it.
            o.region = o.region || !size;
        } else {
            return tell(CommandLine::fault, message, message_size, "unknown option %s", a);
        }
    }
    if (png && svg) return tell(CommandLine::fault, message, message_size, "--png and --svg: give one of them");
    if (named < 2) return tell(CommandLine::fault, message, message_size, named == 0 ? "no PAS file and no picture named" : "no picture named");
    // "a.pem 50" lacks its picture, but in "a.pas 50.svg" the second name is the picture, though
    // it begins as a number does.
    if (named == 2 && looks_like_number(names[1]) && !ends_in(names[1], ".svg") && !ends_in(names[1], ".png"))
        return tell(CommandLine::fault, message, message_size, "no picture named behind the percent %s", names[1]);
    o.pas_name = names[0];
    o.percent = named == 3 ? names[1] : nullptr;
    o.target = names[named - 1];
    o.to_standard_output = std::strcmp(o.target, "-") == 0;
    // An option outranks the name's ending: with --svg, "a.png" is drawn as SVG. For "-" without
    // an option, png is false, which means SVG.
    if (png || svg || o.to_standard_output) {
        o.png = png;
    } else if (ends_in(o.target, ".png") || ends_in(o.target, ".svg")) {
        o.png = ends_in(o.target, ".png");
    } else {
        return tell(CommandLine::fault, message, message_size,
                     "%s: the picture's kind comes from its name's ending, .svg or .png: name it so, or give --svg "
                     "or --png",
                     o.target);
    }
#ifndef QUENDRIL_PNG
    if (o.png) {
        return tell(CommandLine::refused, message, message_size, "%s: this build draws SVG only: %s", o.target,
                    QUENDRIL_SVG_ONLY_ADVICE);
    }
#endif
    // Must come after the kind is settled, as only a PNG is refused; an SVG may go to a terminal.
    if (o.png && o.to_standard_output && is_terminal(STANDARD_OUTPUT)) {
        return tell(CommandLine::refused, message, message_size,
                    "standard output is a terminal: a PNG is not written there; send it to a file or a program");
    }
    return CommandLine::run;
}

void print_help() {
    std::fputs(PREVIEW_USAGE, stdout);
    std::fputs(HELP, stdout);
}
