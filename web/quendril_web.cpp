#include "quendril_web.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "front_end/fill_fraction.h"
#include "front_end/run.h"
#include "mend.h"
#include "pem_check.h"
#include "system/stable_file.h"
#include "system/system.h"

namespace {

// The buffers of one conversion and one check, kept for the module's lifetime as
// quendril and quendril-check keep theirs for a run.
PemInput convert_input;
PasOutput convert_output;
CoordinateCache convert_cache;
CheckBuffers check_buffers;

// What quendril-check wrote, from open_memstream.
char* check_text = nullptr;
size_t check_size = 0;
int check_status = 0;
int check_pas_file = 0;
double check_warnings = 0;

// quendril-check's complaint about a file it cannot read, as its main writes it.
int check_fails(FILE* out, const char* name, const char* reason) {
    std::fprintf(out, "quendril-check: %s: %s\n", name, reason);
    return 2;
}

// quendril-check's main from the file on: four openings of one unchanged file,
// the check, the summary.
int run_check(FILE* out, const char* name, const char* percent) {
    CheckFiles files;
    if (const char* reason = open_check_files(name, files)) return check_fails(out, name, reason);
    auto kept = std::make_unique<Report>();  // a Report is large: never one on the stack
    Report& report = *kept;
    report.out = out;
    report.file = name;
    if (const char* reason = check_opened_files(files, percent, report, check_buffers))
        return check_fails(out, name, reason);
    check_pas_file = report.counts[static_cast<int>(Finding::pas_file)] > 0 ? 1 : 0;
    check_warnings = static_cast<double>(report.warnings);
    return report.warnings > 0 ? 1 : 0;
}

char line_text[4096];

// What qw_mend mended, one line per kind.
char* mend_text = nullptr;
size_t mend_size = 0;

// quendril-check --fix as the page runs it: the check told to no one, then, only
// where it told something that may be mended, the whole file read and mended, and
// written to outfile when something was. False when nothing was mended.
bool mend_into(FILE* list, const char* infile, const char* outfile) {
    auto kept = std::make_unique<Report>();  // a Report is large: never one on the stack
    Report& report = *kept;
    report.silent = true;
    report.file = infile;
    CheckFiles files;
    if (open_check_files(infile, files) != nullptr) return false;
    CheckSummary summary;
    const bool read = check_pem(files, nullptr, report, check_buffers, summary);
    close_check_files(files);
    if (!read || report.anchor_count == 0) return false;
    StableInput input;
    input.name = infile;
    std::vector<unsigned char> bytes;
    ContentHash hash;
    const char* reason = nullptr;
    Mended mended;
    if (!read_whole_file(input, bytes, hash, reason) ||
        !mend_pem(bytes.data(), bytes.size(), report, check_buffers, mended) || mended.rounds == 0) {
        return false;
    }
    FILE* out = std::fopen(outfile, "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(mended.bytes.data(), 1, mended.bytes.size(), out) == mended.bytes.size();
    if (std::fclose(out) != 0 || !written) return false;
    for (int k = 0; k < static_cast<int>(Finding::KINDS); ++k) {
        if (mended.mended[k] == 0) continue;
        const auto kind = static_cast<Finding>(k);
        std::fprintf(list, "%s (%lld): %s\n", finding_name(kind), static_cast<long long>(mended.mended[k]),
                     mend_description(kind));
    }
    return true;
}

}  // namespace

extern "C" {

const char* qw_convert(const char* infile, const char* outfile, const char* percent) {
    const float fill_fraction = read_fill_fraction(percent);
    const RunResult result = convert_file(infile, outfile, fill_fraction, convert_input, convert_output, convert_cache);
    return outcome_message(result.outcome);
}

const char* qw_check(const char* infile, const char* percent) {
    std::free(check_text);
    check_text = nullptr;
    check_size = 0;
    check_pas_file = 0;
    check_warnings = 0;
    FILE* out = open_memstream(&check_text, &check_size);
    if (out == nullptr) {
        check_status = 2;
        return "quendril-check: out of memory\n";
    }
    check_status = run_check(out, infile, percent);
    std::fclose(out);
    return check_text != nullptr ? check_text : "";
}

int qw_check_status() { return check_status; }

const char* qw_mend(const char* infile, const char* outfile) {
    std::free(mend_text);
    mend_text = nullptr;
    mend_size = 0;
    FILE* list = open_memstream(&mend_text, &mend_size);
    if (list == nullptr) return "";
    if (!mend_into(list, infile, outfile)) {
        std::fclose(list);
        return "";
    }
    std::fclose(list);
    return mend_text != nullptr ? mend_text : "";
}
int qw_check_pas_file() { return check_pas_file; }
double qw_check_warnings() { return check_warnings; }

const char* qw_file_line(const char* file, double number) {
    line_text[0] = '\0';
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0 || number < 1) {
        if (fd >= 0) ::close(fd);
        return line_text;
    }
    static unsigned char block[64 * 1024];
    double line = 1;
    size_t used = 0;
    bool found = false;
    for (int64_t got; !found && (got = read_block(fd, block, sizeof block)) > 0;) {
        for (int64_t i = 0; i < got; ++i) {
            const auto c = static_cast<char>(block[i]);
            if (line == number) {
                if (c == '\n') {
                    found = true;
                    break;
                }
                if (used + 1 < sizeof line_text) line_text[used++] = c;
            } else if (c == '\n') {
                ++line;
            }
        }
    }
    ::close(fd);
    line_text[used] = '\0';
    return line_text;
}

}  // extern "C"
