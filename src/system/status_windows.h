// Shared by the Windows files of the system layer: UTF-8 names as wide ones, the
// system's errors as errno values, and an open file's identity.
#pragma once

#include <windows.h>

#include <cerrno>
#include <cstddef>

#include "system/system.h"

// Room for a wide path with its terminator, long paths included.
inline constexpr size_t WIDE_PATH_ROOM = 32768;

// text as UTF-16 in into; false (errno ENAMETOOLONG or EILSEQ) when it does not fit
// or is no UTF-8.
inline bool to_wide(const char* text, wchar_t* into, size_t room) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, into, static_cast<int>(room));
    if (n > 0) return true;
    errno = GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : EILSEQ;
    return false;
}

// The errno value that stands nearest to the system's last error, set and returned.
inline int errno_from_last_error() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            errno = EACCES;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            errno = ENAMETOOLONG;
            break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            errno = ENOMEM;
            break;
        case ERROR_DIRECTORY:
            errno = EISDIR;
            break;
        default:
            errno = EIO;
            break;
    }
    return errno;
}

inline int64_t file_time_value(const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// The identity of an open file handle: volume serial number and file index; the
// times in 100 ns units, held in the nanoseconds fields. False, errno set, when the
// handle cannot be looked at.
inline bool identity_of_handle(HANDLE handle, FileIdentity& identity) {
    identity = FileIdentity{};
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        identity.regular = false;
        return type != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        errno_from_last_error();
        return false;
    }
    identity.device = info.dwVolumeSerialNumber;
    identity.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    identity.modified_nanoseconds = file_time_value(info.ftLastWriteTime);
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        identity.changed_nanoseconds = basic.ChangeTime.QuadPart;
    }
    identity.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return true;
}
