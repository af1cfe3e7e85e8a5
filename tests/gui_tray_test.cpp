// The tray's running and idle states, decided from the end of the program log.
#include <gtest/gtest.h>

#include <string>

#include "VelsumTaskBarIcon.h"
#include "fw_temp_tree.h"

namespace {

// kRunStarted and kRunEnded carry the run markers, kStart is the program's start line and kDetail
// is an ordinary line with no marker.
const std::string kStart = "12/14/26 10:00:00 Velsum V3.6.6.1 starting\n";
const std::string kRunStarted = "12/14/26 10:00:31 (Docs) rule execution started\n";
const std::string kRunEnded = "12/14/26 10:00:40 (Docs) rule execution successful\n";
const std::string kDetail = "12/14/26 10:00:35 copied sub/b.bin\n";

// The last run line decides even when the tail is unchanged, as the first case shows; the
// program-start case is idle although its tail grew from empty. Without markers, any change of
// tail counts as running, even a shrink to empty. Markers match case-sensitively, so the last case
// falls back to comparing tails, which are equal.
TEST(TrayStatus, TheLastRunLineDecidesAndOtherwiseAGrowingLogMeansRunning) {
    const struct {
        const char* name;
        std::string tail;
        std::string lastTail;
        bool running;
    } cases[] = {
        {"start line of a run last", kStart + kRunStarted, kStart + kRunStarted, true},
        {"start line with detail lines after it", kRunStarted + kDetail, kRunStarted + kDetail, true},
        {"end line last", kRunStarted + kRunEnded, kRunStarted, false},
        {"end line with other lines after it", kRunEnded + kDetail + kDetail, kRunEnded, false},
        {"another archive started after one ended", kRunEnded + "(Mail) rule execution started\n", "", true},
        {"program start without a run", kStart + "Rule status check done.\n", "", false},
        {"growing log without any marker", kDetail + kDetail, kDetail, true},
        {"unchanged log without any marker", kDetail, kDetail, false},
        {"empty log after an empty one", "", "", false},
        {"empty log after a readable one", "", kDetail, true},
        {"marker case differs", "(Docs) Rule Execution started\n", "(Docs) Rule Execution started\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VelsumTrayIsRunning(c.tail, c.lastTail), c.running);
    }
}

TEST(TrayStatus, ThePictureChangesOnlyWhenTheStateDoes) {
    // Tick reports a Change only when the decided state differs from the picture shown, and None
    // otherwise.
    VelsumTrayStatus status;
    // Tray mode begins with the running picture installed.
    EXPECT_TRUE(status.IsRunningShown());
    EXPECT_EQ(status.Tick(kStart), VelsumTrayStatus::Change::Idle);
    EXPECT_EQ(status.Tick(kStart), VelsumTrayStatus::Change::None);
    EXPECT_EQ(status.Tick(kStart + kRunStarted), VelsumTrayStatus::Change::Running);
    // A long run whose start scrolled out: running while the log grows, idle one tick after.
    EXPECT_EQ(status.Tick(kDetail + kDetail), VelsumTrayStatus::Change::None);
    EXPECT_EQ(status.Tick(kDetail + kDetail + kDetail), VelsumTrayStatus::Change::None);
    EXPECT_EQ(status.Tick(kDetail + kDetail + kDetail), VelsumTrayStatus::Change::Idle);
    EXPECT_FALSE(status.IsRunningShown());
    // Outside tray mode the state returns to running, as the next tray entry installs it.
    status.Reset();
    EXPECT_TRUE(status.IsRunningShown());
    // After Reset, the same tail as the last tick gives Idle at once, so Reset restores the
    // running picture but keeps the last tail.
    EXPECT_EQ(status.Tick(kDetail + kDetail + kDetail), VelsumTrayStatus::Change::Idle);
}

TEST(TrayStatus, TheTailIsTheLogsLastKilobyteOrAllOfAShorterOne) {
    TempTree tree;
    tree.WriteFile("short.log", kStart + kRunStarted);
    EXPECT_EQ(VelsumReadLogTail(tree.Path("short.log")), kStart + kRunStarted);

    std::string longLog;
    // The log is built past 5000 bytes so that it outruns the tail size.
    while (longLog.size() < 5000) {
        longLog += kDetail;
    }
    longLog += kRunEnded;
    tree.WriteFile("long.log", longLog);
    const std::string tail = VelsumReadLogTail(tree.Path("long.log"));
    EXPECT_EQ(tail.size(), static_cast<size_t>(VelsumTrayTailSize));
    // The tail is exactly the file's last bytes, with no cut to a line boundary.
    EXPECT_EQ(tail, longLog.substr(longLog.size() - VelsumTrayTailSize));

    tree.WriteFile("empty.log", "");
    // An empty file, a missing file and a directory all read as an empty tail rather than failing.
    EXPECT_EQ(VelsumReadLogTail(tree.Path("empty.log")), "");
    EXPECT_EQ(VelsumReadLogTail(tree.Path("missing.log")), "");
    tree.MakeDirectory("folder.log");
    EXPECT_EQ(VelsumReadLogTail(tree.Path("folder.log")), "");
}

}  // namespace
