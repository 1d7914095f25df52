#include "system/stable_file.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Which targets are replaced through a temporary file, written in place or refused:
// the one policy of every platform.
TEST(StableFile, TheOutputsWayByTargetAndFolder) {
    constexpr TargetKind MISSING = TargetKind::missing;
    constexpr TargetKind REGULAR = TargetKind::regular;
    constexpr TargetKind OTHER = TargetKind::other;
    constexpr OutputWay REPLACED = OutputWay::through_temporary;
    constexpr OutputWay IN_PLACE = OutputWay::in_place;
    constexpr OutputWay REFUSED = OutputWay::refused;
    const struct {
        const char* name;
        OutputSituation situation;
        OutputWay way;
    } cases[] = {
        {"a new name", {MISSING, true, false, false, false}, REPLACED},
        {"a new name where the folder refuses a new file", {MISSING, true, false, false, true}, REFUSED},
        {"a regular file", {REGULAR, true, false, false, false}, REPLACED},
        {"a regular file the user could not write", {REGULAR, false, false, false, false}, REFUSED},
        {"a read-only file where the folder refuses too", {REGULAR, false, false, true, true}, REFUSED},
        {"a regular file where the folder refuses a new file", {REGULAR, true, false, false, true}, IN_PLACE},
        {"a regular file where the folder refuses the rename", {REGULAR, true, false, true, false}, IN_PLACE},
        {"a regular file reached by no path of its own", {REGULAR, true, true, false, false}, IN_PLACE},
        {"a device, FIFO or terminal", {OTHER, true, false, false, false}, IN_PLACE},
        {"a device where the folder refuses a new file", {OTHER, true, false, false, true}, IN_PLACE},
    };
    for (const auto& c : cases) EXPECT_EQ(output_way(c.situation), c.way) << c.name;
}

// The one failure to make a temporary file that lets an existing file be written in
// place is the folder's refusal; a full disk or a long name leaves it as it was.
TEST(StableFile, OnlyTheFoldersRefusalLeadsToWritingInPlace) {
    for (const int error : {EACCES, EPERM}) EXPECT_TRUE(folder_refused_new(error)) << error;
    for (const int error : {ENOSPC, EMFILE, ENAMETOOLONG, EEXIST, EIO, EROFS})
        EXPECT_FALSE(folder_refused_new(error)) << error;
}

}  // namespace
