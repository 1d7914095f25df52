// quendril infile.pem outfile.pas percent
//
// Converts one PEM polygon file into a PAS Programmed-Fill file in two passes: the
// first measures the records' boxes, the second places every point in the fill
// square and writes it at once. Exit status: 0 after "Done.", 1 after any message,
// 2 after the usage screen.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "convert/fill_placement.h"
#include "convert/pas_writer.h"
#include "convert/pem_reader.h"
#include "front_end/console.h"
#include "front_end/fill_fraction.h"

namespace {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_MESSAGE = 1;
constexpr int EXIT_USAGE = 2;

// Opens name for reading; -1 unless it is a regular file, since only a regular file
// reads the same twice. Does not wait on a FIFO without a writer.
int open_input(const char* name) {
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Opens name for writing, created or emptied; -1 if that fails or if it is the same
// file as the open input, which is then left as it was.
int open_output(const char* name, int input_fd) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat output_status {};
    struct stat input_status {};
    const bool known = ::fstat(fd, &output_status) == 0 && ::fstat(input_fd, &input_status) == 0;
    const bool same = known && output_status.st_dev == input_status.st_dev && output_status.st_ino == input_status.st_ino;
    if (!known || same || (S_ISREG(output_status.st_mode) && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int fail(const char* message, int fd) {
    if (fd >= 0) ::close(fd);
    write_console(message);
    return EXIT_MESSAGE;
}

// The whole run after the argument rule; the stream buffers are the caller's.
int convert(const char* infile, const char* outfile, float fill_fraction, PemInput& input, PasOutput& output) {
    Line line;
    int in = open_input(infile);
    if (in < 0) return fail(UNABLE_TO_OPEN, -1);
    start_input(input, in);
    if (!read_pem_header(input, line)) return fail(input.read_failed ? UNABLE_TO_READ : WRONG_VERSION, in);

    Extent extent;
    int64_t polygon_count = 0;
    gather_extent(input, line, extent, polygon_count);
    const bool wide = is_wide(extent);
    if (input.read_failed) return fail(UNABLE_TO_READ, in);
    ::close(in);

    in = open_input(infile);
    if (in < 0) return fail(UNABLE_TO_OPEN, -1);
    start_input(input, in);
    read_pem_header(input, line);
    if (input.read_failed) return fail(UNABLE_TO_READ, in);

    const int out = open_output(outfile, in);
    if (out < 0) return fail(UNABLE_TO_OPEN, in);
    start_output(output, out);
    write_pas_file(input, output, polygon_count, extent, wide, fill_fraction);
    ::close(in);
    const bool written = flush_output(output);
    const bool closed = ::close(out) == 0;
    if (input.read_failed) return fail(UNABLE_TO_READ, -1);
    if (!written || !closed) return fail(UNABLE_TO_WRITE, -1);
    write_console(DONE);
    return EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        print_usage();
        return EXIT_USAGE;
    }
    const float fill_fraction = read_fill_fraction(argv[3]);
    auto input = std::make_unique<PemInput>();
    auto output = std::make_unique<PasOutput>();
    return convert(argv[1], argv[2], fill_fraction, *input, *output);
}
