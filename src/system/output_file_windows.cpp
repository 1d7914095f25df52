// The output file's primitives on Windows; the rules are stable_file.cpp's, the rest
// of the system layer is in system_windows.cpp. The steps take full paths: a folder
// is not held open. A replaced file is written to a temporary file in its folder,
// flushed with FlushFileBuffers and put in place by ReplaceFileW, which keeps the
// earlier file's attributes and security descriptor; a new file is moved into place
// with MoveFileExW's write-through. Until then the temporary file's descriptor lets
// only its user in (the Windows form of mode 0600); a new file is given what the
// folder gives a new file before it is moved. A read-only file is refused. Devices
// (NUL, CON and the like) are written directly.
#include <windows.h>  // before the other system headers, which build on it

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "system/ending_signals.h"
#include "system/file_primitives.h"
#include "system/file_rules.h"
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

// What the process token holds of one kind, in into; false, errno set, when it
// cannot be read or does not fit.
bool token_information(TOKEN_INFORMATION_CLASS kind, void* into, DWORD room) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        errno_from_last_error();
        return false;
    }
    DWORD size = 0;
    const bool read = GetTokenInformation(token, kind, into, room, &size) != 0;
    if (!read) errno_from_last_error();
    CloseHandle(token);
    return read;
}

// The temporary file's security descriptor: one entry, full access for the user
// that runs the program, and none taken from the folder (SE_DACL_PROTECTED; an
// unprotected list would have the folder's inheritable entries merged in).
union {
    TOKEN_USER user;
    unsigned char room[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
} token_user;
union {
    ACL list;
    unsigned char room[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
} private_list;
SECURITY_DESCRIPTOR private_descriptor;

bool make_private_descriptor() {
    if (!token_information(TokenUser, &token_user, sizeof token_user)) return false;
    if (!InitializeAcl(&private_list.list, sizeof private_list, ACL_REVISION) ||
        !AddAccessAllowedAce(&private_list.list, ACL_REVISION, FILE_ALL_ACCESS, token_user.user.User.Sid) ||
        !InitializeSecurityDescriptor(&private_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&private_descriptor, TRUE, &private_list.list, FALSE) ||
        !SetSecurityDescriptorControl(&private_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        errno_from_last_error();
        return false;
    }
    return true;
}

// True when the file's volume keeps access lists (NTFS, ReFS, most shares; not FAT).
bool volume_keeps_acls(HANDLE handle) {
    DWORD flags = 0;
    return GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) != 0 &&
           (flags & FILE_PERSISTENT_ACLS) != 0;
}

// Gives the file at path (full, wide) the access list that CreateFileW without a
// descriptor would have given it in its folder: the folder's entries inherited by
// files, or, where the folder has none, the token's default list.
bool take_new_file_access(wchar_t* path) {
    static ACL none;
    const SECURITY_INFORMATION inherited = DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION;
    if (!InitializeAcl(&none, sizeof none, ACL_REVISION)) {
        errno_from_last_error();
        return false;
    }
    DWORD error = SetNamedSecurityInfoW(path, SE_FILE_OBJECT, inherited, nullptr, nullptr, &none, nullptr);
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (error == ERROR_SUCCESS) {
        error = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                                      &descriptor);
    }
    const bool inherited_none = error == ERROR_SUCCESS && list != nullptr && list->AceCount == 0;
    if (descriptor != nullptr) LocalFree(descriptor);
    if (inherited_none) {
        static union {
            TOKEN_DEFAULT_DACL list;
            unsigned char room[sizeof(TOKEN_DEFAULT_DACL) + 64 * 1024];
        } token_default;
        if (!token_information(TokenDefaultDacl, &token_default, sizeof token_default)) return false;
        error = SetNamedSecurityInfoW(path, SE_FILE_OBJECT, inherited, nullptr, nullptr, token_default.list.DefaultDacl,
                                      nullptr);
    }
    if (error == ERROR_SUCCESS) return true;
    SetLastError(error);
    errno_from_last_error();
    return false;
}

int descriptor_of(HANDLE handle) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

}  // namespace

bool resolve_output_name(OutputFile& output, const char* name) {
    if (!copy_path(output.target, name) || !to_wide(name, wide_target, WIDE_PATH_ROOM)) return false;
    const DWORD attributes = GetFileAttributesW(wide_target);
    const HANDLE handle = CreateFileW(wide_target, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const int error = errno_from_last_error();
        // A link whose file is missing is never followed to make it.
        const bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        output.exists = false;
        output.leaf = folder_length(output.target);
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
    output.leaf = folder_length(output.target);
    return true;
}

bool open_output_folder(OutputFile&) { return true; }  // the steps take full paths

bool look_at_target(OutputFile&) { return true; }  // resolve_output_name looked at it

// Opens the target once for reading and, unless it is read-only or the user may not,
// writing; checked against the look by its volume and file index.
bool open_target_once(OutputFile& output) {
    if (!to_wide(output.target, wide_target, WIDE_PATH_ROOM)) return false;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if ((output.mode & READ_ONLY) == 0) {
        handle = CreateFileW(wide_target, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    output.writable = handle != INVALID_HANDLE_VALUE;
    if (!output.writable) {
        handle = CreateFileW(wide_target, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        errno_from_last_error();
        return false;
    }
    FileIdentity opened;
    if (!identity_of_handle(handle, opened) || opened.device != output.identity.device ||
        opened.file != output.identity.file) {
        CloseHandle(handle);
        errno = EAGAIN;
        return false;
    }
    output.target_handle = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (output.target_handle < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return false;
    }
    return true;
}

int64_t read_target_start(const OutputFile& output, void* into, size_t size) {
    auto* at = static_cast<char*>(into);
    size_t got = 0;
    while (got < size) {
        const int64_t n = read_block(output.target_handle, at + got, size - got);
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(got);
}

bool folder_refuses_new_files(const OutputFile&) { return false; }

bool folder_refuses_rename(const OutputFile&) { return false; }

bool make_temporary(OutputFile& output) {
    char* suffix = temporary_beside(output.target, output.leaf, output.temporary);
    if (suffix == nullptr || !make_private_descriptor()) return false;
    SECURITY_ATTRIBUTES owner_only{sizeof(SECURITY_ATTRIBUTES), &private_descriptor, FALSE};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_temporary(suffix, entropy());
        if (!full_wide_path(output.temporary, wide_temporary)) break;
        hold_ending_signals();
        const HANDLE handle = CreateFileW(wide_temporary, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                          &owner_only, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) remove_on_ending_signal(-1, output.temporary);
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
            hold_ending_signals();
            remove_temporary(output);
            remove_on_ending_signal(-1, nullptr);
            release_ending_signals();
            output.temporary[0] = '\0';
            errno = lost;
            return false;
        }
        return true;
    }
    output.temporary[0] = '\0';
    return false;
}

bool open_target_direct(OutputFile& output) {
    if (output.identity.regular && output.target_handle >= 0) {
        // The file opened once and checked, written from its start.
        const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(output.target_handle));
        LARGE_INTEGER start{};
        if (!output.writable || !SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
            if (output.writable) errno_from_last_error();
            else errno = EACCES;
            return false;
        }
        output.handle = output.target_handle;
        output.target_handle = -1;
        return true;
    }
    if (!to_wide(output.target, wide_target, WIDE_PATH_ROOM)) return false;
    const HANDLE handle = CreateFileW(wide_target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno_from_last_error();
        return false;
    }
    if (GetFileType(handle) == FILE_TYPE_DISK && !SetEndOfFile(handle)) {
        errno_from_last_error();
        CloseHandle(handle);
        return false;
    }
    output.handle = descriptor_of(handle);
    return output.handle >= 0;
}

bool sync_handle(int handle) {
    const HANDLE system = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
    if (GetFileType(system) != FILE_TYPE_DISK || FlushFileBuffers(system) != 0) return true;
    errno_from_last_error();
    return false;
}

// A replaced file takes the target's descriptor from ReplaceFileW. A new file is
// given the folder's access now, once its content is complete, so that it never
// stands under its own name with the temporary file's. A volume without access lists
// has none to give.
bool settle_temporary(OutputFile& output) {
    if (output.exists || !volume_keeps_acls(reinterpret_cast<HANDLE>(_get_osfhandle(output.handle)))) return true;
    return full_wide_path(output.temporary, wide_temporary) && take_new_file_access(wide_temporary);
}

// The last step of a temporary file: in place of the earlier file, or as a new one.
bool rename_temporary(const OutputFile& output) {
    if (!full_wide_path(output.target, wide_target) || !full_wide_path(output.temporary, wide_temporary)) return false;
    const bool moved = output.exists ? ReplaceFileW(wide_target, wide_temporary, nullptr,
                                                    REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                                     : MoveFileExW(wide_temporary, wide_target, MOVEFILE_WRITE_THROUGH) != 0;
    if (!moved) errno_from_last_error();
    return moved;
}

void remove_temporary(const OutputFile& output) {
    if (output.temporary[0] != '\0' && to_wide(output.temporary, wide_temporary, WIDE_PATH_ROOM))
        DeleteFileW(wide_temporary);
}

bool copy_temporary_into_target(const OutputFile&) {
    errno = EBUSY;
    return false;
}

void sync_output_folder(const OutputFile&) {}  // MOVEFILE_WRITE_THROUGH and ReplaceFileW settle the entry

void release_output(OutputFile& output) {
    if (output.target_handle >= 0) _close(output.target_handle);
    output.target_handle = -1;
}
