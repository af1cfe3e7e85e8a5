// The worker threads of a scan: they list the directories of a tree ahead of the run's own
// thread, which takes the listings one directory at a time in the order of a walk and does
// everything that is seen (notifications, counters, errors). Workers never publish or yield.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveObjectList.h"

class ArchiveScanPool {
public:
    // What the listing of one directory found.
    struct Listing {
        // The subdirectories to enter, in the order listed; Take turns them into Children.
        std::vector<std::string> subdirectories;
        // Node and name of each subdirectory, in the order listed.
        std::vector<std::pair<size_t, std::string>> children;
        // The directory's files in path order, made on the listing's thread and spliced into
        // the scan's list as they are.
        ArchiveObjectList<ArchiveFile> files;
        // Versions (or source files) found and their kilobytes.
        int64_t count = 0;
        int64_t kilobytes = 0;
        // As FWDirectory leaves them; cancelled when the listing stopped for a cancel.
        int error = 0;
        bool opened = false;
        bool cancelled = false;
        // Why root does not list a folder below the archive folder that another account
        // controls (ArchiveUntrustedReason); empty for every other.
        std::string untrusted;
        // The version files that root does not take, by name, each with why
        // (ArchiveUntrustedVersionReason).
        std::vector<std::pair<std::string, std::string>> untrustedFiles;
    };
    // Lists the directory (relative to the scanned root, empty or ending with "/") into the
    // listing; called on the workers and on the run's thread, never for one directory twice.
    using ListFunction = std::function<void(const std::string& relativeDirectory, Listing& listing)>;

    // Starts workers threads (none: every directory is listed by Take) and queues the root.
    ArchiveScanPool(size_t workers, ListFunction list);
    ~ArchiveScanPool();
    ArchiveScanPool(const ArchiveScanPool&) = delete;
    ArchiveScanPool& operator=(const ArchiveScanPool&) = delete;

    // The root's node.
    static constexpr size_t Root = 0;
    // The listing of a node: the root, or a child of a listing taken before. Lists it here when
    // no worker has begun it, else waits for it (calling ArchiveYieldCallback meanwhile). Raises
    // what the listing raised.
    Listing Take(size_t node);

private:
    enum class State { Queued, Listing, Done };
    struct Node {
        std::string relativeDirectory;
        State state = State::Queued;
        Listing listing;
        // What the listing raised, raised again by Take.
        std::exception_ptr error;
    };

    void Work();
    // Lists the node claimed by this thread and files the result; the node's directory was
    // copied out under the lock.
    void List(size_t node, const std::string& relativeDirectory);

    const ListFunction list_;
    // Grows at the back only, so that a node stays where it is; read and written under the lock.
    std::deque<Node> nodes_;
    // Nodes to list, the next one first: a listing's children go to the front, so that the
    // workers follow the walk of the run's thread.
    std::deque<size_t> queue_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable listed_;
    bool stopping_ = false;
};
