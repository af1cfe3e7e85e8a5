// Starting programs with an argument vector: what reaches the program is exactly the vector,
// whatever characters a shell would have read in it.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "fw_temp_tree.h"
#include "platform/FWPlatformShell.h"

namespace {

// A program that writes its arguments, one a line, into the file args.txt beside itself, then
// renames it into place so a reader never sees half of it.
void WriteRecorder(const TempTree& tree, const std::string& name) {
    tree.WriteFile(name,
                   "#!/bin/sh\n"
                   "out=\"$(dirname \"$0\")/args\"\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
                   "mv \"$out.tmp\" \"$out.txt\"\n",
                   0755);
}

// The recorded arguments, waiting up to ten seconds for them.
std::string WaitForRecord(const TempTree& tree) {
    for (int attempt = 0; attempt < 1000 && !tree.Exists("args.txt"); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return tree.Exists("args.txt") ? tree.Read("args.txt") : "<nothing recorded>";
}

TEST(PlatformSpawn, TheProgramGetsEachArgumentWholeAndNoShellReadsThem) {
    TempTree tree;
    WriteRecorder(tree, "recorder");
    const std::string tricky = "a b; touch " + tree.Path("injected") + " $(id) `id` | x";
    ASSERT_EQ(FWPlatformSpawn({tree.Path("recorder"), tricky, "", "second"}), 0);
    EXPECT_EQ(WaitForRecord(tree), tricky + "\n\nsecond\n");
    EXPECT_FALSE(tree.Exists("injected"));
}

TEST(PlatformSpawn, AMissingProgramOrAnEmptyVectorIsAnError) {
    TempTree tree;
    EXPECT_EQ(FWPlatformSpawn({tree.Path("no-such-program")}), ENOENT);
    EXPECT_EQ(FWPlatformSpawn({}), EINVAL);
    EXPECT_EQ(FWPlatformSpawn({""}), EINVAL);
}

TEST(PlatformSpawn, OpeningATargetRunsXdgOpenFromThePathWithTheTargetAsOneArgument) {
    TempTree tree;
    WriteRecorder(tree, "xdg-open");
    const ScopedEnvironment path("PATH", tree.Root() + ":/usr/bin:/bin");
    const std::string target = "https://example.org/a b?q='x'&r=\"y\"";
    ASSERT_EQ(FWPlatformShellOpen(target), 0);
    EXPECT_EQ(WaitForRecord(tree), target + "\n");
}

}  // namespace
