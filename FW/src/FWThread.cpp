#include "FWThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <typeinfo>

#include "FWErrorText.h"
#include "FWException.h"
#include "FWStringUtils.h"
#include "platform/FWPlatformTypeName.h"

struct FWThread::Shared {
    std::mutex lock;
    std::condition_variable changed;
    // Number of the current run; Run and a kill that gives up both advance it, so a worker
    // whose number is stale leaves the object alone.
    std::uint64_t run = 0;
    // The body has returned and the worker is publishing its end: it still uses the object,
    // so Kill must wait for it rather than give up on it.
    bool finishing = false;
    // From Run until the body has returned, even after Kill gave up on it: the worker may use
    // the object without the lock, so the object must stay and start no second worker.
    bool bodyActive = false;
    // Detach came while a body that Kill gave up on was still active: its worker deletes the
    // object once the body has returned.
    bool deleteAfterBody = false;
};

namespace {

// Longest time-out a timed Wait passes on; far beyond any real wait, short of clock overflow.
constexpr std::int64_t kLongestWaitMilliseconds = std::int64_t{1} << 40;

using Lock = std::unique_lock<std::mutex>;

void PublishEvent(FWPublisher& publisher, FWThreadEvent event) {
    publisher.PublishCode(static_cast<int>(event));
}

// The notification that stands for the exception being handled.
FWNotification CaughtError() noexcept {
    try {
        try {
            throw;
        } catch (const FWException& e) {
            return e.GetNotification();
        } catch (const std::exception& e) {
            return FWMessageUnhandledException(FWPlatformTypeName(typeid(e)) + " " + e.what());
        } catch (...) {
            return FWMessageUnhandledException("unspecified");
        }
    } catch (...) {
        // Out of memory while describing the error: keep at least its code.
        return FWNotification(std::string(), FWCodeUnhandledException, FWNotificationSeverity::Info);
    }
}

}  // namespace

FWThread::FWThread()
    : error_(std::string(), 0, FWNotificationSeverity::Info), shared_(std::make_shared<Shared>()) {}

FWThread::~FWThread() {
    EndThread();
    Lock lock(shared_->lock);
    m_stopRequested = false;
    state_ = FWThreadState::Idle;
    JoinHandle();
}

void FWThread::Run() {
    bool created = false;
    int failure = 0;
    {
        Lock lock(shared_->lock);
        if (state_ != FWThreadState::Idle || shared_->bodyActive) {
            FW_THROW(FWEOperationNotAvailable, "Run");
        }
        const std::uint64_t run = ++shared_->run;
        shared_->finishing = false;
        shared_->bodyActive = true;
        try {
            handle_ = std::thread(&FWThread::ThreadMain, this, shared_, run);
            threadId_ = handle_.get_id();
            state_ = FWThreadState::Running;
            created = true;
        } catch (const std::system_error& e) {
            shared_->bodyActive = false;
            failure = e.code().value();
        }
    }
    if (!created) {
        FW_THROW(FWEOperationFailed, "thread create", FWGetErrnoText(failure));
    }
}

void FWThread::ThreadMain(FWThread* self, std::shared_ptr<Shared> shared, std::uint64_t run) noexcept {
    int result = -1;
    bool failed = false;
    FWNotification error;
    try {
        PublishEvent(*self, FWThreadEvent::Started);
        result = self->Execute();
    } catch (...) {
        failed = true;
        error = CaughtError();
    }

    // Past the body the worker may use the object only while Kill has not given up on this
    // run; from here on Kill waits for it. An abandoned run only deletes a detached object.
    bool abandoned = false;
    bool deleteAbandoned = false;
    {
        Lock lock(shared->lock);
        shared->bodyActive = false;
        abandoned = shared->run != run;
        if (abandoned) {
            deleteAbandoned = shared->deleteAfterBody;
        } else {
            shared->finishing = true;
        }
        shared->changed.notify_all();
    }
    if (abandoned) {
        if (deleteAbandoned) {
            delete self;
        }
        return;
    }

    if (!failed) {
        try {
            PublishEvent(*self, FWThreadEvent::Finished);
        } catch (...) {
            failed = true;
            error = CaughtError();
        }
    }
    if (failed) {
        try {
            self->Publish(error);
        } catch (...) {
            // A subscriber failed on the error itself; the body's error stays the one reported.
        }
    }

    bool deleteSelf = false;
    {
        Lock lock(shared->lock);
        self->state_ = FWThreadState::Finished;
        if (failed) {
            self->error_ = error;
            self->m_result = -1;
        } else {
            self->m_result = result;
        }
        deleteSelf = self->detached_;
        if (deleteSelf) {
            self->handle_.detach();
        }
        shared->changed.notify_all();
    }
    if (deleteSelf) {
        delete self;
    }
}

int FWThread::Wait() {
    Lock lock(shared_->lock);
    if (state_ == FWThreadState::Idle || CalledByWorker()) {
        FW_THROW(FWEOperationNotAvailable, "Wait");
    }
    shared_->changed.wait(lock, [this] { return state_ != FWThreadState::Running; });
    JoinHandle();
    return m_result;
}

bool FWThread::Wait(std::int64_t milliseconds, int& result) {
    Lock lock(shared_->lock);
    if (state_ == FWThreadState::Idle || CalledByWorker()) {
        FW_THROW(FWEOperationNotAvailable, "Wait");
    }
    const std::int64_t limit = std::min(std::max<std::int64_t>(milliseconds, 0), kLongestWaitMilliseconds);
    if (!shared_->changed.wait_for(lock, std::chrono::milliseconds(limit),
                                   [this] { return state_ != FWThreadState::Running; })) {
        return false;
    }
    JoinHandle();
    result = m_result;
    return true;
}

void FWThread::Kill() {
    if (Stop(false)) {
        PublishEvent(*this, FWThreadEvent::Killed);
    }
}

bool FWThread::Stop(bool fromDestructor) {
    Lock lock(shared_->lock);
    if (state_ != FWThreadState::Running) {
        return false;
    }
    const std::uint64_t run = shared_->run;
    const auto giveUp = [&]() {
        ++shared_->run;
        handle_.detach();
        state_ = FWThreadState::Finished;
        m_result = -1;
        shared_->changed.notify_all();
    };
    if (CalledByWorker()) {
        if (!fromDestructor) {
            FW_THROW(FWEOperationNotAvailable, "Kill");
        }
        // The body destroys its own object: the worker must not come back to it.
        giveUp();
        return false;
    }

    m_stopRequested = true;
    // The wait releases the lock, so the worker can take it to end.
    const auto settled = [&]() {
        return shared_->run != run || state_ != FWThreadState::Running || shared_->finishing;
    };
    shared_->changed.wait_for(lock, std::chrono::milliseconds(KillGraceMilliseconds), settled);
    if (shared_->run == run && state_ == FWThreadState::Running) {
        // The destructor never gives up: the body may still use the object.
        if (shared_->finishing || fromDestructor) {
            shared_->changed.wait(lock,
                                  [&]() { return shared_->run != run || state_ != FWThreadState::Running; });
        } else {
            giveUp();
            error_ = FWMessageOperationFailed(
                "Kill",
                FWFormat("the thread did not stop within %d ms and was left running", KillGraceMilliseconds));
        }
    }
    // Also when the body ended on the request with a result of its own: a caller tells a killed
    // run from a finished one by the result.
    m_result = -1;
    return true;
}

void FWThread::Detach() {
    bool deleteNow = false;
    {
        Lock lock(shared_->lock);
        if (CalledByWorker()) {
            FW_THROW(FWEOperationNotAvailable, "Detach");
        }
        detached_ = true;
        // A worker still in its body deletes the object when it ends, also one Kill gave up on.
        const bool bodyRuns = state_ == FWThreadState::Running || shared_->bodyActive;
        shared_->deleteAfterBody = bodyRuns;
        deleteNow = !bodyRuns;
    }
    if (deleteNow) {
        delete this;
    }
}

void FWThread::Reset() {
    Kill();
    Lock lock(shared_->lock);
    if (shared_->bodyActive) {
        FW_THROW(FWEOperationNotAvailable, "Reset");
    }
    m_stopRequested = false;
    state_ = FWThreadState::Idle;
    JoinHandle();
}

void FWThread::EndThread() {
    if (Stop(true)) {
        PublishEvent(*this, FWThreadEvent::Killed);
    }
    Lock lock(shared_->lock);
    // A body that destroys its own object cannot wait for itself.
    if (threadId_ != std::this_thread::get_id()) {
        shared_->changed.wait(lock, [this] { return !shared_->bodyActive; });
    }
}

int FWThread::Execute() {
    PublishEvent(*this, FWThreadEvent::Execute);
    return m_result;
}

void FWThread::RequestStop() {
    m_stopRequested = true;
    PublishEvent(*this, FWThreadEvent::StopRequested);
}

bool FWThread::IsRunning() const {
    Lock lock(shared_->lock);
    return state_ == FWThreadState::Running;
}

bool FWThread::IsFinished() const {
    Lock lock(shared_->lock);
    return state_ == FWThreadState::Finished;
}

FWNotification FWThread::GetErrorNotification() const {
    Lock lock(shared_->lock);
    return error_;
}

bool FWThread::CalledByWorker() const {
    return state_ == FWThreadState::Running && threadId_ == std::this_thread::get_id();
}

void FWThread::JoinHandle() {
    if (!handle_.joinable()) {
        return;
    }
    // Only an ended thread gets here; it needs the lock no more, so joining under it is safe.
    if (handle_.get_id() == std::this_thread::get_id()) {
        handle_.detach();
    } else {
        handle_.join();
    }
}

void FWSleep(std::int64_t milliseconds) {
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}
