// Directory change notification: which changes of a directory's entries a watch reports for one
// name, and the stamps that tell one state of a file from another.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "FWDirectoryWatch.h"
#include "fw_temp_tree.h"

namespace {

const char* const Watched = "Velsum.cf";

void Append(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

void SetModificationTime(const std::string& path, int64_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                                      {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct ChangeCase {
    const char* name;
    bool existsBefore;
    std::function<void(const TempTree&)> change;
};

TEST(DirectoryWatchTest, EveryKindOfChangeOfTheWatchedFileIsSeenOnce) {
    const ChangeCase cases[] = {
        {"created", false, [](const TempTree& tree) { tree.WriteFile(Watched, "new"); }},
        {"written in place", true, [](const TempTree& tree) { Append(tree.Path(Watched), "more"); }},
        {"replaced by a rename", true,
         [](const TempTree& tree) {
             tree.WriteFile("Velsum.cf.new", "replacement");
             std::filesystem::rename(tree.Path("Velsum.cf.new"), tree.Path(Watched));
         }},
        {"removed", true, [](const TempTree& tree) { std::filesystem::remove(tree.Path(Watched)); }},
        {"renamed away", true,
         [](const TempTree& tree) { std::filesystem::rename(tree.Path(Watched), tree.Path("old.cf")); }},
        {"touched", true,
         [](const TempTree& tree) { SetModificationTime(tree.Path(Watched), 1500000000, 0); }},
    };
    for (const ChangeCase& c : cases) {
        TempTree tree;
        if (c.existsBefore) {
            tree.WriteFile(Watched, "profile");
        }
        FWDirectoryWatch watch;
        ASSERT_TRUE(watch.Open(tree.Root())) << c.name;
        EXPECT_FALSE(watch.HasChanged(Watched)) << c.name;
        c.change(tree);
        EXPECT_TRUE(watch.HasChanged(Watched)) << c.name;
        EXPECT_FALSE(watch.HasChanged(Watched)) << c.name << ": a change is reported once";
    }
}

TEST(DirectoryWatchTest, ChangesOfOtherEntriesDoNotCount) {
    TempTree tree;
    tree.WriteFile(Watched, "profile");
    FWDirectoryWatch watch;
    ASSERT_TRUE(watch.Open(tree.Root()));
    // A log kept open and written line by line, then rotated, as the program log is.
    {
        std::ofstream log(tree.Path("Velsum.log"), std::ios::binary | std::ios::app);
        for (int line = 0; line < 100; ++line) {
            log << "line " << line << "\n" << std::flush;
        }
        EXPECT_FALSE(watch.HasChanged(Watched));
    }
    std::filesystem::rename(tree.Path("Velsum.log"), tree.Path("Velsum.log~"));
    tree.WriteFile("Velsum.ini", "preferences");
    tree.MakeDirectory("sub");
    tree.WriteFile("sub/Velsum.cf", "a file of the same name below the folder");
    std::filesystem::remove(tree.Path("Velsum.ini"));
    EXPECT_FALSE(watch.HasChanged(Watched));
    tree.WriteFile(Watched, "changed");
    EXPECT_TRUE(watch.HasChanged(Watched)) << "the watch still sees the file itself";
}

TEST(DirectoryWatchTest, AWatchOnAMissingDirectoryStartsOnceTheDirectoryExists) {
    TempTree tree;
    FWDirectoryWatch watch;
    EXPECT_FALSE(watch.Open(tree.Path("missing/")));
    EXPECT_FALSE(watch.IsOpen());
    EXPECT_FALSE(watch.HasChanged(Watched));
    tree.MakeDirectory("missing");
    tree.WriteFile(std::string("missing/") + Watched, "profile");
    EXPECT_TRUE(watch.HasChanged(Watched)) << "set up now: what happened before is unknown";
    EXPECT_TRUE(watch.IsOpen());
    EXPECT_FALSE(watch.HasChanged(Watched));
}

TEST(DirectoryWatchTest, AClosedWatchSeesNothing) {
    TempTree tree;
    FWDirectoryWatch watch;
    ASSERT_TRUE(watch.Open(tree.Root()));
    watch.Close();
    tree.WriteFile(Watched, "profile");
    EXPECT_FALSE(watch.HasChanged(Watched));
    EXPECT_FALSE(watch.IsOpen());
}

TEST(DirectoryWatchTest, AWatchWhoseDirectoryWasRemovedIsRenewedOnceTheDirectoryIsBack) {
    TempTree tree;
    tree.MakeDirectory("data");
    tree.WriteFile(std::string("data/") + Watched, "profile");
    FWDirectoryWatch watch;
    ASSERT_TRUE(watch.Open(tree.Path("data/")));
    std::filesystem::remove_all(tree.Path("data"));
    EXPECT_TRUE(watch.HasChanged(Watched)) << "the file went with its directory";
    EXPECT_FALSE(watch.HasChanged(Watched)) << "nothing to watch while the directory is missing";
    tree.MakeDirectory("data");
    EXPECT_TRUE(watch.HasChanged(Watched)) << "renewed: what happened meanwhile is unknown";
    EXPECT_FALSE(watch.HasChanged(Watched));
    tree.WriteFile(std::string("data/") + Watched, "profile again");
    EXPECT_TRUE(watch.HasChanged(Watched));
}

TEST(DirectoryWatchTest, ChangesLostToAFullQueueCountAsAChange) {
    int limit = 0;
    if (FILE* file = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(file, "%d", &limit) != 1) {
            limit = 0;
        }
        std::fclose(file);
    }
    if (limit <= 0 || limit > 100000) {
        GTEST_SKIP() << "the queue limit is unknown or too large to fill quickly: " << limit;
    }
    TempTree tree;
    FWDirectoryWatch watch;
    ASSERT_TRUE(watch.Open(tree.Root()));
    // Two events each: created and written.
    for (int i = 0; i <= limit / 2; ++i) {
        tree.WriteFile("other", "x");
        std::filesystem::remove(tree.Path("other"));
    }
    EXPECT_TRUE(watch.HasChanged(Watched));
    EXPECT_FALSE(watch.HasChanged(Watched));
}

struct StampCase {
    const char* name;
    std::function<void(const TempTree&)> change;
    bool differs;
};

TEST(FileChangeStampTest, TellsAChangedFileFromAnUnchangedOneWithinTheSameSecond) {
    constexpr int64_t Second = 1600000000;
    const StampCase cases[] = {
        {"untouched", [](const TempTree&) {}, false},
        {"read", [](const TempTree& tree) { EXPECT_EQ(tree.Read(Watched), "abcd"); }, false},
        {"replaced by a file of the same size and time",
         [](const TempTree& tree) {
             tree.WriteFile("new", "wxyz");
             SetModificationTime(tree.Path("new"), Second, 500);
             std::filesystem::rename(tree.Path("new"), tree.Path(Watched));
         },
         true},
        {"rewritten later in the same second",
         [](const TempTree& tree) {
             tree.WriteFile(Watched, "wxyz");
             SetModificationTime(tree.Path(Watched), Second, 900);
         },
         true},
        {"grown with the same time",
         [](const TempTree& tree) {
             Append(tree.Path(Watched), "e");
             SetModificationTime(tree.Path(Watched), Second, 500);
         },
         true},
        {"given other permissions",
         [](const TempTree& tree) { ASSERT_EQ(::chmod(tree.Path(Watched).c_str(), 0600), 0); }, true},
        {"removed", [](const TempTree& tree) { std::filesystem::remove(tree.Path(Watched)); }, true},
    };
    for (const StampCase& c : cases) {
        TempTree tree;
        tree.WriteFile(Watched, "abcd");
        SetModificationTime(tree.Path(Watched), Second, 500);
        const FWFileChangeStamp before = FWFileGetChangeStamp(tree.Path(Watched));
        EXPECT_TRUE(before.exists) << c.name;
        EXPECT_EQ(before.size, 4) << c.name;
        EXPECT_EQ(before.modificationTime.seconds, Second) << c.name;
        c.change(tree);
        EXPECT_EQ(FWFileGetChangeStamp(tree.Path(Watched)) != before, c.differs) << c.name;
    }
}

TEST(FileChangeStampTest, AFileThatCannotBeReadHasTheStampOfNone) {
    TempTree tree;
    const FWFileChangeStamp none;
    EXPECT_EQ(FWFileGetChangeStamp(tree.Path("missing.cf")), none);
    EXPECT_FALSE(FWFileGetChangeStamp(tree.Path("missing.cf")).exists);
    tree.MakeLink("nowhere", "dangling.cf");
    EXPECT_EQ(FWFileGetChangeStamp(tree.Path("dangling.cf")), none);
}

}  // namespace
