#include "FWDirectory.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "FWException.h"
#include "FWFileSystem.h"
#include "FWTime.h"

namespace {

const std::string CurrentDirectory = ".";

// seconds + offset within the supported range: a time before it reads as its first time and one
// after it as its last, so that a file dated past the range still reads as later than any time
// within it. The sum is checked first: a corrupt or FUSE time may lie near the ends of int64_t.
int64_t SupportedTime(int64_t seconds, int64_t offset) {
    int64_t sum = 0;
    if (__builtin_add_overflow(seconds, offset, &sum)) {
        return seconds > 0 ? FWTimeMax - 1 : 0;
    }
    return std::clamp<int64_t>(sum, 0, FWTimeMax - 1);
}

// The time of a local wall-clock reading of the volume, clamped as SupportedTime clamps.
int64_t SupportedLocalTime(int64_t seconds, int64_t offset) {
    const int64_t wall = SupportedTime(seconds, offset);
    const FWTime time = FWTimeFromWall(wall);
    if (time >= 0) {
        return time;
    }
    return wall > 0 ? FWTimeMax - 1 : 0;
}

bool IsDanglingLinkError(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

}  // namespace

void FWFileStat::Assign(const FWPlatformFileStatus& status, FWFileStat& stat, FWFileTimeType type) {
    stat.readOnly = (status.mode & FWPlatformWriteBits) == 0;
    stat.size = status.size;
    stat.timeType = type;
    stat.isFile = status.kind != FWPlatformFileKind::Directory;
    // Without a creation time the last write is the earliest moment the content is known to exist.
    const FWPlatformTimestamp& creation = status.hasBirthTime ? status.birthTime : status.modificationTime;
    switch (type) {
        case FWFileTimeType::GMT:
            stat.accessTime = SupportedTime(status.accessTime.seconds, 0);
            stat.creationTime = SupportedTime(creation.seconds, 0);
            stat.modificationTime = SupportedTime(status.modificationTime.seconds, 0);
            return;
        case FWFileTimeType::Local: {
            // Undo a conversion made with today's offset, then apply the rules of the time's own date.
            const int64_t offset = FWTimeOffsetNow();
            stat.accessTime = SupportedLocalTime(status.accessTime.seconds, offset);
            stat.creationTime = SupportedLocalTime(creation.seconds, offset);
            stat.modificationTime = SupportedLocalTime(status.modificationTime.seconds, offset);
            return;
        }
        case FWFileTimeType::Broken:
            stat.accessTime = -1;
            stat.creationTime = -1;
            stat.modificationTime = -1;
            return;
        case FWFileTimeType::Auto:
            break;
    }
    FW_THROW(FWEInternal, FWLocation(__FILE__, __LINE__));
}

FWDirectory::FWDirectory(const std::string& path, FWFileTimeType timeType) {
    SetPath(path, timeType);
}

FWDirectory::FWDirectory(int rootFd, const std::string& relativeDirectory, FWFileTimeType timeType)
    : path_(relativeDirectory), timeType_(timeType), rootFd_(rootFd) {}

FWDirectory::~FWDirectory() = default;

void FWDirectory::SetPath(const std::string& path, FWFileTimeType timeType) {
    stream_.Close();
    directory_.Close();
    rootFd_ = -1;
    path_ = FWFileAddSeparator(path);
    timeType_ = timeType;
    name_.clear();
    error_ = 0;
}

int FWDirectory::Open() {
    stream_.Close();
    directory_.Close();
    error_ = rootFd_ >= 0 ? FWPlatformOpenDirectoryBeneath(rootFd_, path_, true, directory_)
                          : FWPlatformOpenDirectory(path_, directory_);
    return error_;
}

bool FWDirectory::First() {
    stream_.Close();
    name_.clear();
    vanished_ = false;
    error_ = 0;
    if (rootFd_ >= 0 && !directory_.IsOpen()) {
        Open();
    }
    if (error_ == 0) {
        // A listing of its own from the start, of the directory once opened.
        error_ = directory_.IsOpen() ? stream_.OpenAt(directory_.Get(), CurrentDirectory)
                                     : stream_.Open(path_.empty() ? CurrentDirectory : path_);
    }
    if (error_ != 0) {
        return false;
    }
    if (!ReadEntry()) {
        stream_.Close();
        return false;
    }
    return true;
}

bool FWDirectory::Next() {
    if (!stream_.IsOpen()) {
        FW_THROW(FWEOperationNotAvailable, "next");
    }
    return ReadEntry();
}

int FWDirectory::GetDirectoryFd() const {
    return directory_.IsOpen() ? directory_.Get() : stream_.Fd();
}

FWFileStat FWDirectory::GetStat() {
    if (timeType_ == FWFileTimeType::Auto) {
        timeType_ = FWFileGetVolumeTimeType(path_.empty() ? CurrentDirectory : path_);
    }
    FWFileStat stat;
    FWFileStat::Assign(status_, stat, timeType_);
    return stat;
}

bool FWDirectory::ReadEntry() {
    std::string name;
    // Ends: every pass consumes one name of a finite listing.
    for (;;) {
        int error = 0;
        std::optional<FWPlatformFileKind> kind;
        if (!stream_.Read(name, error, kind)) {
            if (error != 0 && error_ == 0) {
                error_ = error;
            }
            return false;
        }
        if (kindsOnly_ && kind == FWPlatformFileKind::Other) {
            continue;  // a special file
        }
        if (kindsOnly_ && (kind == FWPlatformFileKind::Regular || kind == FWPlatformFileKind::Directory)) {
            name_.swap(name);
            status_ = FWPlatformFileStatus();
            status_.kind = *kind;
            link_ = false;
            return true;
        }
        FWPlatformFileStatus status;
        error = FWPlatformStatAt(stream_.Fd(), name, false, status);
        const bool link = error == 0 && status.kind == FWPlatformFileKind::SymbolicLink;
        if (link) {
            if (!followLinks_) {
                continue;
            }
            error = FWPlatformStatAt(stream_.Fd(), name, true, status);
            if (error == 0 && status.kind != FWPlatformFileKind::Regular) {
                continue;  // a link to a directory is never descended, nor one to a special file
            }
            if (IsDanglingLinkError(error)) {
                continue;
            }
        }
        if (error == ENOENT) {
            vanished_ = true;  // removed (or renamed) since it was listed
            continue;
        }
        if (error != 0) {
            if (error_ == 0) {
                error_ = error;
            }
            continue;
        }
        if (status.kind != FWPlatformFileKind::Regular && status.kind != FWPlatformFileKind::Directory) {
            continue;
        }
        name_.swap(name);
        status_ = status;
        link_ = link;
        return true;
    }
}
