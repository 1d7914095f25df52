// Helpers shared by the tests: inputs made in memory, a scratch folder, the PEM
// record lines the tests build, and runs of the built program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/pas_writer.h"
#include "convert/pem_reader.h"

// The tests' one source of random numbers: a fixed-seed generator (PCG's LCG step,
// the high bits taken), the same sequence on every platform and every run.
struct TestRandom {
    explicit TestRandom(uint64_t seed) : state(seed) {}
    uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 32);
    }
    // A whole number from 0 to n - 1.
    uint32_t below(uint32_t n) { return next() % n; }
    uint64_t state;
};

// A readable descriptor holding bytes, positioned at their start.
int memory_fd(std::string_view bytes);

// Everything the descriptor fd holds, read from its start; fd is closed.
std::string read_descriptor(int fd);

// input reading bytes from their start; the descriptor is closed with the object.
struct MemoryInput {
    explicit MemoryInput(std::string_view bytes);
    ~MemoryInput();
    MemoryInput(const MemoryInput&) = delete;
    MemoryInput& operator=(const MemoryInput&) = delete;
    PemInput input;
};

// The PAS file that both passes make of pem in memory, at fraction, with cache;
// kernel (when given) reads both passes. plain_bytes, when given, is set to the
// bytes that the second pass took the fast way.
std::string convert_in_memory(const std::string& pem, float fraction, CoordinateCache& cache,
                              const BlockKernel* kernel = nullptr, uint64_t* plain_bytes = nullptr);

// The same, the second pass the line-by-line way: every line read into the Line and
// every point mapped anew, as a pass watched by an observer reads them.
std::string convert_line_by_line(const std::string& pem, float fraction);

// A fresh folder, removed with everything in it at the end of the scope.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path(std::string_view name) const;
    std::string root;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
bool file_exists(const std::string& path);

// The names in folder, sorted.
std::vector<std::string> folder_listing(const std::string& folder);

// The five header lines of a version 1.0 file, LF line ends.
std::string pem_header();

// "@POLY " with fields 1 to 9 and 14 to 26 zero, the box, the count and the points;
// no line end.
std::string poly_line(int x1, int y1, int x2, int y2, int point_count, const std::vector<int>& coordinates);

// Existing files that a program might be told to write over, and whether the PEM
// guard keeps each (every PEM file, however written) or lets it be replaced.
struct GuardCase {
    const char* name;
    std::string bytes;
    bool kept;
};
std::vector<GuardCase> guard_cases();

struct ProgramRun {
    int status = -1;      // exit status, or -1 when not exited normally
    int signal = 0;       // the signal that ended it, if one did
    std::string console;  // everything written to standard error
    std::string out;      // everything written to standard output
};

// Runs program with args in folder cwd, standard input closed, with the
// "NAME=value" entries of environment added to the test's own; as_nobody runs it as
// uid and gid 65534, with NOBODYS_OTHER_GROUP as a second group (only a test running
// as root can: see can_run_as_nobody).
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                       const std::vector<std::string>& environment = {}, bool as_nobody = false);

// Runs program with args in folder cwd with its standard output and standard error
// on one terminal, set raw so that the bytes arrive as sent; console holds what
// arrived there. POSIX only (a pseudo-terminal).
ProgramRun run_on_a_terminal(const std::string& program, const std::vector<std::string>& args,
                             const std::string& cwd);

// True when the test may run programs as uid 65534: it runs as root. No account is
// needed or made.
bool can_run_as_nobody();

// A group that the runs as uid 65534 belong to besides their own, as a user's
// project group.
inline constexpr unsigned NOBODYS_OTHER_GROUP = 65533;

// Gives path to uid and gid 65534.
void give_to_nobody(const std::string& path);

// The same with the built quendril.
ProgramRun run_quendril(const std::vector<std::string>& args, const std::string& cwd,
                        const std::vector<std::string>& environment = {});

// Runs program with args in cwd under address-space limits from low to high (in KiB,
// by step), as `ulimit -v` sets them, and gives the runs. With a low limit the program
// may not even load (status 127); the caller looks at the others.
std::vector<ProgramRun> run_under_memory_limits(const std::string& program, const std::vector<std::string>& args,
                                                const std::string& cwd, int low, int high, int step);

// True when the tests are built with AddressSanitizer, which needs more address
// space than any such limit leaves.
constexpr bool SANITIZED =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif
