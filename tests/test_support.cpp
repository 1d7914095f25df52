#include "test_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

int memory_fd(std::string_view bytes) {
    const int fd = ::memfd_create("pem", 0);
    if (fd < 0) throw std::runtime_error("memfd_create");
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("write");
        done += static_cast<size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

MemoryInput::MemoryInput(std::string_view bytes) { start_input(input, memory_fd(bytes)); }
MemoryInput::~MemoryInput() { ::close(input.fd); }

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quendril-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string ScratchDir::path(std::string_view name) const { return root + "/" + std::string(name); }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> folder_listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string pem_header() { return "@VERSION 10000\nheader 2\nheader 3\nheader 4\nheader 5\n"; }

std::string poly_line(int x1, int y1, int x2, int y2, int point_count, const std::vector<int>& coordinates) {
    std::string line = "@POLY 0 0 0 0 0 0 0 0 0 ";
    for (int v : {x1, y1, x2, y2}) line.append(std::to_string(v)).append(1, ' ');
    for (int i = 14; i <= 26; ++i) line.append("0 ");
    line.append(std::to_string(point_count));
    for (int v : coordinates) line.append(1, ' ').append(std::to_string(v));
    return line;
}

namespace {

std::string drain(int fd) {
    std::string bytes;
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n <= 0) break;
        bytes.append(block, static_cast<size_t>(n));
    }
    return bytes;
}

}  // namespace

ProgramRun run_quendril(const std::vector<std::string>& args, const std::string& cwd,
                        const std::vector<std::string>& environment) {
    return run_program(QUENDRIL_PATH, args, cwd, environment);
}

ProgramRun run_program(const std::string& program_path, const std::vector<std::string>& args, const std::string& cwd,
                       const std::vector<std::string>& environment) {
    int err_pipe[2];
    int out_pipe[2];
    if (::pipe(err_pipe) != 0 || ::pipe(out_pipe) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err_pipe[1], STDERR_FILENO);
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::close(err_pipe[0]);
        ::close(out_pipe[0]);
        ::close(STDIN_FILENO);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv;
        std::string program = program_path;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(err_pipe[1]);
    ::close(out_pipe[1]);
    ProgramRun result;
    // The program writes little; its console text fits in the pipe before stdout is read.
    result.console = drain(err_pipe[0]);
    result.out = drain(out_pipe[0]);
    ::close(err_pipe[0]);
    ::close(out_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}
