// The test helpers' Windows side: what test_support.h asks of the operating system,
// by Win32 and the C runtime. Inputs held in memory are temporary files deleted on
// their closing (Windows has no memfd_create); programs are started by
// CreateProcessW with pipes for their standard output and standard error. Paths are
// UTF-8 inside and wide at the system's edge; the scratch folder lies in the
// temporary folder that Windows names, so under wine its paths have the Windows
// form (C:\..., Z:\...) that ReplaceFileW needs.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which they build on.
#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "system/system.h"
#include "test_support.h"
#include "test_support_windows.h"

namespace {

std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

// One argument as CommandLineToArgvW and the C runtime read it back: quoted, with
// the backslashes before a quote (or before the closing quote) doubled.
void append_argument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The test's own environment with the "NAME=value" entries added, as the
// double-NUL-terminated block CreateProcessW takes.
std::wstring environment_block(const std::vector<std::string>& added) {
    std::wstring block;
    wchar_t* own = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = own; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        block.append(entry).push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(own);
    for (const std::string& entry : added) block.append(wide(entry)).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

std::string narrow(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    return result;
}

std::string sid_text(PSID sid) {
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) throw std::runtime_error("ConvertSidToStringSidW");
    std::string result = narrow(text);
    ::LocalFree(text);
    return result;
}

// The security descriptor of path with its access list, freed with the object.
struct HeldDescriptor {
    explicit HeldDescriptor(const std::string& path) {
        std::wstring name = wide(path);
        if (::GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                                    nullptr, &descriptor) != ERROR_SUCCESS) {
            descriptor = nullptr;
            list = nullptr;
        }
    }
    ~HeldDescriptor() {
        if (descriptor != nullptr) ::LocalFree(descriptor);
    }
    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL list = nullptr;
};

std::string drain(HANDLE pipe) {
    std::string bytes;
    char block[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
    return bytes;
}

}  // namespace

int memory_fd(std::string_view bytes) {
    static std::atomic<unsigned> serial{0};
    const std::filesystem::path name = std::filesystem::temp_directory_path() /
        ("quendril-input-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(serial++));
    const int fd = ::_wopen(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) throw std::runtime_error("_wopen");
    if (!write_all(fd, bytes.data(), bytes.size())) throw std::runtime_error("_write");
    ::_lseeki64(fd, 0, SEEK_SET);
    return fd;
}

ScratchDir::ScratchDir() {
    static std::atomic<unsigned> serial{0};
    for (;;) {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() /
            ("quendril-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(serial++));
        if (::CreateDirectoryW(folder.c_str(), nullptr)) {
            root = folder.string();
            return;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("CreateDirectoryW");
    }
}

bool file_exists(const std::string& path) { return ::GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Windows has no uid 65534: a test never runs a program as another user here.
bool can_run_as_nobody() { return false; }

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                       const std::vector<std::string>& environment, bool as_nobody) {
    if (as_nobody) throw std::runtime_error("run_program: no other user on Windows");
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE err_read = nullptr, err_write = nullptr, out_read = nullptr, out_write = nullptr;
    // Standard output is drained after the console: its pipe holds as much as a POSIX
    // one does, so that a program's output of up to 64 KiB does not stall it.
    if (!::CreatePipe(&err_read, &err_write, &inherited, 0) ||
        !::CreatePipe(&out_read, &out_write, &inherited, 64 * 1024))
        throw std::runtime_error("CreatePipe");
    ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;  // standard input closed, as on POSIX
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;

    const std::wstring program_name = wide(program);
    std::wstring line;
    append_argument(line, program_name);
    for (const std::string& a : args) append_argument(line, wide(a));
    std::wstring block = environment_block(environment);
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(program_name.c_str(), line.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT, block.data(), wide(cwd).c_str(), &startup, &process);
    ::CloseHandle(err_write);
    ::CloseHandle(out_write);
    ProgramRun result;
    if (!started) {
        ::CloseHandle(err_read);
        ::CloseHandle(out_read);
        result.status = 127;
        return result;
    }
    // The program writes little; its console text fits in the pipe before stdout is read.
    result.console = drain(err_read);
    result.out = drain(out_read);
    ::CloseHandle(err_read);
    ::CloseHandle(out_read);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    result.status = static_cast<int>(status);
    return result;
}

bool under_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string user_sid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) throw std::runtime_error("OpenProcessToken");
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> room(size);
    const BOOL read = ::GetTokenInformation(token, TokenUser, room.data(), size, &size);
    ::CloseHandle(token);
    if (!read) throw std::runtime_error("GetTokenInformation");
    TOKEN_USER user;
    std::memcpy(&user, room.data(), sizeof user);  // the SID it points to lies in room
    return sid_text(user.User.Sid);
}

std::string access_list(const std::string& path) {
    const HeldDescriptor held(path);
    LPWSTR text = nullptr;
    if (held.descriptor == nullptr ||
        !::ConvertSecurityDescriptorToStringSecurityDescriptorW(held.descriptor, SDDL_REVISION_1,
                                                                DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return {};
    }
    std::string result = narrow(text);
    ::LocalFree(text);
    return result;
}

std::vector<std::string> allowed_sids(const std::string& path) {
    const HeldDescriptor held(path);
    if (held.list == nullptr) throw std::runtime_error("GetNamedSecurityInfoW: " + path);
    std::vector<std::string> sids;
    for (DWORD i = 0; i < held.list->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(held.list, i, &entry)) throw std::runtime_error("GetAce");
        ACE_HEADER header;
        std::memcpy(&header, entry, sizeof header);
        if (header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        sids.push_back(sid_text(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart));
    }
    return sids;
}

bool set_access_list(const std::string& path, const std::string& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl).c_str(), SDDL_REVISION_1, &descriptor,
                                                                nullptr)) {
        return false;
    }
    BOOL present = FALSE, defaulted = FALSE;
    PACL list = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted);
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                        : UNPROTECTED_DACL_SECURITY_INFORMATION);
    std::wstring name = wide(path);
    const DWORD error = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, what, nullptr, nullptr, list, nullptr);
    ::LocalFree(descriptor);
    return error == ERROR_SUCCESS;
}

void make_plain_file(const std::string& path) {
    const HANDLE file =
        ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW: " + path);
    ::CloseHandle(file);
}
