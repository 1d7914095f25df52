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
#include "pem_check.h"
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
    std::fprintf(stderr, "quendril-check: %s: %s\n", name, reason);
    return 2;
}

// An option stands first; a percent such as -50 is no option.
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
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--") == 0) {
        first = 2;
    } else if (argc > 1 && is_option(argv[1])) {
        std::fprintf(stderr, "quendril-check: unknown option %s\n", argv[1]);
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (argc - first != 1 && argc - first != 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const char* name = argv[first];
    const char* percent = argc - first == 2 ? argv[first + 1] : nullptr;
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
