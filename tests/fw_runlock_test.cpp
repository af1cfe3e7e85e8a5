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
