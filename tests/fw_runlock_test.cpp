#include <gtest/gtest.h>

#include <cerrno>

#include "fw_temp_tree.h"
#include "platform/FWPlatformRunLock.h"

namespace {

TEST(RunLock, IsExclusiveUntilReleased) {
    TempTree tree;
    const std::string path = tree.Path("run.lock");
    FWPlatformRunLock first;
    FWPlatformRunLock second;

    ASSERT_EQ(first.Acquire(path), 0);
    EXPECT_TRUE(first.IsHeld());
    EXPECT_TRUE(tree.Exists("run.lock"));
    EXPECT_EQ(second.Acquire(path), EWOULDBLOCK);
    EXPECT_FALSE(second.IsHeld());

    first.Release();
    EXPECT_FALSE(first.IsHeld());
    EXPECT_EQ(second.Acquire(path), 0);
}

TEST(RunLock, EndsWithItsHolder) {
    TempTree tree;
    const std::string path = tree.Path("run.lock");
    {
        FWPlatformRunLock held;
        ASSERT_EQ(held.Acquire(path), 0);
    }
    FWPlatformRunLock next;
    EXPECT_EQ(next.Acquire(path), 0);
}

// Each holder's word replaces the last one's; one without a word leaves the file empty.
TEST(RunLock, ARefusedLockerReadsTheWordOfTheHolder) {
    TempTree tree;
    const std::string path = tree.Path("run.lock");
    const struct {
        const char* holder;
        const char* seen;
    } cases[] = {{"restore", "restore"}, {"run", "run"}, {"", ""}, {"run", "run"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        FWPlatformRunLock held;
        ASSERT_EQ(held.Acquire(path, c.holder), 0);
        FWPlatformRunLock refused;
        EXPECT_EQ(refused.Acquire(path, "other"), EWOULDBLOCK);
        EXPECT_EQ(refused.GetHolder(), c.seen);
        EXPECT_EQ(tree.Read("run.lock"), std::string(c.seen).empty() ? "" : std::string(c.seen) + "\n");
    }
}

TEST(RunLock, InAMissingDirectoryGivesTheSystemsReason) {
    TempTree tree;
    FWPlatformRunLock lock;
    EXPECT_EQ(lock.Acquire(tree.Path("missing/run.lock")), ENOENT);
    EXPECT_FALSE(lock.IsHeld());
}

TEST(SyncFileSystem, FlushesTheVolumeOfAnExistingPathOnly) {
    TempTree tree;
    EXPECT_EQ(FWPlatformSyncFileSystem(tree.Root()), 0);
    EXPECT_EQ(FWPlatformSyncFileSystem(tree.Path("missing")), ENOENT);
}

}  // namespace
