// The output file on Windows, through the file rules that every program uses: who
// may open the temporary file while it is written, and the access list that the
// final file has.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/stable_file.h"
#include "test_support.h"
#include "test_support_windows.h"

namespace {

bool keeps_nothing(const unsigned char*, size_t) { return false; }

// A folder that everyone may read, its files too, as a shared folder is; a target
// in it that only its user may open.
TEST(OutputFileWindows, OnlyTheUserMayOpenTheTemporaryFileAndTheFinalFileHasItsOwnList) {
    const std::string user = user_sid();
    const std::string folder_list = "D:P(A;OICI;FA;;;" + user + ")(A;OICI;FR;;;WD)";
    const std::string private_list = "D:P(A;;FA;;;" + user + ")";
    const struct {
        const char* name;
        bool exists;
    } cases[] = {{"a new file", false}, {"a private file replaced", true}};
    for (const auto& c : cases) {
        ScratchDir dir;
        ASSERT_TRUE(set_access_list(dir.root, folder_list)) << c.name;
        const std::string out = dir.path("out.pas");
        make_plain_file(dir.path("plain"));  // what the folder gives any new file
        if (c.exists) {
            write_file(out, "an earlier output\r\n");
            ASSERT_TRUE(set_access_list(out, private_list)) << c.name;
        }
        const std::string target_list = access_list(c.exists ? out : dir.path("plain"));
        ASSERT_FALSE(target_list.empty()) << c.name;

        OutputFile output;
        ASSERT_EQ(open_checked_output(output, out.c_str(), nullptr, keeps_nothing, 0), OutputRefusal::none) << c.name;
        ASSERT_FALSE(output.direct) << c.name;
        const std::string temporary = output.temporary;
        ASSERT_TRUE(write_all(output.handle, "new content\r\n", 13)) << c.name;
        // wine shows SYSTEM beside the owner whatever the list, and no protection.
        std::vector<std::string> expected{user};
        if (under_wine()) expected.insert(expected.begin(), "S-1-5-18");
        EXPECT_EQ(allowed_sids(temporary), expected) << c.name << ": " << access_list(temporary);
        if (!under_wine()) {
            EXPECT_EQ(access_list(temporary), private_list) << c.name;
        }

        ASSERT_TRUE(commit_output(output)) << c.name;
        EXPECT_EQ(read_file(out), "new content\r\n") << c.name;
        // wine's ReplaceFileW leaves the replaced file's list behind.
        if (!c.exists || !under_wine()) {
            EXPECT_EQ(access_list(out), target_list) << c.name;
        }
        EXPECT_EQ(folder_listing(dir.root), (std::vector<std::string>{"out.pas", "plain"})) << c.name;
    }
}

}  // namespace
