// Helpers of the Windows tests alone: whether they run under wine, and files' access
// lists, read and set as SDDL text ("D:P(A;;FA;;;S-1-5-...)").
#pragma once

#include <string>
#include <vector>

// True under wine, which derives a file's access list from its Unix mode: it keeps
// no list of its own, shows no inheritance flags, and adds SYSTEM to the owner's.
bool under_wine();

// The user that runs the test, as a SID string (S-1-5-21-...).
std::string user_sid();

// The access list (DACL) of the file or folder at path, as SDDL ("D:..."); empty
// when it cannot be read.
std::string access_list(const std::string& path);

// The SIDs that the access list of path allows anything to, in its order.
std::vector<std::string> allowed_sids(const std::string& path);

// Sets the access list of path from SDDL text ("D:P(...)"), protected as the text
// says; false when it cannot.
bool set_access_list(const std::string& path, const std::string& sddl);

// Makes a new empty file at path as any program would: CreateFileW without a security
// descriptor.
void make_plain_file(const std::string& path);
