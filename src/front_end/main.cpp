// quendril infile.pem outfile.pas percent
//
// Converts one PEM polygon file into a PAS Programmed-Fill file in two passes: the
// first measures the records' boxes, the second places every point in the fill
// square and writes it at once. Exit status: 0 after "Done." or the usage screen
// asked for (--help, -h, --version, -V), 1 after any message, 2 after the usage
// screen for a wrong argument count.
#include "front_end/console.h"
#include "front_end/fill_fraction.h"
#include "front_end/run.h"
#include "system/system.h"

namespace {

// What a conversion works in.
struct RunBuffers {
    PemInput input;
    PasOutput output;
    CoordinateCache cache;
};

}  // namespace

int main(int argc, char** argv) {
    program_arguments(argc, argv);
    if (argc != 4) {
        // The usage screen carries the version: asked for, it is an answer, not an error.
        print_usage();
        return asks_for_usage(argc, argv) ? 0 : 2;
    }
    const float fill_fraction = read_fill_fraction(argv[3]);
    // Default-initialised, not value-initialised: the two 64 KiB blocks are written
    // before they are read, and zeroing them would be most of a small file's run.
    // Made in one piece and kept until the process ends, which gives the memory back:
    // freeing it first would cost a small run more than its last record does.
    static RunBuffers* const buffers = new RunBuffers;
    const RunResult result =
        convert_file(argv[1], argv[2], fill_fraction, buffers->input, buffers->output, buffers->cache);
    write_console(outcome_message(result.outcome));
    return result.outcome == RunOutcome::done ? 0 : 1;
}
