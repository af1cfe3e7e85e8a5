/*
 * Checks the platform link opener. FWPlatformIsOpenableLink decides which addresses may be opened,
 * and FWPlatformOpenLink hands an accepted one to whatever xdg-open comes first on PATH. The last
 * two tests put a stub xdg-open in a temporary tree ahead of the system PATH, so the effect of
 * opening shows up as files the stub writes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "fw_temp_tree.h"
#include "platform/FWPlatformShell.h"

namespace {

// Falls back to /usr/bin:/bin when PATH is unset, so the stub still finds mv and touch after the
// temporary tree is put in front.
std::string SystemPath() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "/usr/bin:/bin";
}

TEST(ShellOpen, OnlyWebAndMailAddressesMayBeOpened) {
    struct Case {
        const char* address;
        bool openable;
    };
    // Only http and https (in any letter case) and mailto, each with something after the scheme,
    // pass. A leading blank, an option-like "-e", an embedded newline and the empty string are
    // refused.
    const Case cases[] = {
        {"http://velsum.example/download", true},
        {"https://velsum.example/a?b=c&d=e", true},
        {"HTTPS://VELSUM.EXAMPLE/", true},
        {"mailto:support@velsum.example", true},
        {"http://", false},
        {"mailto:", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"ftp://velsum.example/", false},
        {"-e http://velsum.example/", false},
        {"velsum.example", false},
        {"", false},
        {"http://velsum.example/\nsecond", false},
        {" https://velsum.example/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(FWPlatformIsOpenableLink(c.address), c.openable);
    }
}

// The opener gets the address as its one argument, never through a shell.
TEST(ShellOpen, TheOpenerGetsTheAddressAsOneArgument) {
    TempTree tree;
    const std::string record = tree.Path("arguments");
    // The stub writes its argument count and each argument, each followed by "|", to a .part file
    // and then renames it, so the polling loop reads either nothing or the whole record.
    tree.WriteFile("xdg-open",
                   "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + record + ".part\"\nmv \"" + record +
                       ".part\" \"" + record + "\"\n",
                   0755);
    ScopedEnvironment path("PATH", tree.Root() + ":" + SystemPath());
    // The blank, semicolon and $(...) would split the text or run commands if a shell parsed it,
    // and "hit" would then appear.
    const std::string address = "https://velsum.example/a b;touch " + tree.Path("hit") + "&x=$(id)";
    ASSERT_TRUE(FWPlatformOpenLink(address));
    std::string arguments;
    // The opener may return before the stub runs, so the record is polled every 10 ms for up to 10
    // seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (arguments.empty() && std::chrono::steady_clock::now() < end) {
        std::ifstream in(record);
        std::stringstream text;
        text << in.rdbuf();
        arguments = text.str();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A leading "1|" shows that exactly one argument arrived, equal byte for byte to the address.
    EXPECT_EQ(arguments, "1|" + address + "|");
    EXPECT_FALSE(std::filesystem::exists(tree.Path("hit")));
}

TEST(ShellOpen, ARefusedAddressStartsNothing) {
    TempTree tree;
    tree.WriteFile("xdg-open", "#!/bin/sh\ntouch \"" + tree.Path("started") + "\"\n", 0755);
    ScopedEnvironment path("PATH", tree.Root() + ":" + SystemPath());
    EXPECT_FALSE(FWPlatformOpenLink("file:///etc/passwd"));
    // Gives a wrongly started stub time to create "started" before its absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(tree.Path("started")));
}

}  // namespace
