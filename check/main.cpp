// quendril-check [--format=gnu|json] [--fix OUT] infile.pem [percent]
//
// Says what quendril will make of a PEM file: one line per finding on standard
// output, "FILE:LINE:COLUMN: warning: TEXT" (or "note:" for what changes nothing), in
// file order, then one summary line; or all of it as one JSON document. With --fix,
// writes a mended copy to OUT and says what was mended and what was left. Exit
// status, the same in every format: 0 without warnings, 1 with at least one (in the
// file as given), 2 for the usage line, an unknown option, or a file that cannot be
// opened, read or written (told on standard error with the reason).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <vector>

#include "convert/pem_guard.h"
#include "front_end/console.h"
#include "front_end/fill_fraction.h"
#include "mend.h"
#include "pem_check.h"
#include "system/console_print.h"
#include "system/stable_file.h"
#include "system/system.h"

namespace {

constexpr char USAGE[] =
    "usage: quendril-check [--format=gnu|json] [--fix OUT] infile.pem [percent]\n"
    "Says what quendril will make of a PEM polygon file: every rule that reads\n"
    "something as 0, cuts a line or moves the fill, as FILE:LINE:COLUMN: warning: TEXT,\n"
    "then a summary line; with a percent also where the points land. --format=json\n"
    "writes it all as one JSON document; --fix OUT writes a mended copy to OUT.\n"
    "quendril-check (QUENDRIL) 1.0\n";

constexpr char VERSION[] = "quendril-check (QUENDRIL) 1.0\n";
constexpr char VERSION_NUMBER[] = "1.0";

int fail(const char* name, const char* reason) {
    print_text(stderr, "quendril-check: %s: %s\n", name, reason);
    return 2;
}

// A word of "-" and a letter (or a second "-") is an option; a percent such as -50 or
// -.5 is none.
bool is_option(const char* word) {
    return word[0] == '-' && word[1] != '\0' && !(word[1] >= '0' && word[1] <= '9') && word[1] != '.';
}

// Opens OUT for the mended copy: never the input, never a file that exists.
const char* open_fix_output(OutputFile& out, const char* name, const StableInput& input) {
    switch (open_checked_output(out, name, &input.identity, guard_protects, PEM_GUARD_LOOK)) {
        case OutputRefusal::none:
            if (!out.exists) return nullptr;
            abandon_output(out);
            return "the file exists; remove it first to replace it";
        case OutputRefusal::is_input:
            return "it is the file being checked: --fix never writes into the file it reads";
        case OutputRefusal::kept:
            return "the file exists; remove it first to replace it";
        default:
            return std::strerror(errno);
    }
}

bool write_fix(OutputFile& out, const Mended& mended) {
    if (!write_all(out.handle, mended.bytes.data(), mended.bytes.size())) {
        const int error = errno;
        abandon_output(out);
        errno = error;
        return false;
    }
    return commit_output(out);
}

// What --fix mended and left, after the summary.
void print_fix_text(FILE* out, const char* file, const char* fix, const Mended& m) {
    constexpr int KINDS = static_cast<int>(Finding::KINDS);
    int64_t total = 0;
    for (int k = 0; k < KINDS; ++k) total += m.mended[k];
    if (total == 0) {
        std::fprintf(out, "%s: nothing to mend: %s is a copy\n", file, fix);
    } else {
        std::fprintf(out, "%s: mended into %s:", file, fix);
        const char* separator = " ";
        for (int k = 0; k < KINDS; ++k) {
            if (m.mended[k] == 0) continue;
            std::fprintf(out, "%s%s %lld", separator, finding_name(static_cast<Finding>(k)),
                         static_cast<long long>(m.mended[k]));
            separator = ", ";
        }
        std::fputc('\n', out);
    }
    for (int k = 0; k < KINDS; ++k) {
        if (m.unmended[k] == 0) continue;
        const auto kind = static_cast<Finding>(k);
        std::fprintf(out, "%s: not mended: %s %lld: %s\n", file, finding_name(kind), static_cast<long long>(m.unmended[k]),
                     unmended_reason(kind));
    }
    if (!m.complete) std::fprintf(out, "%s: mending stopped after %d rounds; run --fix on %s\n", file, m.rounds, fix);
}

void print_fix_json(FILE* out, const char* fix, const Mended& m) {
    constexpr int KINDS = static_cast<int>(Finding::KINDS);
    std::fputs("  \"fix\": {\"output\": ", out);
    write_json_string(out, fix, std::strlen(fix));
    std::fputs(", \"mended\": {", out);
    const char* separator = "";
    for (int k = 0; k < KINDS; ++k) {
        if (m.mended[k] == 0) continue;
        std::fprintf(out, "%s\"%s\": %lld", separator, finding_name(static_cast<Finding>(k)),
                     static_cast<long long>(m.mended[k]));
        separator = ", ";
    }
    std::fputs("}, \"not_mended\": [", out);
    separator = "";
    for (int k = 0; k < KINDS; ++k) {
        if (m.unmended[k] == 0) continue;
        const auto kind = static_cast<Finding>(k);
        std::fprintf(out, "%s{\"kind\": \"%s\", \"count\": %lld, \"reason\": ", separator, finding_name(kind),
                     static_cast<long long>(m.unmended[k]));
        write_json_string(out, unmended_reason(kind), std::strlen(unmended_reason(kind)));
        std::fputc('}', out);
        separator = ", ";
    }
    std::fprintf(out, "], \"rounds\": %d, \"complete\": %s},\n", m.rounds, m.complete ? "true" : "false");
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
    bool json = false;
    const char* fix = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!options_end && std::strcmp(argv[i], "--") == 0) {
            options_end = true;
            continue;
        }
        if (!options_end && (std::strcmp(argv[i], "--format=gnu") == 0 || std::strcmp(argv[i], "--format=json") == 0)) {
            json = argv[i][9] == 'j';
            continue;
        }
        if (!options_end && std::strncmp(argv[i], "--fix=", 6) == 0 && argv[i][6] != '\0') {
            fix = argv[i] + 6;
            continue;
        }
        if (!options_end && std::strcmp(argv[i], "--fix") == 0 && i + 1 < argc) {
            fix = argv[++i];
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
    OutputFile output;
    if (fix != nullptr) {
        if (const char* reason = open_fix_output(output, fix, files.input)) {
            close_check_files(files);
            return fail(fix, reason);
        }
    }
    auto buffers = std::make_unique<CheckBuffers>();
    auto report = std::make_unique<Report>();
    report->out = stdout;
    report->file = name;
    report->format = json ? ReportFormat::json : ReportFormat::gnu;
    quote_high_bytes_as_they_are(json);
    // The fixes need the whole file and the places of its findings before they are told.
    std::vector<unsigned char> bytes;
    ContentHash hash;
    Mended mended;
    auto first = std::make_unique<Report>();
    if (json || fix != nullptr) {
        const char* reason = nullptr;
        CheckSummary summary;
        if (!read_whole_file(files.input, bytes, hash, reason) ||
            !check_copy(bytes.data(), bytes.size(), *first, *buffers, summary) ||
            // The fixes told with the findings are the first round's; the copy takes every round.
            !(fix != nullptr ? mend_pem(bytes.data(), bytes.size(), *first, *buffers, mended)
                             : (plan_fixes(bytes.data(), bytes.size(), *first, mended.fixes, mended.texts, mended.mended),
                                true))) {
            close_check_files(files);
            if (fix != nullptr) abandon_output(output);
            return fail(name, reason != nullptr ? reason : std::strerror(errno != 0 ? errno : EIO));
        }
        report->fixes = FixList{mended.fixes.data(), mended.fixes.size()};
    }
    if (json) {
        std::fprintf(stdout, "{\n  \"tool\": \"quendril-check\",\n  \"version\": \"%s\",\n  \"file\": ", VERSION_NUMBER);
        write_json_string(stdout, name, std::strlen(name));
        std::fputs(",\n", stdout);
        print_percent_json(stdout, percent);
        std::fputs("  \"findings\": [", stdout);
    }
    const char* reason = check_opened_files(files, percent, *report, *buffers);
    const int status = reason != nullptr ? 2 : report->warnings > 0 ? 1 : 0;
    const char* fix_failure = nullptr;
    if (reason == nullptr && fix != nullptr && !write_fix(output, mended)) fix_failure = std::strerror(errno);
    if (reason != nullptr && fix != nullptr) abandon_output(output);
    if (json) {
        if (reason != nullptr) {
            print_counts_json(stdout, *report);
            std::fputs("  \"summary\": null,\n  \"error\": ", stdout);
            write_json_string(stdout, reason, std::strlen(reason));
            std::fputs(",\n", stdout);
        } else if (fix != nullptr && fix_failure == nullptr) {
            print_fix_json(stdout, fix, mended);
        }
        std::fprintf(stdout, "  \"status\": %d\n}\n", fix_failure != nullptr ? 2 : status);
    } else if (reason == nullptr && fix != nullptr && fix_failure == nullptr) {
        print_fix_text(stdout, name, fix, mended);
    }
    if (reason != nullptr) return fail(name, reason);
    if (fix_failure != nullptr) return fail(fix, fix_failure);
    if (std::fflush(stdout) != 0) return fail("standard output", std::strerror(errno));
    return status;
}
