// The output file's rules on Windows; the rest of the system layer is in
// system_windows.cpp. A replaced file is written to a temporary file in its folder,
// flushed with FlushFileBuffers and put in place by ReplaceFileW, which keeps the
// earlier file's attributes; a new file is moved into place with MoveFileExW's
// write-through. A read-only file is refused. Devices (NUL, CON and the like) are
// written directly.
#include <windows.h>  // before the other system headers, which build on it

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "system/file_rules.h"
#include "system/output_file.h"
#include "system/status_windows.h"

namespace {

constexpr uint32_t READ_ONLY = 1;  // output.mode: the file carries FILE_ATTRIBUTE_READONLY

wchar_t wide_target[WIDE_PATH_ROOM];
wchar_t wide_temporary[WIDE_PATH_ROOM];

// The length of path's folder part, its last separator included (0: the current folder).
size_t folder_length(const char* path) {
    size_t length = 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '/' || path[i] == '\\' || (i == 1 && path[i] == ':')) length = i + 1;
    }
    return length;
}

// The final path of an open file, links followed, as UTF-8 in to. The "\\?\" that
// the system puts before a drive letter is dropped.
bool final_path(HANDLE handle, char* to) {
    static wchar_t wide[WIDE_PATH_ROOM];
    const DWORD n = GetFinalPathNameByHandleW(handle, wide, WIDE_PATH_ROOM, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= WIDE_PATH_ROOM) return false;
    const wchar_t* from = wide;
    if (std::wcsncmp(from, L"\\\\?\\", 4) == 0 && from[4] != L'\0' && from[5] == L':') from += 4;
    return WideCharToMultiByte(CP_UTF8, 0, from, -1, to, static_cast<int>(PATH_ROOM), nullptr, nullptr) > 0;
}

// The full, Windows-form path of a UTF-8 path, as ReplaceFileW needs it.
bool full_wide_path(const char* path, wchar_t* into) {
    static wchar_t wide[WIDE_PATH_ROOM];
    if (!to_wide(path, wide, WIDE_PATH_ROOM)) return false;
    const DWORD n = GetFullPathNameW(wide, WIDE_PATH_ROOM, into, nullptr);
    if (n == 0 || n >= WIDE_PATH_ROOM) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

uint64_t entropy() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 20);
}

int descriptor_of(HANDLE handle) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

bool open_temporary(OutputFile& output) {
    char* suffix = temporary_beside(output.target, folder_length(output.target), output.temporary);
    if (suffix == nullptr) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_temporary(suffix, entropy());
        if (!full_wide_path(output.temporary, wide_temporary)) break;
        hold_ending_signals();
        const HANDLE handle = CreateFileW(wide_temporary, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) remove_on_ending_signal(output.temporary);
        const int error = handle == INVALID_HANDLE_VALUE ? errno_from_last_error() : 0;
        release_ending_signals();
        if (handle == INVALID_HANDLE_VALUE) {
            if (error == EEXIST) continue;
            output.temporary[0] = '\0';
            errno = error;
            return false;
        }
        output.handle = descriptor_of(handle);
        if (output.handle < 0) {
            const int lost = errno;
            abandon_output(output);
            errno = lost;
            return false;
        }
        return true;
    }
    output.temporary[0] = '\0';
    return false;
}

bool open_direct(OutputFile& output) {
    if (!to_wide(output.target, wide_target, WIDE_PATH_ROOM)) return false;
    const HANDLE handle = CreateFileW(wide_target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      output.exists ? OPEN_EXISTING : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno_from_last_error();
        return false;
    }
    output.created = !output.exists;
    if (GetFileType(handle) == FILE_TYPE_DISK && !SetEndOfFile(handle)) {
        errno_from_last_error();
        CloseHandle(handle);
        return false;
    }
    output.handle = descriptor_of(handle);
    return output.handle >= 0;
}

// The last step of a temporary file: in place of the earlier file, or as a new one.
bool put_in_place(const OutputFile& output) {
    if (!full_wide_path(output.target, wide_target) || !full_wide_path(output.temporary, wide_temporary)) return false;
    const bool moved = output.exists ? ReplaceFileW(wide_target, wide_temporary, nullptr,
                                                    REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                                     : MoveFileExW(wide_temporary, wide_target, MOVEFILE_WRITE_THROUGH) != 0;
    if (!moved) errno_from_last_error();
    return moved;
}

void remove_temporary(OutputFile& output) {
    hold_ending_signals();
    if (to_wide(output.temporary, wide_temporary, WIDE_PATH_ROOM)) DeleteFileW(wide_temporary);
    remove_on_ending_signal(nullptr);
    release_ending_signals();
    output.temporary[0] = '\0';
}

}  // namespace

bool find_output(OutputFile& output, const char* name) {
    if (!copy_path(output.target, name) || !to_wide(name, wide_target, WIDE_PATH_ROOM)) return false;
    const DWORD attributes = GetFileAttributesW(wide_target);
    const HANDLE handle = CreateFileW(wide_target, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const int error = errno_from_last_error();
        // A link whose file is missing is never followed to make it.
        const bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        output.exists = false;
        return error == ENOENT && !link;
    }
    output.exists = true;
    const bool known = identity_of_handle(handle, output.identity);
    if (known && output.identity.regular && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !final_path(handle, output.target)) {
        copy_path(output.target, name);
    }
    CloseHandle(handle);
    if (!known) return false;
    output.mode = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? READ_ONLY : 0;
    output.direct = !output.identity.regular;
    return true;
}

bool open_output(OutputFile& output) {
    if (output.exists && output.identity.regular) {
        // Only a file the user could write is replaced, as cp would write it.
        if ((output.mode & READ_ONLY) != 0) {
            errno = EACCES;
            return false;
        }
        if (!to_wide(output.target, wide_target, WIDE_PATH_ROOM)) return false;
        const HANDLE probe = CreateFileW(wide_target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            errno_from_last_error();
            return false;
        }
        CloseHandle(probe);
    }
    if (output.direct) return open_direct(output);
    if (open_temporary(output)) return true;
    // Where the folder refuses a new file but the file itself may be written, it is
    // written in place; any other failure leaves the earlier file as it was.
    if (errno != EACCES || !output.exists) return false;
    output.direct = true;
    return open_direct(output);
}

bool finish_output(OutputFile& output) {
    const int fd = output.handle;
    output.handle = -1;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    const bool flushed = !disk || FlushFileBuffers(handle) != 0;
    if (!flushed) errno_from_last_error();
    const int error = errno;
    const bool closed = _close(fd) == 0;
    if (!flushed) errno = error;
    if (output.direct) return flushed && closed;
    if (!flushed || !closed) {
        const int failure = errno;
        remove_temporary(output);
        errno = failure;
        return false;
    }
    // From the move on the work is done: a console event no longer ends the run.
    hold_ending_signals();
    finish_without_signals();
    const bool moved = put_in_place(output);
    const int failure = errno;
    if (!moved && to_wide(output.temporary, wide_temporary, WIDE_PATH_ROOM)) DeleteFileW(wide_temporary);
    remove_on_ending_signal(nullptr);
    release_ending_signals();
    output.temporary[0] = '\0';
    errno = failure;
    return moved;
}

void abandon_output(OutputFile& output) {
    if (output.handle >= 0) _close(output.handle);
    output.handle = -1;
    if (output.temporary[0] != '\0') {
        remove_temporary(output);
    } else if (output.created) {
        if (to_wide(output.target, wide_target, WIDE_PATH_ROOM)) DeleteFileW(wide_target);
        output.created = false;
    }
}
