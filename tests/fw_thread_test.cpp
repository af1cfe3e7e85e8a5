/*
 * Tests drive FWThread through its whole life. Run starts a worker that calls Execute and
 * publishes Started, Execute, Finished, an error or Killed to subscribers; Wait collects the
 * result; Kill, RequestStop, Reset and Detach change or end the run. FWSleep and FWMutex are
 * checked at the end. Recorder subscribes to a thread and keeps each notification with the thread
 * it arrived on, Gate lets a test and a body hand control to each other with a bounded wait, and
 * BodyThread turns a lambda into a thread body. Bodies that ignore the stop request reach their
 * gates through shared pointers, so they can outlive the thread object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FWException.h"
#include "FWMutex.h"
#include "FWThread.h"
#include "source_location.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Upper bound for anything a test waits on; reaching it means the behaviour is missing.
constexpr milliseconds kPatience(10000);

// Notification codes as ints, so recorded sequences compare as plain vectors; error notifications
// put exception codes such as FWCodeOperationFailed into the same sequences.
constexpr int kStarted = static_cast<int>(FWThreadEvent::Started);
constexpr int kExecute = static_cast<int>(FWThreadEvent::Execute);
constexpr int kFinished = static_cast<int>(FWThreadEvent::Finished);
constexpr int kStopRequested = static_cast<int>(FWThreadEvent::StopRequested);
constexpr int kKilled = static_cast<int>(FWThreadEvent::Killed);

// One received notification and the thread Notify ran on, so tests can tell the worker from the
// caller.
struct Event {
    FWNotification notification;
    std::thread::id thread;
};

// Records what it receives and on which thread; an optional action runs inside Notify.
class Recorder : public FWSubscriber {
public:
    // The event is stored before the action runs, and the action runs outside the lock. An action
    // that throws or blocks therefore still leaves its event recorded and does not hold lock_
    // while other threads publish.
    void Notify(const FWNotification& n, FWPublisher*) override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            events_.push_back({n, std::this_thread::get_id()});
        }
        if (action) {
            action(n);
        }
    }
    // Returns a copy taken under the lock, so callers can read it while the worker keeps
    // publishing.
    std::vector<Event> Events() const {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const Event& e : Events()) {
            codes.push_back(e.notification.GetCode());
        }
        return codes;
    }
    // Set before Subscribe; it runs on whichever thread publishes, and anything it throws leaves
    // Notify and goes back to the publisher.
    std::function<void(const FWNotification&)> action;

private:
    mutable std::mutex lock_;
    std::vector<Event> events_;
};

// A flag one thread opens and another waits for, at most for a given time.
class Gate {
public:
    // The flag is set under the lock before notifying, so a waiter that checks the flag cannot
    // miss the change.
    void Open() {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    // True once open, also when Open came before the call; false only when limit passes first. The
    // predicate form also absorbs spurious wakeups.
    bool WaitOpen(milliseconds limit = kPatience) {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, limit, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A thread whose body is given as a function; it can report its own destruction.
class BodyThread : public FWThread {
public:
    // The body receives the thread itself so it can poll IsStopRequested.
    explicit BodyThread(std::function<int(BodyThread&)> body) : body_(std::move(body)) {}
    // Runs at the start of destruction, before the FWThread base part is destroyed, so tests can
    // see when and on which thread deletion happens.
    ~BodyThread() override {
        if (onDestroy) {
            onDestroy();
        }
    }
    int Execute() override {
        // A copy, so a body that Kill leaves running does not depend on the object.
        const std::function<int(BodyThread&)> body = body_;
        return body(*this);
    }
    std::function<void()> onDestroy;

private:
    std::function<int(BodyThread&)> body_;
};

// A body that ends when asked to stop, with the result 9; 0 when nobody asks in time.
int PollingBody(BodyThread& self, Gate& started) {
    // Opened before the loop, so the test knows the body is running before it calls Kill.
    started.Open();
    const auto deadline = Clock::now() + kPatience;
    // Polls every 5 ms; 9 shows the stop request was seen, 0 that kPatience ran out first.
    while (Clock::now() < deadline) {
        if (self.IsStopRequested()) {
            return 9;
        }
        FWSleep(5);
    }
    return 0;
}

// The text of the FWEOperationNotAvailable that the call raises, or a note that it raised none.
std::string NotAvailableText(const std::function<void()>& call) {
    // Any other exception passes through to the caller; a call that returns normally yields the
    // fixed note, so a comparison with the expected text fails visibly.
    try {
        call();
    } catch (const FWEOperationNotAvailable& e) {
        EXPECT_EQ(e.GetCode(), FWCodeOperationNotAvailable);
        return e.GetText();
    }
    return "(nothing raised)";
}

// The body's return value 7 becomes the Wait result; with Execute overridden, only Started and
// Finished are published.
TEST(Thread, BodyResultReachesWaitAndEventsArePublishedOnTheWorker) {
    Recorder recorder;
    BodyThread thread([](BodyThread&) { return 7; });
    thread.Subscribe(&recorder);

    thread.Run();
    EXPECT_EQ(thread.Wait(), 7);
    EXPECT_TRUE(thread.IsFinished());
    EXPECT_FALSE(thread.IsRunning());

    const std::vector<Event> events = recorder.Events();
    ASSERT_EQ(recorder.Codes(), (std::vector<int>{kStarted, kFinished}));
    for (const Event& e : events) {
        EXPECT_EQ(e.notification.GetText(), "");
        EXPECT_EQ(e.notification.GetSeverity(), FWNotificationSeverity::Event);
        // Both events come from the worker, never from the thread that called Run.
        EXPECT_NE(e.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(events[0].thread, events[1].thread);

    // With no failure the error notification stays empty: code 0, no text, Info severity.
    const FWNotification error = thread.GetErrorNotification();
    EXPECT_EQ(error.GetCode(), 0);
    EXPECT_EQ(error.GetText(), "");
    EXPECT_EQ(error.GetSeverity(), FWNotificationSeverity::Info);
}

// A finished thread refuses a second Run, and the exception names FWThread.cpp as its source.
TEST(Thread, RunIsRefusedUntilResetMakesTheThreadIdle) {
    BodyThread thread([](BodyThread&) { return 7; });
    thread.Run();
    ASSERT_EQ(thread.Wait(), 7);

    try {
        thread.Run();
        ADD_FAILURE() << "second Run raised nothing";
    } catch (const FWEOperationNotAvailable& e) {
        EXPECT_EQ(e.GetText(), "Operation Run not available");
        EXPECT_TRUE(IsSourceFile(e.GetFile(), "FW/src/FWThread.cpp"));
    }

    // Reset returns the finished thread to idle, after which Run works again and the body runs a
    // second time.
    thread.Reset();
    EXPECT_FALSE(thread.IsFinished());
    EXPECT_FALSE(thread.IsRunning());
    thread.Run();
    EXPECT_EQ(thread.Wait(), 7);
}

// The default body only publishes Execute: subscribers do the work, and the result is
// m_result as it stood.
class PresetResultThread : public FWThread {
public:
    // Sets m_result before the base body publishes Execute, so Wait returns 5 instead of the -1 a
    // plain FWThread gives.
    int Execute() override {
        m_result = 5;
        return FWThread::Execute();
    }
};

TEST(Thread, DefaultBodyLetsExecuteSubscribersDoTheWork) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<FWThread>()> make;
        int result;
    };
    // Each case builds a fresh thread; the Execute subscriber counts its calls, so the test can
    // tell the body published Execute exactly once.
    const Case cases[] = {
        {"plain", [] { return std::make_unique<FWThread>(); }, -1},
        {"result set by a subclass", [] { return std::make_unique<PresetResultThread>(); }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> work{0};
        Recorder recorder;
        // Runs on the worker while Execute is being published, which is why work is atomic.
        recorder.action = [&work](const FWNotification& n) {
            if (n.GetCode() == kExecute) {
                ++work;
            }
        };
        std::unique_ptr<FWThread> thread = c.make();
        thread->Subscribe(&recorder);
        thread->Run();
        EXPECT_EQ(thread->Wait(), c.result);
        EXPECT_EQ(work, 1);
        EXPECT_EQ(recorder.Codes(), (std::vector<int>{kStarted, kExecute, kFinished}));
    }
}

int ReturnThree() {
    return 3;
}

// FWFunctionThread with its default template argument wraps a plain function pointer; like the
// default body, it publishes Execute between Started and Finished.
TEST(FunctionThread, RunsThePlainFunctionAndKeepsItsResult) {
    Recorder recorder;
    FWFunctionThread<> thread(&ReturnThree);
    thread.Subscribe(&recorder);
    thread.Run();
    EXPECT_EQ(thread.Wait(), 3);
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{kStarted, kExecute, kFinished}));
}

TEST(Thread, ThrowingBodyPublishesItsErrorInsteadOfFinished) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        int code;
        std::string text;
    };
    // Each raise ends the body before it returns 7. Framework exceptions keep their own code and
    // text, standard ones are reported with their type name and what(), and anything else as
    // unspecified.
    const Case cases[] = {
        {"framework exception", [] { FW_THROW(FWEOperationFailed, "copy", "disk full"); },
         FWCodeOperationFailed, "copy operation failed (disk full)"},
        {"allocation failure", [] { throw std::bad_alloc(); }, FWCodeUnhandledException,
         "Unhandled exception (std::bad_alloc std::bad_alloc)"},
        {"standard exception", [] { throw std::runtime_error("gone"); }, FWCodeUnhandledException,
         "Unhandled exception (std::runtime_error gone)"},
        {"anything else", [] { throw 42; }, FWCodeUnhandledException, "Unhandled exception (unspecified)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        BodyThread thread([&c](BodyThread&) {
            c.raise();
            return 7;
        });
        thread.Subscribe(&recorder);
        thread.Run();

        // A failed body reads -1, yet the thread still counts as finished.
        EXPECT_EQ(thread.Wait(), -1);
        EXPECT_TRUE(thread.IsFinished());
        const std::vector<Event> events = recorder.Events();
        // The error notification takes the place of Finished and is published on the worker with
        // Info severity.
        ASSERT_EQ(recorder.Codes(), (std::vector<int>{kStarted, c.code}));
        EXPECT_EQ(events[1].notification.GetText(), c.text);
        EXPECT_EQ(events[1].notification.GetSeverity(), FWNotificationSeverity::Info);
        EXPECT_NE(events[1].thread, std::this_thread::get_id());
        EXPECT_EQ(thread.GetErrorNotification().GetCode(), c.code);
        EXPECT_EQ(thread.GetErrorNotification().GetText(), c.text);
    }
}

// The subscriber's exception comes back through the publishing of Finished, after Finished was
// recorded; the thread then publishes that error too and drops the body's 7.
TEST(Thread, SubscriberFailingOnAnEventEndsTheThreadWithItsError) {
    Recorder recorder;
    recorder.action = [](const FWNotification& n) {
        if (n.GetCode() == kFinished) {
            FW_THROW(FWEOperationFailed, "report", "no window");
        }
    };
    BodyThread thread([](BodyThread&) { return 7; });
    thread.Subscribe(&recorder);
    thread.Run();

    EXPECT_EQ(thread.Wait(), -1);
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{kStarted, kFinished, FWCodeOperationFailed}));
    EXPECT_EQ(thread.GetErrorNotification().GetText(), "report operation failed (no window)");
}

// The subscriber throws while the body's own error is being published; the worker must not fail,
// and the first error stays the recorded one.
TEST(Thread, SubscriberFailingOnTheErrorDoesNotEscapeTheWorker) {
    Recorder recorder;
    recorder.action = [](const FWNotification& n) {
        if (n.GetCode() == FWCodeOperationFailed) {
            throw std::runtime_error("subscriber failed too");
        }
    };
    BodyThread thread([](BodyThread&) -> int { FW_THROW(FWEOperationFailed, "copy", "disk full"); });
    thread.Subscribe(&recorder);
    thread.Run();

    EXPECT_EQ(thread.Wait(), -1);
    EXPECT_TRUE(thread.IsFinished());
    // The failed publish is neither retried nor followed by another notification.
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{kStarted, FWCodeOperationFailed}));
    EXPECT_EQ(thread.GetErrorNotification().GetText(), "copy operation failed (disk full)");
}

// Both the blocking and the timed Wait refuse a thread that was never run, instead of blocking or
// returning false.
TEST(Thread, WaitOnAThreadNeverRunRaises) {
    FWThread thread;
    int result = 0;
    EXPECT_EQ(NotAvailableText([&] { thread.Wait(); }), "Operation Wait not available");
    EXPECT_EQ(NotAvailableText([&] { thread.Wait(10, result); }), "Operation Wait not available");
}

TEST(Thread, TimedWaitReportsARunningThreadAndThenItsResult) {
    Gate release;
    // The body holds until the test opens the gate, so the timed waits below see it running.
    BodyThread thread([&release](BodyThread&) { return release.WaitOpen() ? 3 : 0; });
    thread.Run();

    int result = 100;
    // A timed-out Wait returns false and leaves result untouched; a negative limit also returns
    // false and does not wait for the body to end.
    EXPECT_FALSE(thread.Wait(50, result));
    EXPECT_FALSE(thread.Wait(-1, result));
    EXPECT_EQ(result, 100);
    EXPECT_TRUE(thread.IsRunning());

    release.Open();
    // Once the body has finished, the zero limit and the largest int64 limit both return true with
    // the result.
    EXPECT_TRUE(thread.Wait(kPatience.count(), result));
    EXPECT_EQ(result, 3);
    EXPECT_EQ(thread.Wait(), 3);
    EXPECT_TRUE(thread.Wait(0, result));
    EXPECT_TRUE(thread.Wait(std::numeric_limits<std::int64_t>::max(), result));
}

// Kill before Run publishes nothing and leaves the thread idle.
TEST(Thread, KillWithoutARunningThreadDoesNothing) {
    Recorder recorder;
    BodyThread thread([](BodyThread&) { return 7; });
    thread.Subscribe(&recorder);

    thread.Kill();
    EXPECT_TRUE(recorder.Codes().empty());
    EXPECT_FALSE(thread.IsFinished());

    thread.Run();
    ASSERT_EQ(thread.Wait(), 7);
    // Kill after the body has finished changes neither the events nor the result.
    thread.Kill();
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{kStarted, kFinished}));
    EXPECT_EQ(thread.Wait(), 7);
}

// PollingBody sees the stop request that Kill sets and returns well within the grace period.
TEST(Thread, KillStopsABodyThatPollsTheStopRequest) {
    Gate started;
    Recorder recorder;
    BodyThread thread([&started](BodyThread& self) { return PollingBody(self, started); });
    thread.Subscribe(&recorder);
    thread.Run();
    ASSERT_TRUE(started.WaitOpen());

    const auto begin = Clock::now();
    thread.Kill();
    // Kill returns as soon as the body ends, before KillGraceMilliseconds passes.
    EXPECT_LT(Clock::now() - begin, milliseconds(FWThread::KillGraceMilliseconds));

    EXPECT_TRUE(thread.IsFinished());
    // The body stopped in time with a result of its own; a killed run still reads -1.
    EXPECT_EQ(thread.Wait(), -1);
    int result = 0;
    EXPECT_TRUE(thread.Wait(0, result));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(thread.GetErrorNotification().GetCode(), 0);
    const std::vector<Event> events = recorder.Events();
    // Finished comes from the worker as the body returns; Killed follows from Kill itself, on the
    // calling thread.
    ASSERT_EQ(recorder.Codes(), (std::vector<int>{kStarted, kFinished, kKilled}));
    EXPECT_NE(events[1].thread, std::this_thread::get_id());
    EXPECT_EQ(events[2].thread, std::this_thread::get_id());
}

// Leaving the block destroys a running thread; its destructor must stop the body through the stop
// request rather than abandon it.
TEST(Thread, DestroyingARunningThreadStopsItFirst) {
    Gate started;
    Recorder recorder;
    std::atomic<bool> stoppedOnRequest{false};
    {
        BodyThread thread([&](BodyThread& self) {
            const int result = PollingBody(self, started);
            stoppedOnRequest = result == 9;
            return result;
        });
        thread.Subscribe(&recorder);
        thread.Run();
        ASSERT_TRUE(started.WaitOpen());
    }
    // True only if PollingBody returned 9, that is, it saw the stop request.
    EXPECT_TRUE(stoppedOnRequest);
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{kStarted, kFinished, kKilled}));
}

// What a body that ignores the stop request shares with the test; it outlives the thread object.
struct Stubborn {
    // Opened in order: started by the body, release by the test, returned by the body once it has
    // passed release.
    Gate started;
    Gate release;
    Gate returned;
};

TEST(Thread, KillLeavesABodyThatIgnoresTheStopRunningDetached) {
    // Runs once keeping the object after Kill, and once destroying it while the body is still
    // blocked.
    for (const bool destroyFirst : {false, true}) {
        SCOPED_TRACE(destroyFirst ? "object destroyed while the body still runs" : "object kept");
        const auto shared = std::make_shared<Stubborn>();
        Recorder recorder;
        auto thread = std::make_unique<BodyThread>([shared](BodyThread&) {
            shared->started.Open();
            shared->release.WaitOpen();
            shared->returned.Open();
            return 1;
        });
        thread->Subscribe(&recorder);
        thread->Run();
        ASSERT_TRUE(shared->started.WaitOpen());

        const auto begin = Clock::now();
        thread->Kill();
        // The body never polls, so Kill waits the whole grace period before giving up.
        EXPECT_GE(Clock::now() - begin, milliseconds(FWThread::KillGraceMilliseconds));

        EXPECT_TRUE(thread->IsFinished());
        EXPECT_FALSE(thread->IsRunning());
        EXPECT_EQ(thread->Wait(), -1);
        // Giving up is recorded as an OperationFailed error that names the grace time, and the
        // result reads -1; the thread counts as finished although its body still runs.
        EXPECT_EQ(thread->GetErrorNotification().GetCode(), FWCodeOperationFailed);
        EXPECT_EQ(thread->GetErrorNotification().GetText(),
                  "Kill operation failed (the thread did not stop within 2000 ms and was left running)");
        // Only Killed follows Started, published on the caller; subscribers receive neither
        // Finished nor an error notification.
        EXPECT_EQ(recorder.Codes(), (std::vector<int>{kStarted, kKilled}));
        EXPECT_EQ(recorder.Events()[1].thread, std::this_thread::get_id());

        std::future<void> destruction;
        if (destroyFirst) {
            // Destroyed on another thread, since the destructor blocks until the body returns.
            destruction = std::async(std::launch::async, [&thread] { thread.reset(); });
            // The destructor waits for the body, which may still use the object.
            EXPECT_EQ(destruction.wait_for(milliseconds(100)), std::future_status::timeout);
        }
        // Releasing the gate lets the body return 1, which also ends the blocked destruction.
        shared->release.Open();
        ASSERT_TRUE(shared->returned.WaitOpen());
        if (destroyFirst) {
            ASSERT_EQ(destruction.wait_for(kPatience), std::future_status::ready);
        }
        // Nothing arrives after the kill, even once the body has returned.
        FWSleep(100);
        EXPECT_EQ(recorder.Codes(), (std::vector<int>{kStarted, kKilled}));
    }
}

// A thread of the base's kind that reports when its destruction begins.
template <class Base>
class Watched : public Base {
public:
    using Base::Base;
    ~Watched() override {
        if (onDestroy) {
            onDestroy();
        }
    }
    std::function<void()> onDestroy;
};

// The object may not go while a body that Kill gave up on still runs in it: that body still
// publishes through it, and the function of a function thread still runs in it.
TEST(Thread, ObjectLeftByKillStaysUntilItsBodyEnds) {
    using GatedFunctionThread = FWFunctionThread<std::function<int()>>;
    // Destroy deletes the object from another thread; Detach hands deletion to the object, and
    // onDestroy signals when that happens.
    enum class End { Destroy, Detach };
    struct Case {
        const char* name;
        bool bySubscriber;  // the default body, with the work done by an Execute subscriber
        End end;
        std::vector<int> codes;
    };
    // With a function body, Execute is published after the function returns, so after Killed. With
    // an Execute subscriber, Recorder stores Execute before its action starts the work, so before
    // Killed.
    const Case cases[] = {
        {"function body, destroyed", false, End::Destroy, {kStarted, kKilled, kExecute}},
        {"function body, detached", false, End::Detach, {kStarted, kKilled, kExecute}},
        {"Execute subscriber, destroyed", true, End::Destroy, {kStarted, kExecute, kKilled}},
        {"Execute subscriber, detached", true, End::Detach, {kStarted, kExecute, kKilled}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stubborn = std::make_shared<Stubborn>();
        // The work both kinds of thread run; it blocks until released and never looks at the stop
        // request.
        const std::function<int()> work = [stubborn] {
            stubborn->started.Open();
            stubborn->release.WaitOpen();
            stubborn->returned.Open();
            return 4;
        };
        Recorder recorder;
        FWThread* thread = nullptr;
        std::function<void()>* onDestroy = nullptr;
        if (c.bySubscriber) {
            recorder.action = [work](const FWNotification& n) {
                if (n.GetCode() == kExecute) {
                    work();
                }
            };
            // Allocated with new because the object is deleted either by the test on another
            // thread or by itself after Detach.
            auto* watched = new Watched<FWThread>();
            onDestroy = &watched->onDestroy;
            thread = watched;
        } else {
            auto* watched = new Watched<GatedFunctionThread>(work);
            onDestroy = &watched->onDestroy;
            thread = watched;
        }
        thread->Subscribe(&recorder);
        thread->Run();
        ASSERT_TRUE(stubborn->started.WaitOpen());
        // Kill gives up and leaves the blocked work running inside the object.
        thread->Kill();
        ASSERT_EQ(thread->GetErrorNotification().GetCode(), FWCodeOperationFailed);

        std::future<void> gone;
        if (c.end == End::Destroy) {
            gone = std::async(std::launch::async, [thread] { delete thread; });
        } else {
            // The recorder must not outlive its link: drop it while the object still stands.
            const auto deleted = std::make_shared<std::promise<void>>();
            gone = deleted->get_future();
            *onDestroy = [thread, &recorder, deleted] {
                thread->Unsubscribe(&recorder);
                deleted->set_value();
            };
            thread->Detach();
        }
        // The object must survive while the abandoned work still runs, so neither path has
        // finished deleting it yet.
        EXPECT_EQ(gone.wait_for(milliseconds(200)), std::future_status::timeout);

        stubborn->release.Open();
        ASSERT_TRUE(stubborn->returned.WaitOpen());
        // Once the work returns, deletion completes on either path.
        ASSERT_EQ(gone.wait_for(kPatience), std::future_status::ready);
        EXPECT_EQ(recorder.Codes(), c.codes);
    }
}

// Calls until the call no longer raises FWEOperationNotAvailable; false when that lasts too long.
bool CallWhenAvailable(const std::function<void()>& call) {
    // Retries every 5 ms until kPatience runs out; any other exception escapes to the test.
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        try {
            call();
            return true;
        } catch (const FWEOperationNotAvailable&) {
            FWSleep(5);
        }
    }
    return false;
}

// The first run blocks until released, the second returns 6 at once; runs counts how often the
// body started.
TEST(Thread, BodyLeftByKillKeepsRunAndResetRefusedUntilItEnds) {
    const auto stubborn = std::make_shared<Stubborn>();
    const auto runs = std::make_shared<std::atomic<int>>(0);
    BodyThread thread([stubborn, runs](BodyThread&) {
        if (++*runs == 1) {
            stubborn->started.Open();
            stubborn->release.WaitOpen();
        }
        return 6;
    });
    thread.Run();
    ASSERT_TRUE(stubborn->started.WaitOpen());
    thread.Kill();
    ASSERT_EQ(thread.GetErrorNotification().GetCode(), FWCodeOperationFailed);

    // While the abandoned body runs, Reset and Run are both refused and the body is not started
    // again.
    EXPECT_EQ(NotAvailableText([&] { thread.Reset(); }), "Operation Reset not available");
    EXPECT_EQ(NotAvailableText([&] { thread.Run(); }), "Operation Run not available");
    EXPECT_EQ(*runs, 1);

    stubborn->release.Open();
    // The body ends on its own thread after the release, so Reset is retried until the thread
    // accepts it.
    ASSERT_TRUE(CallWhenAvailable([&] { thread.Reset(); }));
    thread.Run();
    EXPECT_EQ(thread.Wait(), 6);
    EXPECT_EQ(*runs, 2);
}

// Each operation the body calls on its own thread is refused; the refusal of Reset carries Kill's
// text.
TEST(Thread, OperationsOnItselfFromInsideTheBodyRaise) {
    struct Case {
        const char* name;
        std::function<void(BodyThread&)> call;
        std::string text;
    };
    const Case cases[] = {
        {"Kill", [](BodyThread& t) { t.Kill(); }, "Operation Kill not available"},
        {"Reset", [](BodyThread& t) { t.Reset(); }, "Operation Kill not available"},
        {"Detach", [](BodyThread& t) { t.Detach(); }, "Operation Detach not available"},
        {"Wait", [](BodyThread& t) { t.Wait(); }, "Operation Wait not available"},
        {"timed Wait",
         [](BodyThread& t) {
             int result = 0;
             t.Wait(10, result);
         },
         "Operation Wait not available"},
        {"Run", [](BodyThread& t) { t.Run(); }, "Operation Run not available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        // The refusal is caught inside the body, so the body still returns 0 normally.
        BodyThread thread([&](BodyThread& self) {
            text = NotAvailableText([&] { c.call(self); });
            return 0;
        });
        thread.Run();
        EXPECT_EQ(thread.Wait(), 0);
        EXPECT_EQ(text, c.text);
    }
}

// Detach on a thread with no live body deletes the object before returning, so destroyed can be a
// plain bool on the stack.
TEST(Thread, DetachDeletesAnIdleOrFinishedThreadAtOnce) {
    for (const bool runFirst : {false, true}) {
        SCOPED_TRACE(runFirst ? "finished" : "idle");
        bool destroyed = false;
        auto* thread = new BodyThread([](BodyThread&) { return 0; });
        thread->onDestroy = [&destroyed] { destroyed = true; };
        if (runFirst) {
            thread->Run();
            ASSERT_EQ(thread->Wait(), 0);
        }
        thread->Detach();
        EXPECT_TRUE(destroyed);
    }
}

// Detach on a running thread returns at once; deletion follows when the body ends, on a thread
// other than the caller.
TEST(Thread, DetachedRunningThreadDeletesItselfWhenTheBodyEnds) {
    // Held through shared pointers, so the body and the destruction hook own what they use.
    const auto release = std::make_shared<Gate>();
    const auto destroyedOn = std::make_shared<std::promise<std::thread::id>>();
    std::future<std::thread::id> destruction = destroyedOn->get_future();

    auto* thread = new BodyThread([release](BodyThread&) { return release->WaitOpen() ? 0 : 1; });
    thread->onDestroy = [destroyedOn] { destroyedOn->set_value(std::this_thread::get_id()); };
    thread->Run();
    thread->Detach();
    EXPECT_EQ(destruction.wait_for(milliseconds(0)), std::future_status::timeout);

    release->Open();
    ASSERT_EQ(destruction.wait_for(kPatience), std::future_status::ready);
    EXPECT_NE(destruction.get(), std::this_thread::get_id());
}

// RequestStop works without Run: the flag is set and StopRequested is published at once on the
// calling thread.
TEST(Thread, StopRequestIsPublishedOnTheRequestingThreadAndClearedByReset) {
    Recorder recorder;
    FWThread thread;
    thread.Subscribe(&recorder);
    EXPECT_FALSE(thread.IsStopRequested());

    thread.RequestStop();
    EXPECT_TRUE(thread.IsStopRequested());
    const std::vector<Event> events = recorder.Events();
    ASSERT_EQ(recorder.Codes(), (std::vector<int>{kStopRequested}));
    EXPECT_EQ(events[0].thread, std::this_thread::get_id());
    EXPECT_EQ(events[0].notification.GetSeverity(), FWNotificationSeverity::Event);

    // Reset clears the stop request along with the run state.
    thread.Reset();
    EXPECT_FALSE(thread.IsStopRequested());
}

// Zero and negative durations return without error.
TEST(Sleep, SuspendsTheCallerForAtLeastTheTimeGiven) {
    const auto begin = Clock::now();
    FWSleep(30);
    EXPECT_GE(Clock::now() - begin, milliseconds(30));
    FWSleep(0);
    FWSleep(-5);
}

// A second Lock by the owner raises instead of blocking.
TEST(Mutex, RelockByTheOwnerRaisesInsteadOfDeadlocking) {
    FWMutex mutex;
    mutex.Lock();
    try {
        mutex.Lock();
        ADD_FAILURE() << "relock raised nothing";
    } catch (const FWEOperationNotAvailable& e) {
        EXPECT_EQ(e.GetText(), "Operation lock not available");
        EXPECT_TRUE(IsSourceFile(e.GetFile(), "FW/src/FWMutex.cpp"));
    }
    mutex.Unlock();
    // The refused relock left the mutex usable.
    mutex.Lock();
    mutex.Unlock();
}

// Unlock checks ownership: an unlocked mutex and a mutex held by another thread both refuse.
TEST(Mutex, UnlockByAThreadThatDoesNotHoldItRaises) {
    FWMutex mutex;
    EXPECT_EQ(NotAvailableText([&] { mutex.Unlock(); }), "Operation unlock not available");

    mutex.Lock();
    std::string text;
    std::thread stranger([&] { text = NotAvailableText([&] { mutex.Unlock(); }); });
    stranger.join();
    EXPECT_EQ(text, "Operation unlock not available");
    // Still held by this thread.
    mutex.Unlock();
}

// The other thread's Lock blocks until this thread unlocks; no progress within 50 ms is taken as
// blocked.
TEST(Mutex, LockKeepsOtherThreadsOutUntilUnlocked) {
    FWMutex mutex;
    mutex.Lock();
    std::atomic<bool> acquired{false};
    auto other = std::async(std::launch::async, [&] {
        mutex.Lock();
        acquired = true;
        mutex.Unlock();
    });
    EXPECT_EQ(other.wait_for(milliseconds(50)), std::future_status::timeout);
    EXPECT_FALSE(acquired);

    mutex.Unlock();
    ASSERT_EQ(other.wait_for(kPatience), std::future_status::ready);
    EXPECT_TRUE(acquired);
}

}  // namespace
