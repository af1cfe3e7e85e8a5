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
// (detached), and the object reports that through its error notification. Such a body must
// not touch its object any more; the framework itself no longer does.
//
// An object that is to be detached must be made with new: Detach hands its lifetime to the thread.
class FWThread : public FWPublisher {
public:
    static constexpr int KillGraceMilliseconds = 2000;

    FWThread();
    FWThread(const FWThread&) = delete;
    FWThread& operator=(const FWThread&) = delete;
    // Kills a running thread first (see Kill).
    ~FWThread() override;

    // Raises FWEOperationNotAvailable "Run" unless Idle, FWEOperationFailed "thread create"
    // when the system refuses a thread.
    void Run();
    // The result once the thread has ended. Raises FWEOperationNotAvailable "Wait" when Idle
    // or when called by the running thread itself.
    int Wait();
    // As Wait, but gives up after the time-out: false while the thread still runs.
    bool Wait(std::int64_t milliseconds, int& result);
    // Asks a running thread to stop and waits for it (see above); then publishes Killed on the
    // caller. Does nothing when no thread runs. Raises FWEOperationNotAvailable "Kill" when
    // called by the running thread itself.
    void Kill();
    // Deletes the object at once when no thread runs, otherwise when the thread ends. The
    // caller must not touch the object afterwards. Raises FWEOperationNotAvailable "Detach"
    // when called by the running thread itself.
    void Detach();
    // Kill, then Idle again with the stop request cleared; the result and the error stay.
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
    std::atomic<bool> m_stopRequested{false};
    // The body's result; a subclass may set it before the default Execute returns it.
    int m_result = -1;

private:
    struct Shared;

    static void ThreadMain(FWThread* self, std::shared_ptr<Shared> shared, std::uint64_t run) noexcept;
    // Stops a running thread as Kill does, without publishing; true when one was running.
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

    int Execute() override {
        m_result = m_function();
        return FWThread::Execute();
    }

private:
    Function m_function;
};

// Suspends the calling thread; zero or less returns at once.
void FWSleep(std::int64_t milliseconds);
