#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "FWDirectory.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWTestTimeZone.h"
#include "fw_temp_tree.h"
#include "source_location.h"

namespace {

constexpr int64_t FileTime = 1400000000;
constexpr int64_t FileAccess = 1500000000;
constexpr int64_t DirectoryTime = 1300000000;
// Listings stay far below this; it only bounds the loops.
constexpr int MaxEntries = 1000;

using Listing = std::map<std::string, FWFileStat>;

// Every entry of one listing, by name.
Listing ListAll(FWDirectory& directory) {
    Listing entries;
    int count = 0;
    for (bool more = directory.First(); more && count < MaxEntries; more = directory.Next(), ++count) {
        entries[directory.GetName()] = directory.GetStat();
    }
    return entries;
}

std::string Names(const Listing& entries) {
    std::string names;
    for (const auto& entry : entries) {
        names += (names.empty() ? "" : ",") + entry.first;
    }
    return names;
}

// Every volume reads as the given type for the scope.
class ForcedVolumeTimeType {
public:
    explicit ForcedVolumeTimeType(FWFileTimeType type) { FWFileSetVolumeTimeTypeOverride(type); }
    ~ForcedVolumeTimeType() { FWFileSetVolumeTimeTypeOverride(FWFileTimeType::Auto); }
};

// A tree with every kind of entry the walk has to tell apart.
class DirectoryListing : public ::testing::Test {
protected:
    void SetUp() override {
        tree.MakeDirectory("outside");
        tree.WriteFile("outside/secret", "secret");
        tree.MakeDirectory("d/sub");
        tree.WriteFile("d/sub/inner", "inner");
        tree.WriteFile("d/a.txt", "small", 0444);
        tree.WriteFile("d/A.TXT", "capital", 0644);
        tree.WriteFile("d/odd\\name:*?", "odd");
        tree.SetTimes("d/a.txt", FileAccess, FileTime);
        tree.SetTimes("d/sub", FileAccess, DirectoryTime);
        tree.MakeLink(tree.Path("d/a.txt"), "d/filelink");
        tree.MakeLink(tree.Path("outside"), "d/dirlink");
        tree.MakeLink(tree.Path("nowhere"), "d/dangling");
        tree.MakeFifo("d/pipe");
        MakeSocket("d/socket");
    }
    void TearDown() override {
        if (socket_ >= 0) {
            ::close(socket_);
        }
    }
    void MakeSocket(const std::string& relative) {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socket_, 0);
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string path = tree.Path(relative);
        ASSERT_LT(path.size(), sizeof address.sun_path) << "temporary directory path too long for a socket";
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(socket_, reinterpret_cast<const struct sockaddr*>(&address), sizeof address), 0);
    }

    TempTree tree;
    int socket_ = -1;
};

TEST_F(DirectoryListing, ListsFilesDirectoriesAndLinkedFilesButNoSpecialFiles) {
    FWDirectory directory(tree.Path("d"), FWFileTimeType::GMT);
    const Listing entries = ListAll(directory);
    EXPECT_EQ(Names(entries), ".,..,A.TXT,a.txt,filelink,odd\\name:*?,sub");
    EXPECT_EQ(directory.GetError(), 0);
}

TEST_F(DirectoryListing, WithoutFollowingLinksOnlyTheDirectorysOwnEntriesAreListed) {
    for (const bool kindsOnly : {false, true}) {
        SCOPED_TRACE(kindsOnly);
        FWDirectory directory(tree.Path("d"), FWFileTimeType::GMT);
        directory.SetKindsOnly(kindsOnly);
        directory.SetFollowLinks(false);
        EXPECT_EQ(Names(ListAll(directory)), ".,..,A.TXT,a.txt,odd\\name:*?,sub");
        EXPECT_EQ(directory.GetError(), 0);
        // Kept for the next listing.
        directory.SetPath(tree.Path("d/"), FWFileTimeType::GMT);
        EXPECT_EQ(Names(ListAll(directory)), ".,..,A.TXT,a.txt,odd\\name:*?,sub");
    }
}

TEST_F(DirectoryListing, KindsOnlyListsTheSameEntriesAndExaminesOnlyLinks) {
    FWDirectory directory(tree.Path("d"), FWFileTimeType::GMT);
    directory.SetKindsOnly(true);
    const Listing entries = ListAll(directory);

    EXPECT_EQ(Names(entries), ".,..,A.TXT,a.txt,filelink,odd\\name:*?,sub");
    EXPECT_EQ(directory.GetError(), 0);
    EXPECT_TRUE(entries.at("a.txt").isFile);
    EXPECT_EQ(entries.at("a.txt").size, 0);  // told by the listing: not examined
    EXPECT_EQ(entries.at("a.txt").modificationTime, 0);
    EXPECT_FALSE(entries.at("sub").isFile);
    EXPECT_TRUE(entries.at("filelink").isFile);
    EXPECT_EQ(entries.at("filelink").size, 5);  // a link is examined through its target
    EXPECT_EQ(entries.at("filelink").modificationTime, FileTime);
}

TEST_F(DirectoryListing, GivesTimesSizesAndKinds) {
    FWDirectory directory(tree.Path("d/"), FWFileTimeType::GMT);
    Listing entries = ListAll(directory);

    const FWFileStat& file = entries["a.txt"];
    EXPECT_TRUE(file.isFile);
    EXPECT_TRUE(file.readOnly);
    EXPECT_EQ(file.size, 5);
    EXPECT_EQ(file.modificationTime, FileTime);
    EXPECT_EQ(file.accessTime, FileAccess);
    EXPECT_GT(file.creationTime, 0);
    EXPECT_EQ(file.timeType, FWFileTimeType::GMT);

    const FWFileStat& capital = entries["A.TXT"];
    EXPECT_EQ(capital.size, 7);
    EXPECT_FALSE(capital.readOnly);

    const FWFileStat& sub = entries["sub"];
    EXPECT_FALSE(sub.isFile);
    EXPECT_EQ(sub.size, 0);
    EXPECT_EQ(sub.modificationTime, DirectoryTime);

    // A link to a file stands for its target's content under the link's own name.
    const FWFileStat& link = entries["filelink"];
    EXPECT_TRUE(link.isFile);
    EXPECT_EQ(link.size, 5);
    EXPECT_EQ(link.modificationTime, FileTime);
}

TEST_F(DirectoryListing, BrokenTimesReadMinusOneWhileTheRestIsFilled) {
    FWDirectory directory(tree.Path("d"), FWFileTimeType::Broken);
    Listing entries = ListAll(directory);
    const FWFileStat& file = entries["a.txt"];
    EXPECT_EQ(file.accessTime, -1);
    EXPECT_EQ(file.creationTime, -1);
    EXPECT_EQ(file.modificationTime, -1);
    EXPECT_EQ(file.size, 5);
    EXPECT_TRUE(file.readOnly);
    EXPECT_TRUE(file.isFile);
    EXPECT_EQ(file.timeType, FWFileTimeType::Broken);
    EXPECT_FALSE(entries["sub"].isFile);
}

TEST_F(DirectoryListing, AutoResolvesFromTheVolumeOnce) {
    FWDirectory directory(tree.Path("d"), FWFileTimeType::Auto);
    Listing entries = ListAll(directory);
    EXPECT_EQ(entries["a.txt"].timeType, FWFileTimeType::GMT);
    EXPECT_EQ(entries["a.txt"].modificationTime, FileTime);

    // The resolved type outlives the listing; a new path resolves again.
    ForcedVolumeTimeType forced(FWFileTimeType::Local);
    entries = ListAll(directory);
    EXPECT_EQ(entries["a.txt"].timeType, FWFileTimeType::GMT);
    directory.SetPath(tree.Path("d"), FWFileTimeType::Auto);
    entries = ListAll(directory);
    EXPECT_EQ(entries["a.txt"].timeType, FWFileTimeType::Local);
}

TEST_F(DirectoryListing, LocalTimesUndoTodaysOffsetAndApplyTheirOwnDate) {
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const int64_t summer = 1625140800;  // 2021-07-01 12:00:00 UTC, in summer time
    const int64_t winter = 1609502400;  // 2021-01-01 12:00:00 UTC, in standard time
    tree.SetTimes("d/a.txt", winter, summer);
    const int64_t offsetNow = LocalOffsetAt(::time(nullptr));
    FWDirectory directory(tree.Path("d"), FWFileTimeType::Local);
    Listing entries = ListAll(directory);
    // The stored value read as wall-clock time with today's offset, then converted by its own date.
    EXPECT_EQ(entries["a.txt"].modificationTime, summer + offsetNow - 7200);
    EXPECT_EQ(entries["a.txt"].accessTime, winter + offsetNow - 3600);
    EXPECT_EQ(entries["a.txt"].timeType, FWFileTimeType::Local);
}

TEST_F(DirectoryListing, PathsWithAndWithoutSeparatorListTheSameEntries) {
    FWDirectory plain(tree.Path("d"), FWFileTimeType::Broken);
    FWDirectory withSeparator(tree.Path("d/"), FWFileTimeType::Broken);
    EXPECT_EQ(plain.GetPath(), tree.Path("d/"));
    EXPECT_EQ(Names(ListAll(plain)), Names(ListAll(withSeparator)));
}

TEST_F(DirectoryListing, EmptyPathListsTheCurrentDirectory) {
    ScopedCurrentDirectory inside(tree.Path("d/sub"));
    FWDirectory directory("", FWFileTimeType::GMT);
    EXPECT_EQ(directory.GetPath(), "");
    EXPECT_EQ(Names(ListAll(directory)), ".,..,inner");
}

// Below a root's descriptor: the same entries, the link among them marked; a link (ELOOP) or a
// file (ENOTDIR) on the way is refused; once opened, every listing is of that directory, wherever it went.
TEST_F(DirectoryListing, BelowARootListsTheDirectoryItOpenedAndNeverThroughALink) {
    FWPlatformFd root;
    ASSERT_EQ(FWPlatformOpenDirectory(tree.Root(), root), 0);
    FWDirectory directory(root.Get(), "d", FWFileTimeType::GMT);
    EXPECT_EQ(directory.GetDirectoryFd(), -1);
    std::string links;
    for (bool more = directory.First(); more; more = directory.Next()) {
        links += directory.IsLink() ? directory.GetName() : "";
    }
    EXPECT_EQ(links, "filelink");
    EXPECT_GE(directory.GetDirectoryFd(), 0);
    EXPECT_EQ(directory.GetError(), 0);

    tree.MakeLink(tree.Path("d"), "linked");
    const std::pair<const char*, int> refused[] = {
        {"linked", ELOOP}, {"linked/sub", ELOOP}, {"d/a.txt", ENOTDIR}, {"d/../outside", EXDEV}};
    for (const auto& [path, error] : refused) {
        SCOPED_TRACE(path);
        FWDirectory below(root.Get(), path, FWFileTimeType::GMT);
        EXPECT_FALSE(below.First());
        EXPECT_EQ(below.GetError(), error);
    }

    FWDirectory sub(root.Get(), "d/sub/", FWFileTimeType::GMT);
    ASSERT_EQ(sub.Open(), 0);
    ASSERT_EQ(::rename(tree.Path("d/sub").c_str(), tree.Path("moved").c_str()), 0);
    EXPECT_EQ(Names(ListAll(sub)), ".,..,inner");
    EXPECT_FALSE(sub.SawVanishedEntry());
}

TEST_F(DirectoryListing, AnEntryGoneBeforeItIsExaminedIsSeen) {
    FWDirectory directory(tree.Path("d"), FWFileTimeType::GMT);
    ASSERT_TRUE(directory.First());
    // Read with the first entries, one not examined yet is still named, but gone when examined.
    const std::string gone = directory.GetName() == "A.TXT" ? "a.txt" : "A.TXT";
    ASSERT_EQ(::rename(tree.Path("d/" + gone).c_str(), tree.Path("outside/" + gone).c_str()), 0);
    std::string names = "," + directory.GetName();
    while (directory.Next()) {
        names += "," + directory.GetName();
    }
    EXPECT_EQ(names.find("," + gone), std::string::npos);
    EXPECT_TRUE(directory.SawVanishedEntry());
    EXPECT_EQ(directory.GetError(), 0);
}

TEST_F(DirectoryListing, StaysAtTheEndOnceThere) {
    FWDirectory directory(tree.Path("d/sub"), FWFileTimeType::GMT);
    ListAll(directory);
    EXPECT_FALSE(directory.Next());
    EXPECT_FALSE(directory.Next());
    EXPECT_EQ(directory.GetError(), 0);
}

TEST(DirectoryFailures, MissingDirectoryFailsFirstAndNextRaises) {
    TempTree tree;
    tree.WriteFile("file", "x");
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {{tree.Path("missing"), ENOENT}, {tree.Path("file"), ENOTDIR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FWDirectory directory(c.path, FWFileTimeType::GMT);
        EXPECT_FALSE(directory.First());
        EXPECT_EQ(directory.GetError(), c.error);
        try {
            directory.Next();
            ADD_FAILURE() << "Next did not raise";
        } catch (const FWEOperationNotAvailable& e) {
            EXPECT_EQ(e.GetText(), "Operation next not available");
            EXPECT_EQ(e.GetCode(), FWCodeOperationNotAvailable);
        }
    }
}

TEST(DirectoryFailures, NextWithoutOrAfterClosingAListingRaises) {
    TempTree tree;
    FWDirectory directory(tree.Root(), FWFileTimeType::GMT);
    EXPECT_THROW(directory.Next(), FWEOperationNotAvailable);
    EXPECT_TRUE(directory.First());
    directory.SetPath(tree.Root(), FWFileTimeType::GMT);
    EXPECT_THROW(directory.Next(), FWEOperationNotAvailable);
}

TEST(FileStatRecord, StartsEmptyAndRefusesAnUnresolvedType) {
    const FWFileStat fresh;
    EXPECT_EQ(fresh.accessTime, 0);
    EXPECT_EQ(fresh.creationTime, 0);
    EXPECT_EQ(fresh.modificationTime, 0);
    EXPECT_FALSE(fresh.readOnly);
    EXPECT_EQ(fresh.size, 0);
    EXPECT_EQ(fresh.timeType, FWFileTimeType::Broken);
    EXPECT_TRUE(fresh.isFile);

    FWPlatformFileStatus status;
    status.kind = FWPlatformFileKind::Regular;
    status.modificationTime.seconds = FileTime;
    for (const FWFileTimeType type : {FWFileTimeType::Auto, static_cast<FWFileTimeType>(7)}) {
        FWFileStat stat;
        try {
            FWFileStat::Assign(status, stat, type);
            ADD_FAILURE() << "no exception for type " << static_cast<int>(type);
        } catch (const FWEInternal& e) {
            EXPECT_EQ(e.GetCode(), FWCodeInternal);
            // The location of the failed check: "internal consistency error (FW/src/FWDirectory.cpp:NN)".
            EXPECT_TRUE(IsInternalErrorIn(e.GetText(), "FW/src/FWDirectory.cpp"));
        }
    }
}

// A file dated after the range still reads as later than any time within it.
TEST(FileStatRecord, TimesBeforeTheSupportedRangeReadAsItsStartAndAfterItAsItsEnd) {
    const struct {
        int64_t seconds;
        FWTime expected;
    } cases[] = {
        {-5, 0},
        {INT64_MIN, 0},
        {0, 0},
        {FWTimeMax - 1, FWTimeMax - 1},
        {FWTimeMax, FWTimeMax - 1},
        {20000000000, FWTimeMax - 1},  // the year 2603
        {INT64_MAX, FWTimeMax - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        FWPlatformFileStatus status;
        status.kind = FWPlatformFileKind::Regular;
        status.modificationTime.seconds = c.seconds;
        status.accessTime.seconds = c.seconds;
        status.birthTime.seconds = c.seconds;
        status.hasBirthTime = true;
        FWFileStat stat;
        FWFileStat::Assign(status, stat, FWFileTimeType::GMT);
        EXPECT_EQ(stat.modificationTime, c.expected);
        EXPECT_EQ(stat.accessTime, c.expected);
        EXPECT_EQ(stat.creationTime, c.expected);
    }
}

TEST(FileStatRecord, LocalTimesAtTheEndsOfInt64ReadLikeAnyTimeOutOfRange) {
    // Today's offset would carry these past the ends of int64_t: east of UTC up, west of it down.
    const struct {
        const char* zone;
        int64_t seconds;
        int64_t outOfRange;  // a time beyond the same end of the range
    } cases[] = {
        {TestZoneBerlin, INT64_MAX, 2 * FWTimeMax},
        {TestZoneNewYork, INT64_MIN, -2 * FWTimeMax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedTimeZone zone(c.zone);
        FWPlatformFileStatus status;
        status.kind = FWPlatformFileKind::Regular;
        FWFileStat outOfRange;
        status.accessTime.seconds = status.modificationTime.seconds = c.outOfRange;
        FWFileStat::Assign(status, outOfRange, FWFileTimeType::Local);
        status.accessTime.seconds = status.modificationTime.seconds = c.seconds;
        FWFileStat stat;
        FWFileStat::Assign(status, stat, FWFileTimeType::Local);
        EXPECT_EQ(stat.modificationTime, outOfRange.modificationTime);
        EXPECT_EQ(stat.accessTime, outOfRange.accessTime);
        EXPECT_EQ(stat.creationTime, outOfRange.creationTime);
    }
}

}  // namespace
