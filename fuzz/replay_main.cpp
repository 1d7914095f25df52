// Replays kept inputs through a fuzz target's entry point, built with the ordinary
// compiler in place of libFuzzer, so that the test build runs every input of the
// committed corpus: `replay_TARGET [--part=K/N] FOLDER_OR_FILE...`, each folder's
// files in name order; with --part only the K-th of every N of them (K from 1), so
// that a large corpus replays in parts side by side. Each input is handed over in a buffer of exactly its size, as libFuzzer
// hands it, so that a read beyond it is caught under AddressSanitizer.
//
// A finding ends the run: the targets abort, a sanitizer ends the process. Before it
// ends, the name of the input that failed is written to standard error. Exit status
// 0 when every input ran, 1 when a folder or file cannot be read or holds no input.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The sanitizers' hook, run just before they end the process; absent (null) in a
// build without them.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

// The name of the input being run, for the message of a failure; a fixed buffer, as
// a signal handler may only write it.
char current[4096];

void tell_current() {
    constexpr char lead[] = "replay: the input that failed: ";
    if (write(2, lead, sizeof lead - 1) < 0 || write(2, current, std::strlen(current)) < 0 || write(2, "\n", 1) < 0) {
        return;  // nothing more can be said
    }
}

void on_fatal_signal(int number) {
    tell_current();
    signal(number, SIG_DFL);
    raise(number);
}

// Under a sanitizer its own handlers report a fault and its hook names the input;
// without one, the fatal signals do.
void watch_failures() {
    if (__sanitizer_set_death_callback != nullptr) {
        __sanitizer_set_death_callback(tell_current);
        signal(SIGABRT, on_fatal_signal);  // the targets' own checks, which no sanitizer catches
        return;
    }
    for (int number : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(number, on_fatal_signal);
}

// The inputs named by argument: a folder's regular files sorted by name, or the file.
bool gather(const char* argument, std::vector<std::filesystem::path>& inputs) {
    std::error_code error;
    const std::filesystem::path path(argument);
    if (!std::filesystem::is_directory(path, error)) {
        inputs.push_back(path);
        return true;
    }
    std::vector<std::filesystem::path> found;
    for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) found.push_back(it->path());
    }
    if (error) {
        std::fprintf(stderr, "replay: %s: %s\n", argument, error.message().c_str());
        return false;
    }
    if (found.empty()) {
        std::fprintf(stderr, "replay: %s holds no input\n", argument);
        return false;
    }
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return true;
}

// Runs the input in the file at path; false when it cannot be read.
bool replay(const std::filesystem::path& path) {
    std::snprintf(current, sizeof current, "%s", path.string().c_str());
    std::ifstream file(path, std::ios::binary);
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (!file || error) {
        std::fprintf(stderr, "replay: %s: cannot be read\n", current);
        return false;
    }
    const std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    if (!file.read(reinterpret_cast<char*>(bytes.get()), static_cast<std::streamsize>(size))) {
        std::fprintf(stderr, "replay: %s: cannot be read\n", current);
        return false;
    }
    LLVMFuzzerTestOneInput(bytes.get(), size);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    unsigned part = 1;
    unsigned parts = 1;
    bool usable = true;
    if (argc > 1 && std::strncmp(argv[1], "--part=", 7) == 0) {
        usable = std::sscanf(argv[1] + 7, "%u/%u", &part, &parts) == 2 && part >= 1 && part <= parts;
        first = 2;
    }
    if (!usable || argc <= first) {
        std::fprintf(stderr, "usage: %s [--part=K/N] corpus-folder-or-input...\n", argv[0]);
        return 1;
    }
    std::vector<std::filesystem::path> inputs;
    for (int i = first; i < argc; ++i) {
        if (!gather(argv[i], inputs)) return 1;
    }
    watch_failures();
    size_t replayed = 0;
    for (size_t i = part - 1; i < inputs.size(); i += parts, ++replayed) {
        if (!replay(inputs[i])) return 1;
    }
    std::printf("%zu of %zu inputs replayed\n", replayed, inputs.size());
    return 0;
}
