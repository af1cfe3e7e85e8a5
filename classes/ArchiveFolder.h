// An archive directory opened once by its path, which may lead through links (the folder the
// user gave is followed once, at the top). Everything below it is reached from this descriptor
// without following a link at any level and without leaving the tree, so that a folder renamed
// or replaced by a link meanwhile never takes a write, a rename or a delete elsewhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/FWPlatformFile.h"

class ArchiveFolder {
public:
    // Opens the directory at path for the calls made with this object alone (a file's own
    // backup or purge, the files view): nothing below it is kept open afterwards.
    ArchiveFolder(const std::string& path);  // NOLINT(google-explicit-constructor): a path names one
    ArchiveFolder(const char* path) : ArchiveFolder(std::string(path)) {}  // NOLINT
    // A run's pass over folder (its descriptor shared, or its error kept): the directories below
    // it that a thread reaches stay open for the files that follow (ArchiveMadeDirectories).
    static ArchiveFolder ForRun(const ArchiveFolder& folder);
    // Stands for the folder at path that was not opened, error telling why.
    static ArchiveFolder Unopened(const std::string& path, int error);

    // As given, ending with a separator where the run's paths do; names files in messages.
    const std::string& GetPath() const { return path_; }
    // -1 when the directory could not be opened; GetError tells why.
    int GetFd() const { return fd_; }
    int GetError() const { return error_; }
    // Nonzero for a run's folder: the key of its directories in the threads' caches.
    uint64_t GetRunKey() const { return runKey_; }
    // Opens relativeDirectory ("" for the folder itself, else names ending with "/") below the
    // folder: ELOOP for a link on the way, ENOTDIR for a file, the folder's own error when it is
    // not open.
    int OpenDirectory(const std::string& relativeDirectory, FWPlatformFd& fd) const;
    // A run's folder keeps, for the run and all its threads, the error of the first mode change
    // that its file system refused as one it cannot hold (FWPlatformModeUnsupported), so that
    // the files after it are not tried; 0 before, and always for another folder.
    int GetModesRefused() const { return modesRefused_ ? modesRefused_->load() : 0; }
    void NoteModesRefused(int error) const;

private:
    ArchiveFolder() = default;

    std::string path_;
    std::shared_ptr<FWPlatformFd> owned_;
    int fd_ = -1;
    int error_ = 0;
    uint64_t runKey_ = 0;
    std::shared_ptr<std::atomic<int>> modesRefused_;
};

// The reason a file below the archive or the source folder names when it could not be reached:
// for a link or a file on its way (ELOOP, ENOTDIR) one text that says so, else the system's.
std::string ArchiveFolderReason(int error);

// A run or a restore as root takes settings and versions only from an archive folder that no
// other account may change. When the process's effective user is root, raises FWEOperationDenied
// naming the folder open at folderFd (or the rule or statistics file open at ruleFd, at
// rulePath) and its owner where another account owns it, a group other than root's or others may write to it (by
// its mode or an entry of its access or default ACL, which is named), or the folder gives another
// group to the files made in it. Nothing for any other account, whose archive may well be kept
// in a folder it shares.
void ArchiveRequireTrustedFolder(int folderFd, const std::string& folderPath, int ruleFd = -1,
                                 const std::string& rulePath = std::string());
// The whole file at path, one of the archive's own (the rule, the statistics), read in the open
// archive folder as FWFileReadAt reads it; then, as root, raises ArchiveRequireTrustedFolder's
// refusal of the folder or of the file, so that nothing another account may write is taken.
std::string ArchiveReadOwnFile(int folderFd, const std::string& folderPath, const std::string& path,
                               size_t maxSize);
// As root, why a folder below the archive folder, open at fd and of status as that descriptor
// gave it, is no place for root's versions: the reason the refusal of an archive folder gives;
// empty where root may trust it, and always for any other account.
std::string ArchiveUntrustedReason(int fd, const FWPlatformFileStatus& status);
// The name of the account of that user id, or the id as a number where it has none.
std::string ArchiveOwnerName(unsigned id);
// Why the link that the walk to a folder refused (FWPlatformOpenDirectoryTrusting) was not
// followed: it is another account's, or it is the process's own in a folder that the walk did not
// trust, which is named with the reason the refusal of an archive folder gives.
std::string ArchiveRefusedLinkReason(const FWPlatformTrustedWalk& walk);
// As root (ids, FWPlatformEffectiveIds, root's): why a version file that a listing of the open
// directory dirFd found at name, of status, is none of root's: another account owns it, or it or
// an ACL entry lets another account or group write it; empty where root may trust it, and always
// for any other account. Cheap where the owner and the mode tell (FWPlatformDistrustOfListedFile).
std::string ArchiveUntrustedVersionReason(int dirFd, const std::string& name,
                                          const FWPlatformFileStatus& status, const FWPlatformIds& ids);
