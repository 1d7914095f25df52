// The test helpers that ask a POSIX system: memory files, scratch folders and runs
// of the built programs through fork and exec.
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "system/system.h"
#include "test_support.h"

namespace {

constexpr uid_t NOBODY = 65534;

}  // namespace

int memory_fd(std::string_view bytes) {
    const int fd = ::memfd_create("pem", 0);
    if (fd < 0) throw std::runtime_error("memfd_create");
    // Writing leaves the position at the end, hence the seek to the start that follows; without it
    // a reader would find nothing.
    if (!write_all(fd, bytes.data(), bytes.size())) throw std::runtime_error("write");
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

ScratchDir::ScratchDir() {
    // mkdtemp overwrites the six X in place with the name it chose, so the string must be writable
    // and becomes root afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quendril-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root = pattern;
}

bool file_exists(const std::string& path) {
    struct stat status {};
    // lstat looks at the name itself, so a symbolic link counts as existing even when its target
    // is gone.
    return ::lstat(path.c_str(), &status) == 0;
}

namespace {

// The end arrives only when every copy of the pipe's write end is closed, the caller's own
// included.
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

bool can_run_as_nobody() { return ::geteuid() == 0; }

void give_to_nobody(const std::string& path) {
    // On a symbolic link this changes the link, not the file it points to.
    if (::lchown(path.c_str(), NOBODY, NOBODY) != 0) throw std::runtime_error("lchown " + path);
}

ProgramRun run_program(const std::string& program_path, const std::vector<std::string>& args, const std::string& cwd,
                       const std::vector<std::string>& environment, bool as_nobody) {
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
        const gid_t groups[] = {NOBODY, NOBODYS_OTHER_GROUP};
        // The order matters: setting the groups and the gid needs root's rights, which setuid
        // gives up. The child's exit statuses 125, 126 and 127 stand for a failed change of user,
        // folder or exec.
        if (as_nobody && (::setgroups(2, groups) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)) ::_exit(125);
        // Entered after the change of user, so a run as nobody needs a cwd that uid 65534 may
        // enter.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        // putenv keeps the pointer rather than a copy; environment outlives it up to the exec.
        // Only the child's variables change.
        for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv;
        std::string program = program_path;
        argv.push_back(program.data());
        // argv wants writable strings, and copies must not change once its pointers are taken.
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(err_pipe[1]);
    ::close(out_pipe[1]);
    // The parent's write ends are closed by now; otherwise drain would wait forever for the end.
    ProgramRun result;
    // The program writes little; its console text fits in the pipe before stdout is read.
    result.console = drain(err_pipe[0]);
    result.out = drain(out_pipe[0]);
    ::close(err_pipe[0]);
    ::close(out_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit with 3 gives status 3 and signal 0; a death by SIGKILL gives status -1 and signal 9.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

ProgramRun run_on_a_terminal(const std::string& program_path, const std::vector<std::string>& args,
                             const std::string& cwd) {
    ProgramRun result;
    int master = -1;
    int slave = -1;
    termios raw{};
    cfmakeraw(&raw);  // no translation of line ends: the bytes arrive as sent
    if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
        // Reported as a result with status -1, not thrown as in run_program.
        result.console = "openpty failed";
        return result;
    }
    std::string program = program_path;
    std::vector<std::string> copies = args;
    std::vector<char*> argv{program.data()};
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::close(master);
        // execv doesn't search PATH, and a relative program path is resolved from cwd, since the
        // chdir comes first.
        if (::chdir(cwd.c_str()) == 0) ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(slave);
    char block[4096];
    // On Linux the read fails with EIO once the last slave descriptor is closed, so an error is
    // the usual end here. The parent closes its own slave first for that reason.
    for (ssize_t n; (n = ::read(master, block, sizeof block)) > 0;) result.console.append(block, static_cast<size_t>(n));
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}
