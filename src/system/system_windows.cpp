// The system layer on Windows (mingw-w64). Handles are the C runtime's descriptors
// over the system's file handles (_open_osfhandle), so that the engine reads and
// writes through the same int handles as on POSIX. The output file's part is in
// output_file_windows.cpp.
#include <windows.h>  // before the other system headers, which build on it

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "system/ending_signals.h"
#include "system/file_primitives.h"
#include "system/status_windows.h"
#include "system/system.h"

namespace {

// The file that a console control event removes, guarded by one lock, which the
// event's own thread takes too.
CRITICAL_SECTION cleanup_lock;
bool cleanup_ready = false;
bool handler_installed = false;
bool finishing = false;  // the run is done: an event ends nothing any more
bool pending_set = false;
wchar_t pending[WIDE_PATH_ROOM];

const char* failed_allocation_program = "";
int failed_allocation_status = 1;

void prepare_cleanup() {
    if (cleanup_ready) return;
    InitializeCriticalSection(&cleanup_lock);
    cleanup_ready = true;
}

// Ctrl-C, Ctrl-Break and closing the console: the temporary file is removed, then
// the process ends as the system's own handler would have ended it.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT &&
        event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) {
        return FALSE;
    }
    EnterCriticalSection(&cleanup_lock);
    if (finishing) {
        LeaveCriticalSection(&cleanup_lock);
        return TRUE;  // nothing left to stop: the run ends normally
    }
    if (pending_set) DeleteFileW(pending);
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

void tell_failed_allocation() {
    if (cleanup_ready) {
        EnterCriticalSection(&cleanup_lock);
        if (pending_set) DeleteFileW(pending);
    }
    std::fprintf(stderr, "%s: %s\n", failed_allocation_program, std::strerror(ENOMEM));
    std::_Exit(failed_allocation_status);
}

// The wide command line's arguments as UTF-8, made once and kept for the run.
char** utf8_arguments(int& count) {
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return nullptr;
    char** arguments = static_cast<char**>(std::calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
    if (arguments == nullptr) return nullptr;
    for (int i = 0; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        arguments[i] = static_cast<char*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
        if (arguments[i] == nullptr) return nullptr;
        arguments[i][0] = '\0';
        if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arguments[i], size, nullptr, nullptr);
    }
    LocalFree(wide);
    return arguments;
}

HANDLE system_handle(int handle) { return reinterpret_cast<HANDLE>(_get_osfhandle(handle)); }

}  // namespace

void program_arguments(int& argc, char**& argv) {
    _setmode(STANDARD_INPUT, _O_BINARY);
    _setmode(STANDARD_OUTPUT, _O_BINARY);
    _setmode(STANDARD_ERROR, _O_BINARY);
    _fmode = _O_BINARY;  // files the C runtime opens, too
    int count = 0;
    if (char** arguments = utf8_arguments(count)) {
        argc = count;
        argv = arguments;
    }
}

int64_t read_block(int handle, void* into, size_t size) {
    const unsigned count = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    return _read(handle, into, count);
}

bool write_all(int handle, const void* bytes, size_t size) {
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const unsigned count = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
        const int n = _write(handle, at, count);
        if (n > 0) {
            at += n;
            size -= static_cast<size_t>(n);
        } else {
            if (n == 0) errno = EIO;
            return false;
        }
    }
    return true;
}

bool write_console_text(int handle, const char* text, size_t size) {
    DWORD mode = 0;
    const HANDLE console = system_handle(handle);
    if (size == 0 || size > 65536 || !GetConsoleMode(console, &mode)) return write_all(handle, text, size);
    static wchar_t wide[65536];
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), wide, 65536);
    DWORD written = 0;
    if (n <= 0 || !WriteConsoleW(console, wide, static_cast<DWORD>(n), &written, nullptr)) {
        return write_all(handle, text, size);
    }
    return true;
}

bool close_handle(int handle) { return _close(handle) == 0; }

bool make_pipe(int (&handles)[2]) { return _pipe(handles, 64 * 1024, _O_BINARY | _O_NOINHERIT) == 0; }

bool is_terminal(int handle) {
    DWORD mode = 0;
    return GetConsoleMode(system_handle(handle), &mode) != 0;
}

int processor_count() {
    const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return count > 0 ? static_cast<int>(count) : 1;
}

// A console event runs in a thread of its own, never in the drawing threads.
void block_ending_signals() {}
void unblock_ending_signals() {}

void hold_ending_signals() {
    prepare_cleanup();
    EnterCriticalSection(&cleanup_lock);
}

void release_ending_signals() { LeaveCriticalSection(&cleanup_lock); }

void remove_on_ending_signal(int, const char* path) {
    pending_set = path != nullptr && to_wide(path, pending, WIDE_PATH_ROOM);
    if (pending_set && !handler_installed) handler_installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

void finish_without_signals() {
    prepare_cleanup();
    EnterCriticalSection(&cleanup_lock);
    finishing = true;
    LeaveCriticalSection(&cleanup_lock);
    if (!handler_installed) handler_installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

namespace {

// Opens path for reading as a descriptor; -1, errno set, when it cannot be.
int open_for_reading(const char* path, HANDLE& handle) {
    static wchar_t wide[WIDE_PATH_ROOM];
    if (!to_wide(path, wide, WIDE_PATH_ROOM)) return -1;
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return NOT_REGULAR;
    }
    handle = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno_from_last_error();
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

}  // namespace

int open_input_file(const char* name, FileIdentity& identity) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    const int fd = open_for_reading(name, handle);
    if (fd < 0) return fd;
    if (!identity_of_handle(handle, identity)) {
        const int error = errno;
        _close(fd);
        errno = error;
        return -1;
    }
    if (!identity.regular) {
        _close(fd);
        errno = 0;
        return NOT_REGULAR;
    }
    return fd;
}

bool identity_of(int handle, FileIdentity& identity) {
    const HANDLE system = system_handle(handle);
    if (system == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    return identity_of_handle(system, identity);
}

int64_t read_file_start(const char* path, void* into, size_t size) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    const int fd = open_for_reading(path, handle);
    if (fd < 0) return -1;
    auto* at = static_cast<char*>(into);
    size_t got = 0;
    while (got < size) {
        const int64_t n = read_block(fd, at + got, size - got);
        if (n < 0) {
            const int error = errno;
            _close(fd);
            errno = error;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    _close(fd);
    return static_cast<int64_t>(got);
}

void end_on_failed_allocation(const char* program, int status) {
    failed_allocation_program = program;
    failed_allocation_status = status;
    std::set_new_handler(tell_failed_allocation);
}
