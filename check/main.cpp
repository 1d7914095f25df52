// quendril-check infile.pem [percent]
//
// Says what quendril will make of a PEM file: one line per finding on standard
// output, "FILE:LINE:COLUMN: warning: TEXT" (or "note:" for what changes nothing), in
// file order, then one summary line. Exit status: 0 without warnings, 1 with at least
// one, 2 for the usage line, an unknown option or a file that cannot be opened or
// read (told on standard error with the reason).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "front_end/console.h"
#include "front_end/fill_fraction.h"
#include "pem_check.h"
#include "system/console_print.h"
#include "system/system.h"

namespace {

constexpr char USAGE[] =
    "usage: quendril-check infile.pem [percent]\n"
    "Says what quendril will make of a PEM polygon file: every rule that reads\n"
    "something as 0, cuts a line or moves the fill, as FILE:LINE:COLUMN: warning: TEXT,\n"
    "then a summary line; with a percent also where the points land.\n"
    "quendril-check (QUENDRIL) 1.0\n";

constexpr char VERSION[] = "quendril-check (QUENDRIL) 1.0\n";

int fail(const char* name, const char* reason) {
    print_text(stderr, "quendril-check: %s: %s\n", name, reason);
    return 2;
}

// A word of "-" and a letter (or a second "-") is an option; a percent such as -50 or
// -.5 is none.
bool is_option(const char* word) {
    return word[0] == '-' && word[1] != '\0' && !(word[1] >= '0' && word[1] <= '9') && word[1] != '.';
}

}  // namespace

int main(int argc, char** argv) {
    program_arguments(argc, argv);
    end_on_failed_allocation("quendril-check", 2);
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        std::fputs(VERSION, stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (asks_for_usage(argc, argv)) {
        std::fputs(USAGE, stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    // Options are read wherever they stand before "--"; the rest are the file and the percent.
    const char* words[2] = {nullptr, nullptr};
    int count = 0;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        if (!options_end && std::strcmp(argv[i], "--") == 0) {
            options_end = true;
            continue;
        }
        if (!options_end && is_option(argv[i])) {
            std::fprintf(stderr, "quendril-check: unknown option %s\n", argv[i]);
            size_t end = 0;
            read_percent(argv[i], end);
            if (end > 0) {
                std::fprintf(stderr, "quendril-check: a percent that begins with a letter goes behind --: "
                                     "quendril-check %s -- %s\n",
                             words[0] != nullptr ? words[0] : "infile.pem", argv[i]);
            }
            std::fputs(USAGE, stderr);
            return 2;
        }
        if (count < 2) words[count] = argv[i];
        ++count;
    }
    if (count != 1 && count != 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const char* name = words[0];
    const char* percent = words[1];
    CheckFiles files;
    if (const char* reason = open_check_files(name, files)) return fail(name, reason);
    auto buffers = std::make_unique<CheckBuffers>();
    Report report;
    report.out = stdout;
    report.file = name;
    if (const char* reason = check_opened_files(files, percent, report, *buffers)) return fail(name, reason);
    if (std::fflush(stdout) != 0) return fail("standard output", std::strerror(errno));
    return report.warnings > 0 ? 1 : 0;
}
