// The test helpers that every platform shares; those that ask the system are in
// test_support_posix.cpp (and its Windows counterpart).
#include "test_support.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "system/system.h"

// Seeking first lets a caller hand over a descriptor it has just written, whose position stands at
// the end. The descriptor must not be used again afterwards.
std::string read_descriptor(int fd) {
    std::string bytes;
    ::lseek(fd, 0, SEEK_SET);
    char block[65536];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<size_t>(n));
    ::close(fd);
    return bytes;
}

// The object owns the descriptor that memory_fd opens: start_input puts it into input, and the
// destructor closes it there.
MemoryInput::MemoryInput(std::string_view bytes) { start_input(input, memory_fd(bytes)); }
MemoryInput::~MemoryInput() { close_handle(input.fd); }

namespace {

// An observer that sees every event and does nothing.
struct Watching {
    // Being active is what sends write_pas_file the line-by-line way; the empty call below adds
    // nothing to the output.
    static constexpr bool active = true;
    void operator()(const ReadEventAt&) const {}
};

// Runs the converter's two passes over two separate inputs holding the same bytes: the first
// gathers the extent and the record count, the second writes the PAS text from them. The cache is
// the caller's, so what it holds carries over from one call to the next.
std::string convert_both_passes(const std::string& pem, float fraction, CoordinateCache& cache,
                                const BlockKernel* kernel, uint64_t* plain_bytes, bool line_by_line) {
    auto first = std::make_unique<MemoryInput>(pem);
    auto second = std::make_unique<MemoryInput>(pem);
    // Set before anything is read, so that both passes use it from their first byte; null leaves
    // each input the kernel it started with.
    if (kernel != nullptr) first->input.kernel = second->input.kernel = kernel;
    Line line;
    // The header has to be read off before the records, here and again for the second input, so
    // that both passes start at the same place.
    read_pem_header(first->input, line);
    Extent extent;
    int64_t count = 0;
    gather_extent(first->input, line, extent, count);
    // As the converter reads the second pass: a regular first reading is not scanned again.
    second->input.known_regular = read_regular(first->input);
    read_pem_header(second->input, line);
    const int fd = memory_fd("");
    auto out = std::make_unique<PasOutput>();
    start_output(*out, fd);
    // The two calls differ only in the observer, so their outputs can be compared byte for byte.
    if (line_by_line) {
        write_pas_file(second->input, *out, cache, count, extent, is_wide(extent), fraction, Watching{});
    } else {
        write_pas_file(second->input, *out, cache, count, extent, is_wide(extent), fraction);
    }
    // Flushed before the descriptor is read back, or bytes still held in out would be missing from
    // the result. A failure is recorded in the running test and the function goes on.
    EXPECT_TRUE(flush_output(*out));
    if (plain_bytes != nullptr) *plain_bytes = second->input.plain_bytes;
    return read_descriptor(fd);
}

}  // namespace

std::string convert_in_memory(const std::string& pem, float fraction, CoordinateCache& cache,
                              const BlockKernel* kernel, uint64_t* plain_bytes) {
    return convert_both_passes(pem, fraction, cache, kernel, plain_bytes, false);
}

std::string convert_line_by_line(const std::string& pem, float fraction) {
    // A new cache for each call, so no earlier conversion can affect this result.
    auto cache = std::make_unique<CoordinateCache>();
    return convert_both_passes(pem, fraction, *cache, nullptr, nullptr, true);
}

ScratchDir::~ScratchDir() {
    // With an error code remove_all reports a failure instead of throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string ScratchDir::path(std::string_view name) const { return root + "/" + std::string(name); }

namespace {

// path, held in UTF-8 as every path here is, as the system names it (wide on Windows).
std::filesystem::path system_path(const std::string& path) { return std::u8string(path.begin(), path.end()); }

}  // namespace

// A file that can't be opened gives an empty string, just as an empty file does; file_exists tells
// the two apart. Binary mode keeps CR LF as it stands on Windows.
std::string read_file(const std::string& path) {
    std::ifstream in(system_path(path), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(system_path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lists the folder's direct entries only, subfolders by name. The iterator promises no order, so
// the names are sorted to compare with a fixed list.
std::vector<std::string> folder_listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string pem_header() { return "@VERSION 10000\nheader 2\nheader 3\nheader 4\nheader 5\n"; }

// The count is field 27 and the coordinates follow from field 28. It is written as given and not
// checked against coordinates, so a record may state a count that its points don't match.
std::string poly_line(int x1, int y1, int x2, int y2, int point_count, const std::vector<int>& coordinates) {
    std::string line = "@POLY 0 0 0 0 0 0 0 0 0 ";
    for (int v : {x1, y1, x2, y2}) line.append(std::to_string(v)).append(1, ' ');
    for (int i = 14; i <= 26; ++i) line.append("0 ");
    line.append(std::to_string(point_count));
    for (int v : coordinates) line.append(1, ' ').append(std::to_string(v));
    return line;
}

ProgramRun run_quendril(const std::vector<std::string>& args, const std::string& cwd,
                        const std::vector<std::string>& environment) {
    return run_program(QUENDRIL_PATH, args, cwd, environment);
}


std::vector<GuardCase> guard_cases() {
    // One point at 1,1 in the box 0,0 to 9,9: the line ends in "1 1 1", the count and then the
    // point.
    const std::string record = poly_line(0, 0, 9, 9, 1, {1, 1});
    const std::string pem = pem_header() + record + "\n";
    std::string cr_only = pem;
    for (char& c : cr_only) c = c == '\n' ? '\r' : c;
    std::string tabs = pem;
    for (char& c : tabs) c = c == ' ' ? '\t' : c;
    const std::string comments = [] {
        // Stops at 70000 bytes or just above, past the 65536 of 64 KiB, so a record put behind
        // these lines starts beyond that mark.
        std::string lines;
        while (lines.size() < 70000) lines += "a comment line that no reader takes for a record\n";
        return lines;
    }();
    // Its first line is the same as a PEM file's, so the version line alone can't tell the two
    // formats apart.
    const std::string pas_header = "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 1\r\n";
    const std::string pas = pas_header + "@TILELINE 0 1 512 512 512 512\r\n";
    // pas with each CR LF as end.
    const auto pas_ended = [&pas](const std::string& end) {
        std::string text;
        // Text behind the last CR LF would be dropped; pas ends with one, so nothing is lost.
        for (size_t at = 0, next; (next = pas.find("\r\n", at)) != std::string::npos; at = next + 2)
            text += pas.substr(at, next - at) + end;
        return text;
    };
    // The offsets follow from the texts above: "@VERSION 10000" has 14 characters, so substr(14)
    // keeps the line end and substr(15) drops it too. record.substr(1) leaves out the "@" that the
    // case writes itself. In the long PAS line, 17 characters and 81 blanks put the record at
    // offset 98.
    return {
        {"a PEM file", pem, true},
        {"its header only", pem_header(), true},
        {"its first record beyond 64 KiB", pem_header() + comments + record + "\n", true},
        {"a byte-order mark", "\xEF\xBB\xBF" + pem, true},
        {"CR line ends only", cr_only, true},
        {"another version", "@VERSION 20000\n" + pem.substr(15), true},
        {"a blank before the mark", " " + pem, true},
        {"a tab before the mark, no record", "\t" + pem_header(), true},
        {"a tab before a record, no version line", "notes\n\t@POLY 0 0\n", true},
        {"tabs between the fields", tabs, true},
        {"lower case, no version line", "polygons\n@poly 0 0\n", true},
        {"a record keyword split by a CR", "polygons\n@\r" + record.substr(1) + "\n", true},
        {"a PAS header over PEM records", pas + record + "\n", true},
        {"a PAS header over a record keyword split by a CR", pas + "@\r" + record.substr(1) + "\r\n", true},
        {"a record where the reader cuts a long PAS record line",
         pas_header + "@TILELINE 0 1 5 5" + std::string(81, ' ') + record + "\r\n", true},
        {"header lines 2 to 4 of a PAS file, records beyond 64 KiB", pas_header + "header 5\n" + comments + record + "\n",
         true},
        {"a PAS file", pas, false},
        {"a PAS file with LF line ends", "@VERSION 10000\n\n@SYSENV 0\n@TILE 0\n", false},
        {"a PAS file behind a byte-order mark", "\xEF\xBB\xBF" + pas, false},
        {"a PAS file with CR line ends only", pas_ended("\r"), false},
        {"a PAS file with CR CR LF line ends", pas_ended("\r\r\n"), false},
        {"a PAS file with a blank at the end of line 1", "@VERSION 10000 " + pas.substr(14), false},
        {"a PAS file cut after its second line", "@VERSION 10000\r\n\r\n", false},
        {"a PAS file cut within its fourth line", "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TI", false},
        {"a text file", "notes\n", false},
        {"an empty file", "", false},
    };
}

std::vector<ProgramRun> run_under_memory_limits(const std::string& program, const std::vector<std::string>& args,
                                                const std::string& cwd, int low, int high, int step) {
    // exec puts the program in the shell's place, so the status and signal of the run are the
    // program's own. Double quotes keep blanks together, but the shell still interprets quotes,
    // dollar signs, backquotes and backslashes, so the arguments must be free of them.
    std::string command = "exec \"" + program + "\"";
    for (const std::string& a : args) command += " \"" + a + "\"";
    std::vector<ProgramRun> runs;
    // step must be above zero. high is run only if a step lands on it: 1000 to 2000 by 400 gives
    // 1000, 1400 and 1800.
    for (int limit = low; limit <= high; limit += step) {
        // Each limit is set in a shell of its own, so the test process keeps its address space and
        // no run inherits an earlier limit.
        runs.push_back(run_program("bash", {"-c", "ulimit -v " + std::to_string(limit) + "; " + command}, cwd));
    }
    return runs;
}
