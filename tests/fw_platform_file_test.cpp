#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fuse.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fw_acl.h"
#include "fw_stopped_child.h"
#include "fw_temp_tree.h"
#include "platform/FWPlatformFile.h"
#include "platform/FWPlatformLock.h"
#include "platform/FWPlatformStream.h"

namespace {

const char* const FullDevice = "/dev/full";

bool IsCloseOnExec(int fd) {
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

TEST(PlatformFile, AWriteThatFailsOnlyAtFlushIsReportedAtClose) {
    int error = -1;
    FILE* stream = FWPlatformOpenSharedStream(FullDevice, "wb", false, error);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(error, 0);
    // stdio keeps the bytes in its buffer: the device refuses them only when they are flushed.
    EXPECT_EQ(std::fwrite("x", 1, 1, stream), 1u);
    EXPECT_EQ(FWPlatformCloseStream(stream), ENOSPC);
}

TEST(PlatformFile, ADirectWriteToAFullDeviceFails) {
    FWPlatformFd fd;
    ASSERT_EQ(FWPlatformOpenFile(FullDevice, FWPlatformOpenMode::Write, false, fd), 0);
    EXPECT_EQ(FWPlatformWriteAll(fd.Get(), "data", 4), ENOSPC);
}

TEST(PlatformFile, DescriptorsAreCloseOnExecUnlessInheritable) {
    TempTree tree;
    tree.WriteFile("f", "x");
    FWPlatformFd privateFd;
    FWPlatformFd inheritableFd;
    ASSERT_EQ(FWPlatformOpenFile(tree.Path("f"), FWPlatformOpenMode::Read, false, privateFd), 0);
    ASSERT_EQ(FWPlatformOpenFile(tree.Path("f"), FWPlatformOpenMode::Read, true, inheritableFd), 0);
    EXPECT_TRUE(IsCloseOnExec(privateFd.Get()));
    EXPECT_FALSE(IsCloseOnExec(inheritableFd.Get()));

    int error = 0;
    FILE* stream = FWPlatformOpenSharedStream(tree.Path("f"), "rb", false, error);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(IsCloseOnExec(fileno(stream)));
    EXPECT_EQ(FWPlatformCloseStream(stream), 0);
}

// A user attribute set on an open file is read back by its name in the open directory; a link
// to that file is not followed (the link's own, which holds none, is read), nor is anything
// opened; one longer than the room given is refused, and one taken away is gone.
TEST(PlatformFile, AUserAttributeIsReadByNameWithoutFollowingALink) {
    TempTree tree;
    tree.WriteFile("f", "x");
    ASSERT_EQ(::symlink(tree.Path("f").c_str(), tree.Path("link").c_str()), 0);
    FWPlatformFd file;
    ASSERT_EQ(FWPlatformOpenFile(tree.Path("f"), FWPlatformOpenMode::Read, false, file), 0);
    const int set = FWPlatformSetUserAttribute(file.Get(), "user.velsum.test", "1700000000");
    if (FWPlatformUserAttributesRefused(set)) {
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    }
    ASSERT_EQ(set, 0);
    FWPlatformFd directory;
    ASSERT_EQ(FWPlatformOpenDirectory(tree.Root(), directory), 0);
    char value[24];
    size_t size = sizeof value;
    ASSERT_EQ(FWPlatformGetUserAttributeAt(directory.Get(), "f", "user.velsum.test", value, size), 0);
    EXPECT_EQ(std::string(value, size), "1700000000");
    size = sizeof value;
    EXPECT_NE(FWPlatformGetUserAttributeAt(directory.Get(), "link", "user.velsum.test", value, size), 0);
    EXPECT_EQ(size, 0U);
    size = 4;
    EXPECT_EQ(FWPlatformGetUserAttributeAt(directory.Get(), "f", "user.velsum.test", value, size), ERANGE);
    EXPECT_EQ(FWPlatformRemoveUserAttribute(file.Get(), "user.velsum.test"), 0);
    EXPECT_EQ(FWPlatformRemoveUserAttribute(file.Get(), "user.velsum.test"), 0);
    size = sizeof value;
    EXPECT_EQ(FWPlatformGetUserAttributeAt(directory.Get(), "f", "user.velsum.test", value, size), ENODATA);
}

TEST(PlatformFile, StreamsOpenInTheirStdioModes) {
    TempTree tree;
    tree.WriteFile("f", "one\n");
    int error = 0;
    FILE* append = FWPlatformOpenSharedStream(tree.Path("f"), "a", false, error);
    ASSERT_NE(append, nullptr);
    std::fputs("two\n", append);
    EXPECT_EQ(FWPlatformCloseStream(append), 0);
    EXPECT_EQ(tree.Read("f"), "one\ntwo\n");

    FILE* write = FWPlatformOpenSharedStream(tree.Path("f"), "wb", false, error);
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(FWPlatformCloseStream(write), 0);
    EXPECT_EQ(tree.Read("f"), "");

    EXPECT_EQ(FWPlatformOpenSharedStream(tree.Path("missing"), "rb", false, error), nullptr);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(FWPlatformOpenSharedStream(tree.Path("f"), "q", false, error), nullptr);
    EXPECT_EQ(error, EINVAL);
}

// Files the kernel makes up as they are read count as kernel files; files that hold what was
// written, on a disk or in memory (tmpfs), do not. A place not mounted here is left out.
TEST(PlatformFile, KernelFileSystemsAreToldByTheFilesDescriptor) {
    TempTree tree;
    tree.WriteFile("disk.txt", "on a disk");
    const struct {
        std::string path;
        bool kernel;
    } cases[] = {
        {"/proc/self/mounts", true},
        {"/sys/devices/system/cpu/online", true},
        {tree.Path("disk.txt"), false},
        {"/dev/shm", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int fd = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        bool kernel = !c.kernel;
        EXPECT_EQ(FWPlatformIsOnKernelFileSystem(fd, kernel), 0);
        EXPECT_EQ(kernel, c.kernel);
        ::close(fd);
    }
    bool kernel = true;
    EXPECT_EQ(FWPlatformIsOnKernelFileSystem(-1, kernel), EBADF);
    EXPECT_FALSE(kernel);
}

TEST(PlatformFile, OwnedDescriptorsCloseOnceAndMoveTheirOwnership) {
    TempTree tree;
    tree.WriteFile("f", "x");
    FWPlatformFd first;
    ASSERT_EQ(FWPlatformOpenFile(tree.Path("f"), FWPlatformOpenMode::Read, false, first), 0);
    const int raw = first.Get();
    FWPlatformFd second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(second.Get(), raw);
    EXPECT_EQ(second.Close(), 0);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.Close(), 0);
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
}

// A copy keeps the file open after the first descriptor is closed and its name removed: its
// number stays the file's, and it is closed on exec like the first.
TEST(PlatformFile, ADuplicateHoldsTheFileAfterTheFirstDescriptorCloses) {
    TempTree tree;
    tree.WriteFile("f", "held");
    FWPlatformFd first;
    ASSERT_EQ(FWPlatformOpenFile(tree.Path("f"), FWPlatformOpenMode::Read, false, first), 0);
    FWPlatformFileStatus opened;
    ASSERT_EQ(FWPlatformStatFd(first.Get(), opened), 0);
    FWPlatformFd copy;
    ASSERT_EQ(FWPlatformDuplicateFd(first.Get(), copy), 0);
    EXPECT_NE(copy.Get(), first.Get());
    EXPECT_TRUE(IsCloseOnExec(copy.Get()));
    EXPECT_EQ(first.Close(), 0);
    ASSERT_EQ(::unlink(tree.Path("f").c_str()), 0);
    FWPlatformFileStatus held;
    ASSERT_EQ(FWPlatformStatFd(copy.Get(), held), 0);
    EXPECT_EQ(held.inode, opened.inode);
    EXPECT_EQ(held.device, opened.device);
    char buffer[8] = {};
    EXPECT_EQ(::pread(copy.Get(), buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(std::string(buffer), "held");
    FWPlatformFd none;
    EXPECT_EQ(FWPlatformDuplicateFd(-1, none), EBADF);
    EXPECT_FALSE(none.IsOpen());
}

TEST(PlatformFile, ExclusiveCreationRefusesAnExistingFile) {
    TempTree tree;
    tree.WriteFile("f", "keep");
    FWPlatformFd fd;
    EXPECT_EQ(FWPlatformOpenFile(tree.Path("f"), FWPlatformOpenMode::CreateExclusive, false, fd), EEXIST);
    EXPECT_EQ(tree.Read("f"), "keep");
    std::string unique = tree.Path("t-XXXXXX.tmp");
    ASSERT_EQ(FWPlatformCreateUnique(unique, 4, fd), 0);
    EXPECT_EQ(unique.size(), tree.Path("t-XXXXXX.tmp").size());
    EXPECT_EQ(unique.find("XXXXXX"), std::string::npos);
    EXPECT_EQ(tree.Mode(unique.substr(tree.Root().size())), 0600u);
}

TEST(PlatformFile, RegularFileOpenRefusesOtherKindsAtOnceAndThenReadsBlocking) {
    TempTree tree;
    tree.WriteFile("f", "12345");
    tree.MakeDirectory("d");
    tree.MakeFifo("pipe");
    tree.MakeLink(tree.Path("f"), "link");
    const struct {
        const char* name;
        int error;
    } cases[] = {
        {"f", 0}, {"link", 0}, {"d", EISDIR}, {"pipe", EINVAL}, {"missing", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FWPlatformFd fd;
        FWPlatformFileStatus status;
        // A FIFO without a writer would block a plain open for reading here.
        ASSERT_EQ(FWPlatformOpenRegularFile(tree.Path(c.name), fd, status), c.error);
        EXPECT_EQ(fd.IsOpen(), c.error == 0);
        if (c.error == 0) {
            EXPECT_EQ(status.kind, FWPlatformFileKind::Regular);
            EXPECT_EQ(status.size, 5);
            EXPECT_TRUE(IsCloseOnExec(fd.Get()));
            EXPECT_EQ(::fcntl(fd.Get(), F_GETFL) & O_NONBLOCK, 0);
        }
    }
}

TEST(PlatformFile, SyncWritesAnOpenFileAndReportsABadDescriptor) {
    TempTree tree;
    FWPlatformFd fd;
    ASSERT_EQ(FWPlatformOpenFile(tree.Path("f"), FWPlatformOpenMode::Write, false, fd), 0);
    ASSERT_EQ(FWPlatformWriteAll(fd.Get(), "data", 4), 0);
    EXPECT_EQ(FWPlatformSyncData(fd.Get()), 0);
    EXPECT_EQ(FWPlatformSyncFile(fd.Get()), 0);
    EXPECT_EQ(FWPlatformSyncData(-1), EBADF);
    EXPECT_EQ(FWPlatformSyncFile(-1), EBADF);
}

TEST(PlatformFile, WorkBelowADirectoryNeverFollowsALink) {
    TempTree tree;
    tree.MakeDirectory("real/sub");
    tree.MakeDirectory("elsewhere");
    tree.WriteFile("file", "x");
    tree.WriteFile("elsewhere/kept", "kept");
    tree.MakeLink(tree.Path("real"), "root");
    tree.MakeLink(tree.Path("elsewhere"), "real/linked");
    tree.MakeLink(tree.Path("elsewhere/kept"), "real/planted");

    // The directory itself may be reached through a link.
    FWPlatformFd root;
    ASSERT_EQ(FWPlatformOpenDirectory(tree.Path("root"), root), 0);
    EXPECT_EQ(FWPlatformOpenDirectory(tree.Path("file"), root), ENOTDIR);
    ASSERT_EQ(FWPlatformOpenDirectory(tree.Path("root"), root), 0);
    FWPlatformFd below;
    EXPECT_EQ(FWPlatformOpenDirectoryAt(root.Get(), "sub", below), 0);
    EXPECT_EQ(FWPlatformOpenDirectoryAt(root.Get(), "linked", below), ENOTDIR);
    EXPECT_EQ(FWPlatformOpenDirectoryAt(root.Get(), "planted", below), ENOTDIR);
    EXPECT_EQ(FWPlatformOpenDirectoryAt(root.Get(), "missing", below), ENOENT);
    EXPECT_EQ(FWPlatformMakeDirectoryAt(root.Get(), "made"), 0);
    EXPECT_EQ(FWPlatformMakeDirectoryAt(root.Get(), "linked"), EEXIST);

    // A new file never lands at a link's target; a rename replaces the link itself.
    FWPlatformFd file;
    EXPECT_EQ(FWPlatformOpenFileAt(root.Get(), "planted", FWPlatformOpenMode::CreateExclusive, file), EEXIST);
    EXPECT_EQ(FWPlatformOpenFileAt(root.Get(), "planted", FWPlatformOpenMode::Write, file), ELOOP);
    ASSERT_EQ(FWPlatformOpenFileAt(root.Get(), "new", FWPlatformOpenMode::CreateExclusive, file, 0600), 0);
    EXPECT_TRUE(IsCloseOnExec(file.Get()));
    EXPECT_EQ(FWPlatformWriteAll(file.Get(), "new", 3), 0);
    EXPECT_EQ(FWPlatformSetTimesFd(file.Get(), {1200000000, 0}, {1300000000, 0}), 0);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(FWPlatformRenameAt(root.Get(), "new", root.Get(), "planted"), 0);

    EXPECT_EQ(tree.Read("real/planted"), "new");
    EXPECT_EQ(tree.ModificationTime("real/planted"), 1300000000);
    EXPECT_EQ(tree.Mode("real/planted"), 0600u);
    EXPECT_EQ(tree.Read("elsewhere/kept"), "kept");
    EXPECT_EQ(tree.List("elsewhere"), "kept");
    EXPECT_EQ(tree.List("real"), "linked,made,planted,sub");
}

// What stands at "d" before the directory is made there, or takes its place once it is made.
enum class AtTheName { Nothing, Directory, Link, File, SwappedForAFolderWithAFile, SwappedForALink };

struct MakeOpenCase {
    const char* name;
    AtTheName at;
    int error;
    bool made;
};

void PrintTo(const MakeOpenCase& makeCase, std::ostream* out) {
    *out << makeCase.name;
}

class MakeDirectoryOpen : public ::testing::TestWithParam<MakeOpenCase> {
protected:
    void TearDown() override { FWPlatformDirectoryMadeHook = nullptr; }

    // The tree of the running case, for the hook.
    static inline const TempTree* tree_ = nullptr;
    static inline AtTheName swap_ = AtTheName::Nothing;
    static void Swap(const std::string& name) {
        EXPECT_EQ(::rename(tree_->Path(name).c_str(), tree_->Path("aside").c_str()), 0);
        if (swap_ == AtTheName::SwappedForALink) {
            tree_->MakeLink(tree_->Path("full"), name);
        } else {
            EXPECT_EQ(::rename(tree_->Path("full").c_str(), tree_->Path(name).c_str()), 0);
        }
    }
};

// The directory opened is the one made only when it is the new, empty one of the process's
// account: one found at the name, or put there after it was made, opens as found.
TEST_P(MakeDirectoryOpen, TellsWhetherItOpenedTheDirectoryItMade) {
    const MakeOpenCase& c = GetParam();
    TempTree tree;
    tree.MakeDirectory("full");
    tree.WriteFile("full/f", "x");
    switch (c.at) {
        case AtTheName::Directory:
            tree.MakeDirectory("d");
            break;
        case AtTheName::Link:
            tree.MakeLink(tree.Path("full"), "d");
            break;
        case AtTheName::File:
            tree.WriteFile("d", "file");
            break;
        case AtTheName::SwappedForAFolderWithAFile:
        case AtTheName::SwappedForALink:
            tree_ = &tree;
            swap_ = c.at;
            FWPlatformDirectoryMadeHook = &MakeDirectoryOpen::Swap;
            break;
        case AtTheName::Nothing:
            break;
    }
    FWPlatformFd root;
    ASSERT_EQ(FWPlatformOpenDirectory(tree.Root(), root), 0);
    FWPlatformFd opened;
    bool made = !c.made;
    EXPECT_EQ(FWPlatformMakeDirectoryOpenAt(root.Get(), "d", 0700, opened, made), c.error);
    EXPECT_EQ(made, c.made);
    if (c.error == 0) {
        FWPlatformFileStatus status;
        ASSERT_EQ(FWPlatformStatFd(opened.Get(), status), 0);
        EXPECT_EQ(status.inode, static_cast<uint64_t>(tree.Stat("d").st_ino));
    }
}

const MakeOpenCase MakeOpenCases[] = {
    {"New", AtTheName::Nothing, 0, true},
    {"FoundThere", AtTheName::Directory, 0, false},
    {"ALinkThere", AtTheName::Link, ELOOP, false},
    {"AFileThere", AtTheName::File, EEXIST, false},
    {"SwappedForAFolderWithAFile", AtTheName::SwappedForAFolderWithAFile, 0, false},
    {"SwappedForALink", AtTheName::SwappedForALink, ELOOP, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, MakeDirectoryOpen, ::testing::ValuesIn(MakeOpenCases),
                         [](const ::testing::TestParamInfo<MakeOpenCase>& info) { return info.param.name; });

// Kernel resolution (openat2) and the walk one name at a time give the same answers.
class DirectoryBeneath : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { FWPlatformUseResolveBeneath(GetParam()); }
    void TearDown() override { FWPlatformUseResolveBeneath(true); }
};

TEST_P(DirectoryBeneath, OpensOnlyDirectoriesBelowTheRootWithoutFollowingALinkAtAnyLevel) {
    TempTree tree;
    tree.MakeDirectory("root/a/b/c");
    tree.MakeDirectory("outside/b/c");
    tree.WriteFile("root/a/file", "x");
    tree.WriteFile("outside/b/c/secret", "secret");
    tree.MakeLink(tree.Path("outside"), "root/linked");
    tree.MakeLink(tree.Path("outside/b"), "root/a/linkedb");
    tree.MakeLink("../..", "root/a/up");
    FWPlatformFd root;
    ASSERT_EQ(FWPlatformOpenDirectory(tree.Path("root"), root), 0);

    const struct {
        const char* path;
        int error;
    } cases[] = {
        {"", 0},
        {"a", 0},
        {"a/b/c", 0},
        {"a/b/c/", 0},
        {"linked", ELOOP},
        {"linked/b", ELOOP},
        {"a/linkedb/c", ELOOP},
        {"a/linkedb", ELOOP},
        {"a/up/outside", ELOOP},
        {"a/file", ENOTDIR},
        {"a/missing/c", ENOENT},
        {"../outside", EXDEV},
        {"a/../a", EXDEV},
        {"./a", EXDEV},
        {"/tmp", EXDEV},
        {"a//b", EXDEV},
    };
    for (const auto& c : cases) {
        for (const bool listable : {false, true}) {
            SCOPED_TRACE(std::string(c.path) + (listable ? " listable" : " as a place"));
            FWPlatformFd fd;
            const int error = FWPlatformOpenDirectoryBeneath(root.Get(), c.path, listable, fd);
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(fd.IsOpen(), c.error == 0);
        }
    }

    FWPlatformFd deep;
    ASSERT_EQ(FWPlatformOpenDirectoryBeneath(root.Get(), "a/b", true, deep), 0);
    FWPlatformDirectoryStream listing;
    ASSERT_EQ(listing.OpenAt(deep.Get(), "."), 0);
    std::string name;
    std::string names;
    int error = 0;
    while (listing.Read(name, error)) {
        if (name != "." && name != "..") {
            names += name;
        }
    }
    EXPECT_EQ(error, 0);
    EXPECT_EQ(names, "c");
}

INSTANTIATE_TEST_SUITE_P(KernelAndWalk, DirectoryBeneath, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Kernel" : "Walk"; });

TEST(PlatformFile, AFileWithoutANameVanishesUnlessLinkedIn) {
    TempTree tree;
    tree.MakeDirectory("dir");
    FWPlatformFd directory;
    ASSERT_EQ(FWPlatformOpenDirectory(tree.Path("dir"), directory), 0);
    {
        FWPlatformFd dropped;
        const int error = FWPlatformCreateUnnamedAt(directory.Get(), dropped, 0600);
        if (error == EOPNOTSUPP) {
            GTEST_SKIP() << "the temporary directory's file system has no files without a name";
        }
        ASSERT_EQ(error, 0);
        EXPECT_TRUE(IsCloseOnExec(dropped.Get()));
        EXPECT_EQ(FWPlatformWriteAll(dropped.Get(), "dropped", 7), 0);
    }
    EXPECT_EQ(tree.List("dir"), "");

    FWPlatformFd kept;
    ASSERT_EQ(FWPlatformCreateUnnamedAt(directory.Get(), kept, 0600), 0);
    EXPECT_EQ(FWPlatformWriteAll(kept.Get(), "kept", 4), 0);
    FWPlatformFileStatus status;
    ASSERT_EQ(FWPlatformStatFd(kept.Get(), status), 0);
    EXPECT_EQ(status.mode, 0600u);
    ASSERT_EQ(FWPlatformLinkAt(kept.Get(), directory.Get(), "kept"), 0);
    // A name that is taken, a link included, is never replaced.
    tree.MakeLink(tree.Path("elsewhere"), "dir/planted");
    EXPECT_EQ(FWPlatformLinkAt(kept.Get(), directory.Get(), "planted"), EEXIST);
    std::string name = "t.XXXXXX.tmp";
    ASSERT_EQ(FWPlatformLinkUniqueAt(kept.Get(), directory.Get(), name, 4), 0);
    EXPECT_EQ(name.size(), 12u);
    EXPECT_NE(name, "t.XXXXXX.tmp");
    EXPECT_EQ(tree.Read("dir/kept"), "kept");
    EXPECT_EQ(tree.Read("dir/" + name), "kept");
    EXPECT_FALSE(tree.Exists("elsewhere"));
}

TEST(PlatformFile, ARegularFileBelowADirectoryOpensWithoutFollowingALink) {
    TempTree tree;
    tree.MakeDirectory("dir");
    tree.WriteFile("dir/file", "content");
    tree.WriteFile("secret", "secret");
    tree.MakeLink(tree.Path("secret"), "dir/link");
    tree.MakeFifo("dir/fifo");
    FWPlatformFd directory;
    ASSERT_EQ(FWPlatformOpenDirectory(tree.Path("dir"), directory), 0);
    FWPlatformFd file;
    FWPlatformFileStatus status;
    ASSERT_EQ(FWPlatformOpenRegularFileAt(directory.Get(), "file", file, status), 0);
    EXPECT_EQ(status.size, 7);
    EXPECT_EQ(FWPlatformOpenRegularFileAt(directory.Get(), "link", file, status), ELOOP);
    EXPECT_EQ(FWPlatformOpenRegularFileAt(directory.Get(), "fifo", file, status), EINVAL);
    // The opened file is reached by its descriptor's path whatever became of its name.
    ASSERT_EQ(FWPlatformOpenRegularFileAt(directory.Get(), "file", file, status), 0);
    ASSERT_EQ(::rename(tree.Path("dir/file").c_str(), tree.Path("moved").c_str()), 0);
    FWPlatformFd again;
    ASSERT_EQ(
        FWPlatformOpenFile(FWPlatformDescriptorPath(file.Get()), FWPlatformOpenMode::Read, false, again), 0);
    char buffer[16] = {};
    size_t got = 0;
    EXPECT_EQ(FWPlatformRead(again.Get(), buffer, sizeof buffer, got), 0);
    EXPECT_EQ(std::string(buffer, got), "content");
}

// A link followed to the file it is expected to name: what it names is looked at first, and
// anything else is refused without being opened.
struct LinkTargetCase {
    const char* name;
    const char* linkTo;  // in the tree
    int error;
};

class LinkTarget : public ::testing::TestWithParam<LinkTargetCase> {};

TEST_P(LinkTarget, IsFollowedOnlyToTheFileExpected) {
    const LinkTargetCase& c = GetParam();
    TempTree tree;
    tree.WriteFile("expected", "expected");
    tree.WriteFile("other", "other");
    tree.MakeDirectory("directory");
    tree.MakeFifo("fifo");
    tree.MakeDirectory("dir");
    tree.MakeLink(tree.Path(c.linkTo), "dir/link");
    FWPlatformFileStatus expected;
    ASSERT_EQ(FWPlatformStat(tree.Path("expected"), false, expected), 0);
    const FWPlatformFileId target = FWPlatformFileIdOf(expected);
    FWPlatformFd directory;
    ASSERT_EQ(FWPlatformOpenDirectory(tree.Path("dir"), directory), 0);

    FWPlatformFd file;
    FWPlatformFileStatus status;
    // A FIFO without a writer would block an open for reading here.
    EXPECT_EQ(FWPlatformOpenRegularFileAt(directory.Get(), "link", file, status, &target), c.error);
    EXPECT_EQ(file.IsOpen(), c.error == 0);
    if (c.error == 0) {
        EXPECT_EQ(status.inode, expected.inode);
        char buffer[16] = {};
        size_t got = 0;
        EXPECT_EQ(FWPlatformRead(file.Get(), buffer, sizeof buffer, got), 0);
        EXPECT_EQ(std::string(buffer, got), "expected");
        EXPECT_EQ(::fcntl(file.Get(), F_GETFL) & O_NONBLOCK, 0);
    }
    // Without a target no link is followed.
    EXPECT_EQ(FWPlatformOpenRegularFileAt(directory.Get(), "link", file, status), ELOOP);
}

const LinkTargetCase LinkTargetCases[] = {
    {"ToTheFileExpected", "expected", 0}, {"ToAnotherFile", "other", ELOOP},
    {"ToADirectory", "directory", ELOOP}, {"ToAFifo", "fifo", ELOOP},
    {"ToNothing", "missing", ENOENT},
};

INSTANTIATE_TEST_SUITE_P(Cases, LinkTarget, ::testing::ValuesIn(LinkTargetCases),
                         [](const ::testing::TestParamInfo<LinkTargetCase>& info) {
                             return info.param.name;
                         });

// Whose a file or a folder is, by owner, group and mode, for the process's own account, and by
// the ACL entries of a real file or folder.
struct DistrustCase {
    const char* name;
    FWPlatformFileKind kind;
    bool otherOwner;
    bool otherGroup;
    uint32_t mode;
    FWPlatformDistrust expected;
    // setfacl's text, and the entry named as getfacl names it ("" for none); %U and %G stand for
    // the process's own user and group, %O for the other group of otherGroup.
    const char* acl = nullptr;
    const char* entry = "";
};

std::string WithIds(std::string text) {
    const std::pair<const char*, unsigned> ids[] = {
        {"%U", ::geteuid()}, {"%G", ::getegid()}, {"%O", ::getegid() + 1}};
    for (const auto& [mark, id] : ids) {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
            text.replace(at, 2, std::to_string(id));
        }
    }
    return text;
}

std::string EntryText(const FWPlatformAclEntry& entry) {
    if (entry.error != 0) {
        return "unreadable";
    }
    return std::string(entry.defaultAcl ? "default:" : "") + (entry.group ? "group:" : "user:") +
           std::to_string(entry.id);
}

class Distrust : public ::testing::TestWithParam<DistrustCase> {};

TEST_P(Distrust, NamesWhatAnotherAccountMayChange) {
    const DistrustCase& c = GetParam();
    TempTree tree;
    std::string noAcl;
    if (c.acl != nullptr && !AclSupported(tree.Root(), noAcl)) {
        GTEST_SKIP() << noAcl;
    }
    const bool folder = c.kind == FWPlatformFileKind::Directory;
    const std::string path = tree.Path("it");
    FWPlatformFd fd;
    if (folder) {
        tree.MakeDirectory("it");
    } else {
        tree.WriteFile("it", "");
    }
    if (c.acl != nullptr) {
        SetAcl(path, WithIds(c.acl));
    }
    // A folder as the archive's is open: only as a place.
    ASSERT_EQ(folder ? FWPlatformOpenDirectory(path, fd)
                     : FWPlatformOpenFile(path, FWPlatformOpenMode::Read, false, fd),
              0);
    FWPlatformFileStatus status;
    status.kind = c.kind;
    status.owner = c.otherOwner ? ::geteuid() + 1 : ::geteuid();
    status.group = c.otherGroup ? ::getegid() + 1 : ::getegid();
    status.mode = c.mode;

    const FWPlatformDistrustReason distrust = FWPlatformDistrustOf(fd.Get(), status);

    EXPECT_EQ(distrust.kind, c.expected);
    EXPECT_EQ(distrust.kind == FWPlatformDistrust::EntryWritable ? EntryText(distrust.entry) : "",
              WithIds(c.entry));
}

const DistrustCase DistrustCases[] = {
    {"OwnFile", FWPlatformFileKind::Regular, false, false, 0644, FWPlatformDistrust::None},
    {"OwnFolderOwnGroupMayWrite", FWPlatformFileKind::Directory, false, false, 02775,
     FWPlatformDistrust::None},
    {"OwnFolderOtherGroupReads", FWPlatformFileKind::Directory, false, true, 0755, FWPlatformDistrust::None},
    {"OtherOwner", FWPlatformFileKind::Directory, true, false, 0700, FWPlatformDistrust::OtherOwner},
    {"OthersMayWrite", FWPlatformFileKind::Directory, false, false, 01777,
     FWPlatformDistrust::OthersWritable},
    {"OtherGroupMayWrite", FWPlatformFileKind::Regular, false, true, 0664, FWPlatformDistrust::GroupWritable},
    {"FolderGivesOtherGroup", FWPlatformFileKind::Directory, false, true, 02755,
     FWPlatformDistrust::GroupGiven},
    {"FileWithSetGroupId", FWPlatformFileKind::Regular, false, true, 02755, FWPlatformDistrust::None},
    {"EntryLetsAnotherAccountWrite", FWPlatformFileKind::Directory, false, false, 0755,
     FWPlatformDistrust::EntryWritable, "u:12345:rwx", "user:12345"},
    // The mask holds the entry back only until the next change of mode.
    {"MaskedEntryForAnotherAccount", FWPlatformFileKind::Directory, false, false, 0755,
     FWPlatformDistrust::EntryWritable, "u:12345:rwx,m::rx", "user:12345"},
    {"EntryLetsAnotherAccountRead", FWPlatformFileKind::Directory, false, false, 0755,
     FWPlatformDistrust::None, "u:12345:rx"},
    {"DefaultEntryLetsAnotherAccountWrite", FWPlatformFileKind::Directory, false, false, 0755,
     FWPlatformDistrust::EntryWritable, "d:u:12345:rwx", "default:user:12345"},
    {"DefaultEntryLetsAnotherAccountRead", FWPlatformFileKind::Directory, false, false, 0755,
     FWPlatformDistrust::None, "d:u:12345:rx"},
    {"DefaultEntryLetsAnotherGroupWrite", FWPlatformFileKind::Directory, false, false, 0755,
     FWPlatformDistrust::EntryWritable, "d:g:12345:rwx", "default:group:12345"},
    {"FileEntryLetsAnotherGroupWrite", FWPlatformFileKind::Regular, false, false, 0644,
     FWPlatformDistrust::EntryWritable, "g:12345:rw", "group:12345"},
    {"EntriesForOwnAccountAndGroup", FWPlatformFileKind::Directory, false, false, 0755,
     FWPlatformDistrust::None, "u:%U:rwx,g:%G:rwx,d:u:%U:rwx,d:g:%G:rwx"},
    {"OtherOwningGroupMayWriteByItsEntry", FWPlatformFileKind::Directory, false, true, 0755,
     FWPlatformDistrust::EntryWritable, "g::rwx,m::rx", "group:%O"},
    {"OwnOwningGroupMayWriteByItsEntry", FWPlatformFileKind::Directory, false, false, 0755,
     FWPlatformDistrust::None, "g::rwx,m::rx"},
    // The mode is looked at first: its reason is named.
    {"OtherOwnerWithEntries", FWPlatformFileKind::Directory, true, false, 0755,
     FWPlatformDistrust::OtherOwner, "u:12345:rwx"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Distrust, ::testing::ValuesIn(DistrustCases),
                         [](const ::testing::TestParamInfo<DistrustCase>& info) { return info.param.name; });

// A folder's path walked as root walks its restore folder's: each link on the way is followed only
// where it is the process's own in a folder no other account may write, a sticky one too (another
// account may still add names there, also a link of the process's moved in from elsewhere). The
// other account is the id 12345, whose links and folders only root can make; a refused link of
// the process's own names why its folder was not trusted.
TEST(TrustedWalk, FollowsOnlyLinksNoOtherAccountCouldHavePlaced) {
    TempTree tree;
    constexpr unsigned kOther = 12345;
    const bool root = ::geteuid() == 0;
    std::string noAcl;
    const bool acl = AclSupported(tree.Root(), noAcl);
    tree.MakeDirectory("own/real/deep");
    tree.WriteFile("own/file", "x");
    tree.MakeLink(tree.Path("own/real"), "own/absolute");
    tree.MakeLink("real", "own/relative");
    tree.MakeLink("../own/real", "own/others");
    tree.MakeLink("loop", "own/loop");
    // Sticky folders, each with a link of the process's own to own/real.
    const struct {
        const char* name;
        mode_t mode;
        bool otherOwner;
        bool otherGroup;
        const char* acl;
    } sticky[] = {
        {"shared", 01777, false, false, nullptr},       // as /tmp
        {"closed", 01755, false, false, nullptr},       // no one else may write
        {"team", 01775, false, true, nullptr},          // another group may write
        {"others", 01777, true, false, nullptr},        // another account's
        {"entry", 01755, false, false, "u:12345:rwx"},  // an ACL entry lets another account write
    };
    for (const auto& folder : sticky) {
        tree.MakeDirectory(folder.name);
        tree.MakeLink("../own/real", std::string(folder.name) + "/mine");
        const std::string path = tree.Path(folder.name);
        if (root && (folder.otherOwner || folder.otherGroup)) {
            ASSERT_EQ(::chown(path.c_str(), folder.otherOwner ? kOther : 0, folder.otherGroup ? kOther : 0),
                      0);
        }
        ASSERT_EQ(::chmod(path.c_str(), folder.mode), 0);
        if (folder.acl != nullptr && acl) {
            SetAcl(path, folder.acl);
        }
    }
    if (root) {
        ASSERT_EQ(::lchown(tree.Path("own/others").c_str(), kOther, kOther), 0);
    }
    enum Needs { Nothing, Root, Acl };
    const struct {
        const char* path;
        int error;
        const char* link;  // the link refused, below the tree
        Needs needs;       // another account's ids take root; an ACL entry a file system with them
        FWPlatformDistrust folder = FWPlatformDistrust::None;  // why an own link's folder was not trusted
    } cases[] = {
        {"own/real/deep", 0, "", Nothing},
        {"own/relative/deep", 0, "", Nothing},
        {"own/absolute/deep/", 0, "", Nothing},
        {"own/real/../real/./deep", 0, "", Nothing},
        {"own/relative/../real/deep", 0, "", Nothing},
        {"closed/mine/deep", 0, "", Nothing},
        {"shared/mine/deep", ELOOP, "shared/mine", Nothing, FWPlatformDistrust::OthersWritable},
        {"team/mine/deep", ELOOP, "team/mine", Root, FWPlatformDistrust::GroupWritable},
        {"others/mine/deep", ELOOP, "others/mine", Root, FWPlatformDistrust::OtherOwner},
        {"entry/mine/deep", ELOOP, "entry/mine", Acl, FWPlatformDistrust::EntryWritable},
        {"own/others/deep", ELOOP, "own/others", Root},
        {"own/loop", ELOOP, "", Nothing},
        {"own/file", ENOTDIR, "", Nothing},
        {"own/relative/new/newer", ENOENT, "", Nothing},
    };
    for (const auto& c : cases) {
        if ((c.needs == Root && !root) || (c.needs == Acl && !acl)) {
            continue;
        }
        SCOPED_TRACE(c.path);
        FWPlatformTrustedWalk walk;
        const int error = FWPlatformOpenDirectoryTrusting(tree.Path(c.path), walk);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(walk.link, *c.link == '\0' ? "" : tree.Path(c.link));
        if (*c.link != '\0') {
            const bool others = std::string(c.link) == "own/others";
            EXPECT_EQ(walk.linkOwner, others ? kOther : ::geteuid());
            EXPECT_EQ(walk.folderDistrust.kind, c.folder);
        }
        if (error == 0) {
            FWPlatformFileStatus reached;
            FWPlatformFileStatus deep;
            ASSERT_EQ(FWPlatformStatFd(walk.directory.Get(), reached), 0);
            ASSERT_EQ(FWPlatformStat(tree.Path("own/real/deep"), false, deep), 0);
            EXPECT_EQ(reached.inode, deep.inode);
        }
        if (error == ENOENT) {
            EXPECT_EQ(walk.missing, (std::vector<std::string>{"new", "newer"}));
            FWPlatformFileStatus reached;
            FWPlatformFileStatus real;
            ASSERT_EQ(FWPlatformStatFd(walk.directory.Get(), reached), 0);
            ASSERT_EQ(FWPlatformStat(tree.Path("own/real"), false, real), 0);
            EXPECT_EQ(reached.inode, real.inode);
        }
    }
}

// A file as a listing found it is judged as FWPlatformDistrustOf judges it, except for an entry the
// mask holds back (where the mode gives the group no write, no entry may write); one no longer
// there as listed counts as one whose ACL cannot be read.
TEST(DistrustOfListedFile, ReadsTheAclOnlyWhereTheModeLeavesItOpen) {
    TempTree tree;
    std::string noAcl;
    const bool acl = AclSupported(tree.Root(), noAcl);
    const struct {
        const char* name;
        mode_t mode;
        const char* acl;
        FWPlatformDistrust expected;
        const char* entry;
    } cases[] = {
        {"OwnFile", 0644, nullptr, FWPlatformDistrust::None, ""},
        {"OthersMayWrite", 0646, nullptr, FWPlatformDistrust::OthersWritable, ""},
        {"OwnGroupMayWrite", 0664, nullptr, FWPlatformDistrust::None, ""},
        {"EntryLetsAnotherAccountWrite", 0644, "u:12345:rw", FWPlatformDistrust::EntryWritable, "user:12345"},
        {"MaskedEntryForAnotherAccount", 0644, "u:12345:rw,m::r", FWPlatformDistrust::None, ""},
        {"EntryLetsAnotherAccountRead", 0644, "u:12345:r", FWPlatformDistrust::None, ""},
    };
    FWPlatformFd directory;
    ASSERT_EQ(FWPlatformOpenDirectory(tree.Root(), directory), 0);
    for (const auto& c : cases) {
        if (c.acl != nullptr && !acl) {
            continue;
        }
        SCOPED_TRACE(c.name);
        tree.WriteFile(c.name, "", c.mode);
        if (c.acl != nullptr) {
            SetAcl(tree.Path(c.name), c.acl);
        }
        FWPlatformFileStatus status;
        ASSERT_EQ(FWPlatformStatAt(directory.Get(), c.name, false, status), 0);

        const FWPlatformDistrustReason distrust =
            FWPlatformDistrustOfListedFile(directory.Get(), c.name, status, FWPlatformEffectiveIds());

        EXPECT_EQ(distrust.kind, c.expected);
        EXPECT_EQ(distrust.kind == FWPlatformDistrust::EntryWritable ? EntryText(distrust.entry) : "",
                  c.entry);
    }
    FWPlatformFileStatus gone;
    tree.WriteFile("gone", "", 0664);
    ASSERT_EQ(FWPlatformStatAt(directory.Get(), "gone", false, gone), 0);
    ASSERT_EQ(::unlink(tree.Path("gone").c_str()), 0);
    const FWPlatformDistrustReason distrust =
        FWPlatformDistrustOfListedFile(directory.Get(), "gone", gone, FWPlatformEffectiveIds());
    EXPECT_EQ(distrust.kind, FWPlatformDistrust::EntryWritable);
    EXPECT_EQ(EntryText(distrust.entry), "unreadable");
}

// The owner is part of the file expected: the same inode given to another account since is not it.
TEST(LinkTargetOwner, IsPartOfTheFileExpected) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving the file away needs root";
    }
    constexpr uid_t kOtherAccount = 65534;
    TempTree tree;
    tree.WriteFile("expected", "expected");
    tree.MakeDirectory("dir");
    tree.MakeLink(tree.Path("expected"), "dir/link");
    FWPlatformFileStatus seen;
    ASSERT_EQ(FWPlatformStat(tree.Path("expected"), false, seen), 0);
    ASSERT_EQ(::chown(tree.Path("expected").c_str(), kOtherAccount, static_cast<gid_t>(-1)), 0);
    FWPlatformFd directory;
    ASSERT_EQ(FWPlatformOpenDirectory(tree.Path("dir"), directory), 0);
    FWPlatformFd file;
    FWPlatformFileStatus status;

    const FWPlatformFileId before = FWPlatformFileIdOf(seen);
    EXPECT_EQ(FWPlatformOpenRegularFileAt(directory.Get(), "link", file, status, &before), ELOOP);
    EXPECT_FALSE(file.IsOpen());

    ASSERT_EQ(FWPlatformStat(tree.Path("expected"), false, seen), 0);
    const FWPlatformFileId now = FWPlatformFileIdOf(seen);
    EXPECT_EQ(FWPlatformOpenRegularFileAt(directory.Get(), "link", file, status, &now), 0);
}

TEST(PlatformFile, ADirectoryTakesItsModeWhateverTheUmask) {
    TempTree tree;
    FWPlatformFd root;
    ASSERT_EQ(FWPlatformOpenDirectory(tree.Root(), root), 0);
    const mode_t previous = ::umask(077);
    EXPECT_EQ(FWPlatformGetUmask(), 077u);
    ASSERT_EQ(FWPlatformMakeDirectoryAt(root.Get(), "made"), 0);
    FWPlatformFd made;
    ASSERT_EQ(FWPlatformOpenDirectoryAt(root.Get(), "made", made), 0);
    EXPECT_EQ(FWPlatformChangeModeFd(made.Get(), 0755), 0);
    ::umask(previous);
    EXPECT_EQ(FWPlatformGetUmask(), static_cast<uint32_t>(previous));
    EXPECT_EQ(tree.Mode("made"), 0755u);
}

}  // namespace

namespace {

// The lock table a case feeds to the lock question in place of /proc/locks.
std::string fedTable;
int FeedTable(std::string& table) {
    table = fedTable;
    return 0;
}

// A child process that holds an exclusive flock on the file at path (as nobody where asked and
// the test runs as root) until the end of the scope.
int HoldFlock(const std::string& path, bool asNobody, const StoppedChild::Stop& stop) {
    const struct passwd* nobody = asNobody ? ::getpwnam("nobody") : nullptr;
    const bool dropped = !asNobody || (nobody != nullptr && ::setgroups(0, nullptr) == 0 &&
                                       ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0);
    const int fd = dropped ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    stop(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0);
    return 0;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

// The lock table as other kernels and file systems print it: a real process holds a flock on a
// real file (root's own, or nobody's, a reader's, where the test runs as root), and the table
// that the question reads names it by another device (btrfs names the file system's), in other
// spacing, behind more lines than 16 MB hold, by a pid that holds nothing or by none, or misses
// it (as a table read while other locks come and go can). The holder is found through its own
// descriptors and judged by its account in every form.
TEST(LockHolders, AreFoundThroughTheirDescriptorsWhateverTheTablePrints) {
    TempTree tree;
    tree.WriteFile("db.bin", "half new, half old", 0644);
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0755), 0);
    FWPlatformFd fd;
    FWPlatformFileStatus status;
    ASSERT_EQ(FWPlatformOpenRegularFile(tree.Path("db.bin"), fd, status), 0);
    const std::string inode = std::to_string(status.inode);
    std::string unrelated;
    for (int i = 1; i <= 300000; ++i) {
        unrelated += std::to_string(i) +
                     ": FLOCK  ADVISORY  WRITE 1 00:2b:" + std::to_string(status.inode + i) + " 0 EOF\n";
    }
    const struct {
        const char* name;
        std::string table;
    } cases[] = {
        {"TheFileSystemsDevice", "1: FLOCK  ADVISORY  WRITE {pid} {dev}:{ino} 0 EOF\n"},
        {"ASubvolumesFileSystem", "1: FLOCK  ADVISORY  WRITE {pid} 00:2b:{ino} 0 EOF\n"},
        {"TabsAndMoreColumns", "12:\tFLOCK\tADVISORY\tWRITE\t{pid}\t103:0a:{ino}\t0\tEOF\tmore\n"},
        {"BehindMoreThan16MB", unrelated + "1: FLOCK  ADVISORY  WRITE {pid} 00:2b:{ino} 0 EOF"},
        {"APidThatHoldsNothing", "1: FLOCK  ADVISORY  WRITE {self} 00:2b:{ino} 0 EOF\n"},
        {"NoPid", "1: FLOCK  ADVISORY  WRITE 0 00:2b:{ino} 0 EOF\n"},
        {"OnlyAWaitersLine", "1: -> FLOCK  ADVISORY  WRITE {self} 00:2b:{ino} 0 EOF\n"},
        {"NoLineOfTheFile", "1: FLOCK  ADVISORY  WRITE {pid} 00:2b:1{ino} 0 EOF\n"},
    };
    char device[32];
    std::snprintf(device, sizeof device, "%02x:%02x", major(status.device), minor(status.device));
    FWPlatformReadLockTableWith(FeedTable);
    for (const bool byNobody : {false, true}) {
        if (byNobody && ::geteuid() != 0) {
            continue;
        }
        const std::string path = tree.Path("db.bin");
        const StoppedChild holder(
            [&path, byNobody](const StoppedChild::Stop& stop) { return HoldFlock(path, byNobody, stop); });
        ASSERT_TRUE(holder.Reached());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (byNobody ? " by nobody" : " by the owner"));
            fedTable = Replaced(
                Replaced(Replaced(Replaced(c.table, "{pid}", std::to_string(holder.Pid())), "{ino}", inode),
                         "{dev}", device),
                "{self}", std::to_string(::getpid()));
            EXPECT_EQ(FWPlatformWriterHoldsLock(fd.Get(), status.device, status.inode,
                                                FWPlatformLocks::Exclusive, fd.Get(), status, true),
                      !byNobody);
        }
    }
    FWPlatformReadLockTableWith(nullptr);
}

namespace {

// The lock question asked by a process of the account (its own file at path, open here), as a
// plain account's run asks it: whether a writer holds the lock it meets.
bool AskedAs(uid_t account, gid_t group, const std::string& path) {
    const StoppedChild asker([&](const StoppedChild::Stop& stop) {
        FWPlatformFd fd;
        FWPlatformFileStatus status;
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(group) == 0 && ::setuid(account) == 0 &&
                             FWPlatformOpenRegularFile(path, fd, status) == 0;
        stop(dropped && FWPlatformWriterHoldsLock(fd.Get(), status.device, status.inode,
                                                  FWPlatformLocks::Exclusive, fd.Get(), status, true));
        return 0;
    });
    return asker.Reached();
}

}  // namespace

// A plain account (daemon) meets a reader's flock that another account (nobody, whose processes it
// cannot see) holds on daemon's own file: the lock is no writer's, whether the table names it or
// misses its line (as one read while other locks come and go can). Where nobody may write the
// file, its lock is a writer's, whatever the table shows.
TEST(LockHolders, OfAnAccountThatMayOnlyReadNeverCountInAPlainAccountsQuestion) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the other accounts' sides need root to become them";
    }
    const struct passwd* daemon = ::getpwnam("daemon");
    if (daemon == nullptr) {
        GTEST_SKIP() << "no account daemon";
    }
    const uid_t daemonId = daemon->pw_uid;
    const gid_t daemonGroup = daemon->pw_gid;
    TempTree tree;
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0755), 0);
    std::string noAcl;
    const bool acl = AclSupported(tree.Root(), noAcl);
    const struct {
        const char* name;
        const char* table;
        const char* acl;
        bool writer;
    } cases[] = {
        {"TheTableNamesIt", "1: FLOCK  ADVISORY  WRITE {pid} 00:2b:{ino} 0 EOF\n", nullptr, false},
        {"TheTableMissesItsLine", "1: FLOCK  ADVISORY  WRITE {pid} 00:2b:1{ino} 0 EOF\n", nullptr, false},
        {"TheRealTable", nullptr, nullptr, false},
        {"AWriterByEntryTheTableMisses", "1: FLOCK  ADVISORY  WRITE {pid} 00:2b:1{ino} 0 EOF\n",
         "u:nobody:rw", true},
    };
    for (const auto& c : cases) {
        if (c.acl != nullptr && !acl) {
            continue;
        }
        SCOPED_TRACE(c.name);
        tree.WriteFile(c.name, "daemon's notes", 0644);
        const std::string path = tree.Path(c.name);
        ASSERT_EQ(::chown(path.c_str(), daemonId, daemonGroup), 0);
        if (c.acl != nullptr) {
            SetAcl(path, c.acl);
        }
        const StoppedChild holder(
            [&path](const StoppedChild::Stop& stop) { return HoldFlock(path, true, stop); });
        ASSERT_TRUE(holder.Reached());
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        if (c.table != nullptr) {
            fedTable = Replaced(Replaced(c.table, "{pid}", std::to_string(holder.Pid())), "{ino}",
                                std::to_string(status.st_ino));
            FWPlatformReadLockTableWith(FeedTable);
        }
        EXPECT_EQ(AskedAs(daemonId, daemonGroup, path), c.writer);
        FWPlatformReadLockTableWith(nullptr);
    }
}

namespace {

// A FUSE file system at a folder, served by a child process, with one file "f": once told to
// hang, its server answers nothing more, so every call that reaches it (a stat of its file)
// waits until the server ends. Mounted by root only.
class HangingFileSystem {
public:
    explicit HangingFileSystem(const std::string& folder) : folder_(folder) {
        const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        const std::string options = "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=0,group_id=0";
        int control[2];
        if (fuse < 0 || ::pipe2(control, O_CLOEXEC) != 0 ||
            ::mount("velsum-test", folder.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            if (fuse >= 0) {
                ::close(fuse);
            }
            return;
        }
        mounted_ = true;
        server_ = ::fork();
        if (server_ == 0) {
            ::close(control[1]);
            ::_exit(Serve(fuse, control[0]));
        }
        ::close(fuse);
        ::close(control[0]);
        control_ = control[1];
    }
    HangingFileSystem(const HangingFileSystem&) = delete;
    HangingFileSystem& operator=(const HangingFileSystem&) = delete;
    ~HangingFileSystem() { End(); }

    bool Mounted() const { return mounted_; }
    void Hang() const { (void)!::write(control_, "h", 1); }
    // The server ends: every call waiting for it fails, and the file system is detached.
    void End() {
        if (control_ >= 0) {
            // Told, not left to see its pipe end: children forked since keep this end open.
            (void)!::write(control_, "q", 1);
            ::close(control_);
            control_ = -1;
        }
        int status = 0;
        if (server_ > 0) {
            ::waitpid(server_, &status, 0);
            server_ = -1;
        }
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
            mounted_ = false;
        }
    }

private:
    static void Reply(int fuse, const fuse_in_header& in, int error, const void* body, size_t size) {
        fuse_out_header out{};
        out.len = static_cast<uint32_t>(sizeof out + size);
        out.error = -error;
        out.unique = in.unique;
        struct iovec parts[2] = {{&out, sizeof out}, {const_cast<void*>(body), size}};
        (void)!::writev(fuse, parts, size > 0 ? 2 : 1);
    }

    static fuse_attr AttrOf(uint64_t node) {
        fuse_attr attr{};
        attr.ino = node;
        attr.mode = node == FUSE_ROOT_ID ? S_IFDIR | 0755 : S_IFREG | 0644;
        attr.nlink = node == FUSE_ROOT_ID ? 2 : 1;
        attr.size = node == FUSE_ROOT_ID ? 0 : 5;
        attr.blksize = 4096;
        return attr;
    }

    // Answers the kernel until told to hang (then answers nothing) or until the control pipe ends.
    static int Serve(int fuse, int control) {
        std::vector<char> buffer(1 << 20);
        bool hanging = false;
        for (;;) {
            struct pollfd waiting[2] = {{control, POLLIN, 0}, {fuse, POLLIN, 0}};
            if (::poll(waiting, hanging ? 1 : 2, -1) < 0) {
                return 1;
            }
            if (waiting[0].revents != 0) {
                char byte = 0;
                if (::read(control, &byte, 1) != 1 || byte == 'q') {
                    return 0;
                }
                hanging = true;
                continue;
            }
            const ssize_t got = ::read(fuse, buffer.data(), buffer.size());
            if (got < static_cast<ssize_t>(sizeof(fuse_in_header))) {
                continue;
            }
            fuse_in_header in{};
            std::memcpy(&in, buffer.data(), sizeof in);
            const char* const argument = buffer.data() + sizeof in;
            switch (in.opcode) {
                case FUSE_INIT: {
                    fuse_init_in init{};
                    std::memcpy(&init, argument, std::min(sizeof init, got - sizeof in));
                    fuse_init_out out{};
                    out.major = FUSE_KERNEL_VERSION;
                    out.minor = FUSE_KERNEL_MINOR_VERSION;
                    out.max_readahead = init.max_readahead;
                    out.max_write = 4096;
                    Reply(fuse, in, 0, &out, sizeof out);
                    break;
                }
                case FUSE_LOOKUP: {
                    if (std::strcmp(argument, "f") != 0) {
                        Reply(fuse, in, ENOENT, nullptr, 0);
                        break;
                    }
                    fuse_entry_out out{};
                    out.nodeid = 2;
                    out.generation = 1;
                    out.attr = AttrOf(2);
                    Reply(fuse, in, 0, &out, sizeof out);
                    break;
                }
                case FUSE_GETATTR: {
                    fuse_attr_out out{};
                    out.attr = AttrOf(in.nodeid);
                    Reply(fuse, in, 0, &out, sizeof out);
                    break;
                }
                case FUSE_OPEN: {
                    fuse_open_out out{};
                    out.fh = 1;
                    Reply(fuse, in, 0, &out, sizeof out);
                    break;
                }
                case FUSE_FLUSH:
                case FUSE_RELEASE:
                    Reply(fuse, in, 0, nullptr, 0);
                    break;
                case FUSE_FORGET:
                case FUSE_BATCH_FORGET:
                case FUSE_INTERRUPT:
                    break;
                default:
                    Reply(fuse, in, ENOSYS, nullptr, 0);
                    break;
            }
        }
    }

    std::string folder_;
    bool mounted_ = false;
    pid_t server_ = -1;
    int control_ = -1;
};

}  // namespace

// Another process holds a file open on a file system whose server has stopped answering (a stuck
// FUSE daemon, as a hard NFS mount without its server): looking for the holder of a lock that the
// table does not name, among every process's descriptors, still answers, and never waits for that
// file system.
TEST(LockHolders, AreLookedForWithoutEnteringAFileSystemThatHangs) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a FUSE file system is mounted here by root only";
    }
    TempTree tree;
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(tree.Path("hung").c_str(), 0755), 0);
    HangingFileSystem hung(tree.Path("hung"));
    if (!hung.Mounted()) {
        GTEST_SKIP() << "no FUSE file system could be mounted";
    }
    const std::string stuck = tree.Path("hung/f");
    const StoppedChild opener([&stuck](const StoppedChild::Stop& stop) {
        const int fd = ::open(stuck.c_str(), O_RDONLY | O_CLOEXEC);
        stop(fd >= 0);
        return 0;
    });
    ASSERT_TRUE(opener.Reached());
    tree.WriteFile("db.bin", "a reader's", 0644);
    const std::string path = tree.Path("db.bin");
    const StoppedChild holder(
        [&path](const StoppedChild::Stop& stop) { return HoldFlock(path, true, stop); });
    ASSERT_TRUE(holder.Reached());
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // A table that misses the line: the holder is looked for among all descriptors.
    fedTable = "1: FLOCK  ADVISORY  WRITE 1 00:2b:1" + std::to_string(status.st_ino) + " 0 EOF\n";
    FWPlatformReadLockTableWith(FeedTable);
    hung.Hang();
    int answer = -1;
    bool answered = false;
    {
        StoppedChild asker([&path](const StoppedChild::Stop& stop) {
            FWPlatformFd fd;
            FWPlatformFileStatus opened;
            const bool writer = FWPlatformOpenRegularFile(path, fd, opened) == 0 &&
                                FWPlatformWriterHoldsLock(fd.Get(), opened.device, opened.inode,
                                                          FWPlatformLocks::Exclusive, fd.Get(), opened, true);
            stop(true);
            return writer ? 1 : 0;
        });
        answered = asker.Reached();
        // Ends what waits for the server, so that the asker ends.
        hung.End();
        answer = asker.Finish();
    }
    FWPlatformReadLockTableWith(nullptr);
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer, 0);
}
