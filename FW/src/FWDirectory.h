// Listing one directory, entry by entry, with each entry's times, size and kind.
#pragma once

#include <cstdint>
#include <string>

#include "FWEnum.h"
#include "platform/FWPlatformFile.h"

// How the file times of a volume are read and written.
enum class FWFileTimeType : int32_t {
    Auto = 0,    // resolved from the volume (FWFileGetVolumeTimeType)
    GMT = 1,     // the times are UTC and are used as the system reports them
    Local = 2,   // the volume keeps local wall-clock times
    Broken = 3,  // unusable: every time reads -1 and setting times fails
};
FW_DECLARE_ENUM_TEXT(FWFileTimeType)

struct FWFileStat {
    int64_t accessTime = 0;
    int64_t creationTime = 0;
    int64_t modificationTime = 0;
    bool readOnly = false;  // no write permission bit at all
    int64_t size = 0;       // 0 for a directory
    FWFileTimeType timeType = FWFileTimeType::Broken;
    bool isFile = true;  // false for a directory

    // Fills stat from one entry's system status with the times taken by type; times before
    // 0 read as 0 and times after FWTimeMax - 1 as FWTimeMax - 1. Raises FWEInternal for a type
    // other than GMT, Local and Broken.
    static void Assign(const FWPlatformFileStatus& status, FWFileStat& stat, FWFileTimeType type);
};

// One directory's entries in the order the file system gives them, "." and ".." included.
// Regular files and directories are listed; a symbolic link to a regular file is listed with its
// target's status under the link's name; links to directories, dangling links, FIFOs, sockets
// and devices are left out, so a walk never descends through a link.
class FWDirectory {
public:
    FWDirectory(const std::string& path, FWFileTimeType timeType);
    // Lists relativeDirectory (names joined by "/", empty for the root itself) below the open
    // directory rootFd, which must stay open while the listing is used. The directory is reached
    // once, by the first First, without following a link at any level and never outside the
    // tree (FWPlatformOpenDirectoryBeneath: a link on the way fails with ELOOP, a file with
    // ENOTDIR); every later First lists that same directory again, whatever was renamed since.
    FWDirectory(int rootFd, const std::string& relativeDirectory, FWFileTimeType timeType);
    FWDirectory(const FWDirectory&) = delete;
    FWDirectory& operator=(const FWDirectory&) = delete;
    virtual ~FWDirectory();

    // With kindsOnly the entries that the listing itself tells apart as files or directories
    // carry only that (times and size read 0): a walk that needs no more saves a status call per
    // entry. Links and entries of unknown kind are examined as always. Kept across SetPath.
    void SetKindsOnly(bool kindsOnly) { kindsOnly_ = kindsOnly; }
    // Without followLinks links to files are left out too, so only the directory's own regular
    // files and directories are listed. Kept across SetPath.
    void SetFollowLinks(bool followLinks) { followLinks_ = followLinks; }

    // Closes an open listing; stores the path with a trailing "/" (empty: the current directory).
    // The listing is by path from then on.
    void SetPath(const std::string& path, FWFileTimeType timeType);
    const std::string& GetPath() const { return path_; }

    // Opens the directory without reading an entry (First opens it where this was not called):
    // its descriptor is there for its status before the listing begins, and every First lists
    // this directory. 0 or the errno value, which GetError keeps too.
    int Open();
    // Starts a new listing; true when there is a first entry (a readable directory always has ".").
    bool First();
    // The next entry; false at the end. Raises FWEOperationNotAvailable ("next") without a listing.
    bool Next();
    std::string GetName() const { return name_; }
    // The current entry's record; an Auto type is resolved from the volume once and kept.
    FWFileStat GetStat();
    // The current entry's system status as read (a link's target's where links are followed);
    // without kindsOnly, for a caller that keeps the file's identity and exact times.
    const FWPlatformFileStatus& GetStatus() const { return status_; }
    // 0 after a complete listing; else the errno value of what went wrong: First failed, reading
    // stopped early, or an entry could not be examined and was left out. A caller that must not
    // take a partial listing for the whole directory checks it after the last entry.
    int GetError() const { return error_; }
    // The listed directory's own descriptor once First opened it, else -1: for its status and
    // for the ...At calls on its entries. Valid until the next SetPath.
    int GetDirectoryFd() const;
    // Whether the current entry is a link whose target's status was read (links followed).
    bool IsLink() const { return link_; }
    // Whether an entry that the listing named was gone when it was examined since First: the
    // directory changed while it was read.
    bool SawVanishedEntry() const { return vanished_; }

private:
    bool ReadEntry();

    std::string path_;
    FWFileTimeType timeType_ = FWFileTimeType::Broken;
    // The root of a listing below a descriptor, else -1; and the directory once opened.
    int rootFd_ = -1;
    FWPlatformFd directory_;
    FWPlatformDirectoryStream stream_;
    std::string name_;
    FWPlatformFileStatus status_;
    int error_ = 0;
    bool kindsOnly_ = false;
    bool followLinks_ = true;
    bool link_ = false;
    bool vanished_ = false;
};
