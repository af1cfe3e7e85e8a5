// The end-of-session signals: SIGTERM, SIGHUP and SIGINT become bytes on a pipe while watched, and the
// previous handlers come back afterwards.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <cerrno>

#include "platform/FWPlatformEndSession.h"

namespace {

volatile sig_atomic_t gPreviousCalls = 0;

void CountCall(int) {
    gPreviousCalls = gPreviousCalls + 1;
}

// Installs a counting handler for the three signals for the test's duration.
class CountingHandlers {
public:
    CountingHandlers() {
        struct sigaction action = {};
        action.sa_handler = CountCall;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, &term_);
        sigaction(SIGHUP, &action, &hangUp_);
        sigaction(SIGINT, &action, &interrupt_);
        gPreviousCalls = 0;
    }
    CountingHandlers(const CountingHandlers&) = delete;
    CountingHandlers& operator=(const CountingHandlers&) = delete;
    ~CountingHandlers() {
        sigaction(SIGTERM, &term_, nullptr);
        sigaction(SIGHUP, &hangUp_, nullptr);
        sigaction(SIGINT, &interrupt_, nullptr);
    }

private:
    struct sigaction term_ = {};
    struct sigaction hangUp_ = {};
    struct sigaction interrupt_ = {};
};

bool Readable(int fd) {
    pollfd ready = {fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0;
}

TEST(EndSessionSignals, EachSignalWakesTheWatcherAndIsCountedOnce) {
    const CountingHandlers previous;
    FWPlatformEndSessionSignals signals;
    ASSERT_EQ(signals.Start(), 0);
    ASSERT_TRUE(signals.IsStarted());
    EXPECT_FALSE(Readable(signals.GetFd()));
    EXPECT_EQ(signals.TakeSignals(), 0);
    ::raise(SIGTERM);
    EXPECT_TRUE(Readable(signals.GetFd()));
    EXPECT_EQ(signals.TakeSignals(), 1);
    ::raise(SIGHUP);
    ::raise(SIGTERM);
    EXPECT_EQ(signals.TakeSignals(), 2);
    // Ctrl+C in the terminal.
    ::raise(SIGINT);
    EXPECT_EQ(signals.TakeSignals(), 1);
    EXPECT_FALSE(Readable(signals.GetFd()));
    EXPECT_EQ(gPreviousCalls, 0);
}

TEST(EndSessionSignals, StoppingPutsThePreviousHandlersBack) {
    const CountingHandlers previous;
    {
        FWPlatformEndSessionSignals signals;
        ASSERT_EQ(signals.Start(), 0);
        signals.Stop();
        EXPECT_FALSE(signals.IsStarted());
        EXPECT_EQ(signals.GetFd(), -1);
        EXPECT_EQ(signals.TakeSignals(), 0);
        ::raise(SIGTERM);
        EXPECT_EQ(gPreviousCalls, 1);
        // Started again, and stopped by its destructor.
        ASSERT_EQ(signals.Start(), 0);
    }
    ::raise(SIGHUP);
    ::raise(SIGINT);
    EXPECT_EQ(gPreviousCalls, 3);
}

// A program that is ending already: further signals neither wake anyone nor reach the previous
// handlers (the default one would end the process at once).
TEST(EndSessionSignals, StoppingWithTheHandlersKeptLetsLaterSignalsDoNothing) {
    const CountingHandlers previous;
    FWPlatformEndSessionSignals signals;
    ASSERT_EQ(signals.Start(), 0);
    signals.StopKeepingHandlers();
    EXPECT_FALSE(signals.IsStarted());
    EXPECT_EQ(signals.GetFd(), -1);
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    EXPECT_EQ(gPreviousCalls, 0);
    EXPECT_EQ(signals.TakeSignals(), 0);
}

TEST(EndSessionSignals, OnlyOneWatcherAtATime) {
    const CountingHandlers previous;
    FWPlatformEndSessionSignals first;
    FWPlatformEndSessionSignals second;
    ASSERT_EQ(first.Start(), 0);
    EXPECT_EQ(first.Start(), 0);
    EXPECT_EQ(second.Start(), EBUSY);
    EXPECT_FALSE(second.IsStarted());
    ::raise(SIGTERM);
    EXPECT_EQ(first.TakeSignals(), 1);
    first.Stop();
    EXPECT_EQ(second.Start(), 0);
}

}  // namespace
