#include "ArchiveScanPool.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "ArchiveGlobals.h"
#include "FWException.h"
#include "FWFileSystem.h"

namespace {

// How often the run's thread calls the yield callback while it waits for a listing.
constexpr auto kYieldInterval = std::chrono::milliseconds(50);

}  // namespace

ArchiveScanPool::ArchiveScanPool(size_t workers, ListFunction list) : list_(std::move(list)) {
    nodes_.emplace_back();
    queue_.push_back(Root);
    try {
        for (size_t i = 0; i < workers; ++i) {
            threads_.emplace_back(&ArchiveScanPool::Work, this);
        }
    } catch (const std::system_error&) {
        // Fewer workers, or none: Take lists what no worker has begun.
    }
}

ArchiveScanPool::~ArchiveScanPool() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void ArchiveScanPool::Work() {
    ArchiveOnWorkerThread = true;
    for (;;) {
        size_t node = 0;
        std::string relativeDirectory;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            workReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // After a cancel the run's thread lists (and at once gives up) what it still needs.
            if (stopping_ || ArchiveCancelFlag) {
                return;
            }
            node = queue_.front();
            queue_.pop_front();
            Node& claimed = nodes_[node];
            if (claimed.state != State::Queued) {
                continue;  // taken by the run's thread
            }
            claimed.state = State::Listing;
            relativeDirectory = claimed.relativeDirectory;
        }
        List(node, relativeDirectory);
    }
}

void ArchiveScanPool::List(size_t node, const std::string& relativeDirectory) {
    Listing listing;
    std::exception_ptr error;
    size_t queued = 0;
    try {
        list_(relativeDirectory, listing);
    } catch (...) {
        // Handed to the run's thread; the directory's subdirectories are not entered.
        error = std::current_exception();
        listing.subdirectories.clear();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        listing.children.reserve(listing.subdirectories.size());
        for (std::string& name : listing.subdirectories) {
            const size_t child = nodes_.size();
            nodes_.emplace_back();
            nodes_.back().relativeDirectory = relativeDirectory + name + FWFileSeparator;
            listing.children.emplace_back(child, std::move(name));
        }
        listing.subdirectories.clear();
        listing.subdirectories.shrink_to_fit();
        // The first child is the next directory of the walk.
        for (auto child = listing.children.rbegin(); child != listing.children.rend(); ++child) {
            queue_.push_front(child->first);
        }
        Node& listed = nodes_[node];
        listed.listing = std::move(listing);
        listed.error = error;
        listed.state = State::Done;
        queued = listed.listing.children.size();
    }
    // One idle worker per directory queued, not every one of them.
    for (size_t i = 0; i < queued; ++i) {
        workReady_.notify_one();
    }
    listed_.notify_all();
}

ArchiveScanPool::Listing ArchiveScanPool::Take(size_t node) {
    std::unique_lock<std::mutex> lock(mutex_);
    FW_CHECK(node < nodes_.size());
    if (nodes_[node].state == State::Queued) {
        Node& claimed = nodes_[node];
        claimed.state = State::Listing;
        const std::string relativeDirectory = claimed.relativeDirectory;
        lock.unlock();
        List(node, relativeDirectory);
        lock.lock();
    }
    while (nodes_[node].state != State::Done) {
        if (!listed_.wait_for(lock, kYieldInterval, [&] { return nodes_[node].state == State::Done; }) &&
            ArchiveYieldCallback != nullptr) {
            lock.unlock();
            ArchiveYieldCallback();
            lock.lock();
        }
    }
    Node& done = nodes_[node];
    if (done.error) {
        std::rethrow_exception(done.error);
    }
    Listing listing = std::move(done.listing);
    done.listing = Listing();
    std::string().swap(done.relativeDirectory);
    return listing;
}
