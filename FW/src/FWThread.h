// Threads: a thread object that reports its life to subscribers, and a sleep.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "FWNotification.h"

// Codes of the events an FWThread publishes (empty text, severity Event).
enum class FWThreadEvent : int {
    Started = 0,        // on the worker, before the body
    Execute = 1,        // on the worker, by the default body; subscribers do the work
    Finished = 2,       // on the worker, after the body returned
    StopRequested = 3,  // on the thread that calls RequestStop
    Killed = 4,         // on the thread that calls Kill
};

enum class FWThreadState : int {
    Idle,      // no thread; Run may start one
    Running,   // a thread exists and has not ended
    Finished,  // the thread ended or was killed; Reset makes the object Idle again
};

// One system thread at a time. A body that throws does not end the process: its error is
// published instead of Finished, kept, and the result is -1.
//
// A thread is never killed by force. Kill asks the body to stop (IsStopRequested) and waits up
// to KillGraceMilliseconds; a body that does not end in time is left running on its own
// (detached), and the object reports that through its error notification. The object stays
// valid for such a body until it returns: the destructor waits for it, Detach leaves the delete
// to its worker, and Run and Reset are refused meanwhile. A body that never ends therefore
// blocks the destruction of its object for good.
//
// An object that is to be detached must be made with new: Detach hands its lifetime to the thread.
class FWThread : public FWPublisher {
public:
    static constexpr int KillGraceMilliseconds = 2000;

    FWThread();
    FWThread(const FWThread&) = delete;
    FWThread& operator=(const FWThread&) = delete;
    // Kills a running thread first, as Kill but without giving up, and waits for a body that
    // Kill left running (see EndThread).
    ~FWThread() override;

    // Raises FWEOperationNotAvailable "Run" unless Idle with no body left running by Kill,
    // FWEOperationFailed "thread create" when the system refuses a thread.
    void Run();
    // The result once the thread has ended. Raises FWEOperationNotAvailable "Wait" when Idle
    // or when called by the running thread itself.
    int Wait();
    // As Wait, but gives up after the time-out: false while the thread still runs.
    bool Wait(std::int64_t milliseconds, int& result);
    // Asks a running thread to stop and waits for it (see above); the result is then -1, also
    // when the body ended in time with a result of its own. Then publishes Killed on the caller.
    // Does nothing when no thread runs. Raises FWEOperationNotAvailable "Kill" when
    // called by the running thread itself.
    void Kill();
    // Deletes the object at once when no body runs, otherwise when the body ends (also a body
    // that Kill left running). The caller must not touch the object afterwards. Raises
    // FWEOperationNotAvailable "Detach" when called by the running thread itself.
    void Detach();
    // Kill, then Idle again with the stop request cleared; the result and the error stay.
    // Raises FWEOperationNotAvailable "Reset" while a body that Kill left running has not ended.
    virtual void Reset();
    // The body. The default publishes Execute and returns m_result.
    virtual int Execute();

    // Sets the stop request and publishes StopRequested on the calling thread.
    void RequestStop();
    bool IsStopRequested() const { return m_stopRequested; }
    bool IsRunning() const;
    bool IsFinished() const;
    // The error of the last body that failed (or of a kill that had to leave a thread running).
    FWNotification GetErrorNotification() const;

protected:
    // What the destructor does first: asks a running body to stop and waits for it without a
    // time limit (then publishes Killed), and waits for a body that Kill left running, unless
    // the caller is that body. A subclass whose body uses the subclass's own members calls it
    // first in its destructor, as they are gone before the base's destructor runs.
    void EndThread();

    std::atomic<bool> m_stopRequested{false};
    // The body's result; a subclass may set it before the default Execute returns it.
    // Atomic: a worker that Kill gave up on may still read it while the caller writes -1.
    std::atomic<int> m_result{-1};

private:
    struct Shared;

    static void ThreadMain(FWThread* self, std::shared_ptr<Shared> shared, std::uint64_t run) noexcept;
    // Stops a running thread as Kill does, without publishing; the destructor's call never
    // gives up. True when one was running.
    bool Stop(bool fromDestructor);
    bool CalledByWorker() const;
    void JoinHandle();

    FWNotification error_;
    bool detached_ = false;
    FWThreadState state_ = FWThreadState::Idle;
    std::thread handle_;
    std::thread::id threadId_;
    // The lock and the run bookkeeping live apart from the object, so that a worker that Kill
    // left running can still find out, after its body, that the object is no longer its own.
    std::shared_ptr<Shared> shared_;
};

// Runs a plain function as the body: its return value becomes the result, then the default
// body publishes Execute.
template <class Function = int (*)()>
class FWFunctionThread : public FWThread {
public:
    explicit FWFunctionThread(Function function) : m_function(function) {}
    // The function must outlive its call, also after Kill gave up on it.
    ~FWFunctionThread() override { EndThread(); }

    // The worker stores the returned result, and only while the run is still its own.
    int Execute() override {
        const int result = m_function();
        FWThread::Execute();
        return result;
    }

private:
    Function m_function;
};

// Suspends the calling thread; zero or less returns at once.
void FWSleep(std::int64_t milliseconds);
