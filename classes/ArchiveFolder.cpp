/*
 * Opens an archive directory and reaches below it by descriptor, and builds the texts and refusals
 * that decide whether root may trust an archive folder, a rule file, a link's folder or a version
 * file. DistrustText is the shared path: a platform distrust kind becomes an owner clause, a
 * clause naming who may write, and an ending about whose data that would be. The trust checks act
 * only for root; for other accounts they return nothing. A run's copy of a folder shares the
 * opened descriptor with it and shares one counter of refused mode changes across the run's
 * threads.
 */
#include "ArchiveFolder.h"

#include <atomic>
#include <cerrno>

#include "FWErrorText.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWStringUtils.h"
#include "platform/FWPlatformAccount.h"

namespace {

// Process-wide source of run keys: fetch_add returns the old value, so the first run gets 1 and no
// run gets 0, the value a folder that is not a run's keeps.
std::atomic<uint64_t> lastRunKey{0};

const char* const kReplacedText = "a symbolic link or a file stands in its path (not followed)";
const char* const kSourceName = "classes/ArchiveFolder";
const char* const kTrustOperationFormat = "use as root of %s";
const char* const kOwnedByFormat = "owned by %s";
const char* const kWritableByGroupFormat = ", writable by group %s";
const char* const kWritableByOthers = ", writable by others";
const char* const kGroupGivenFormat = ", gives group %s to the files made in it";
const char* const kEntryWritableFormat = ", ACL entry %s may write";
const char* const kAclUnreadableFormat = ", its ACL cannot be read (%s)";
const char* const kDefaultEntry = "default:";
const char* const kUserEntry = "user:";
const char* const kGroupEntry = "group:";
const char* const kWhoseFormat = ": the settings and versions there would be %s";
const char* const kVersionWhoseFormat = ": its content would be %s";
const char* const kAccountWhose = "that account's";
const char* const kGroupWhose = "that group's";
const char* const kOthersWhose = "any account's";
const char* const kOthersLinkFormat = "owned by %s, a symbolic link of another account";
const char* const kOwnLinkFormat = "%s's own symbolic link, in %s ";
const char* const kLinkFolderWhoseFormat = ": what lies there may be %s";

// The entry as getfacl names it: "user:nobody", "default:group:staff".
std::string EntryName(const FWPlatformAclEntry& entry) {
    return (entry.defaultAcl ? kDefaultEntry : "") + (entry.group
                                                          ? kGroupEntry + FWPlatformGroupName(entry.id)
                                                          : kUserEntry + ArchiveOwnerName(entry.id));
}

// Why root may not trust a file or folder of status, for which distrust was found, ending with
// whose format; empty when it may.
std::string DistrustText(const FWPlatformDistrustReason& distrust, const FWPlatformFileStatus& status,
                         const char* whoseFormat) {
    // No distrust gives an empty text, which every caller reads as trusted.
    if (distrust.kind == FWPlatformDistrust::None) {
        return std::string();
    }
    // Every reason starts with the owner; for OtherOwner that clause and the account ending are
    // the whole reason.
    std::string reason = FWFormat(kOwnedByFormat, ArchiveOwnerName(status.owner).c_str());
    const char* whose = kAccountWhose;
    switch (distrust.kind) {
        case FWPlatformDistrust::GroupWritable:
            reason += FWFormat(kWritableByGroupFormat, FWPlatformGroupName(status.group).c_str());
            whose = kGroupWhose;
            break;
        case FWPlatformDistrust::OthersWritable:
            reason += kWritableByOthers;
            whose = kOthersWhose;
            break;
        case FWPlatformDistrust::GroupGiven:
            reason += FWFormat(kGroupGivenFormat, FWPlatformGroupName(status.group).c_str());
            whose = kGroupWhose;
            break;
        case FWPlatformDistrust::EntryWritable:
            // An ACL that could not be read counts as writable by any account, and the errno text
            // stands where an entry name would.
            if (distrust.entry.error != 0) {
                reason += FWFormat(kAclUnreadableFormat, FWGetErrnoText(distrust.entry.error).c_str());
                whose = kOthersWhose;
            } else {
                reason += FWFormat(kEntryWritableFormat, EntryName(distrust.entry).c_str());
                whose = distrust.entry.group ? kGroupWhose : kAccountWhose;
            }
            break;
        case FWPlatformDistrust::OtherOwner:
        case FWPlatformDistrust::None:
            break;
    }
    // whoseFormat picks the ending, so GroupWritable with kWhoseFormat gives "owned by root,
    // writable by group staff: the settings and versions there would be that group's".
    return reason + FWFormat(whoseFormat, whose);
}

// Why root may not trust the file or folder open at fd, of status; empty when it may.
std::string DistrustReason(int fd, const FWPlatformFileStatus& status) {
    return DistrustText(FWPlatformDistrustOf(fd, status), status, kWhoseFormat);
}

// Raises the refusal of the file or folder open at fd, at path, unless root may trust it.
void RequireTrusted(int fd, const std::string& path) {
    FWPlatformFileStatus status;
    // A failed stat refuses too, with the system's text, so a folder whose status is unknown is
    // never taken as root's.
    if (const int error = FWPlatformStatFd(fd, status)) {
        throw FWEOperationDenied(
            kSourceName, __LINE__,
            FWMessageOperationDenied(FWFormat(kTrustOperationFormat, path.c_str()), FWGetErrnoText(error)));
    }
    const std::string reason = DistrustReason(fd, status);
    if (!reason.empty()) {
        throw FWEOperationDenied(
            kSourceName, __LINE__,
            FWMessageOperationDenied(FWFormat(kTrustOperationFormat, path.c_str()), reason));
    }
}

}  // namespace

ArchiveFolder::ArchiveFolder(const std::string& path)
    : path_(path), owned_(std::make_shared<FWPlatformFd>()) {
    // An empty path is never opened and gives ENOENT; on any error fd_ stays -1 and error_ keeps
    // the reason.
    error_ = path.empty() ? ENOENT : FWPlatformOpenDirectory(FWFileLongPath(path), *owned_);
    fd_ = error_ == 0 ? owned_->Get() : -1;
}

ArchiveFolder ArchiveFolder::ForRun(const ArchiveFolder& opened) {
    ArchiveFolder folder = opened;
    folder.runKey_ = lastRunKey.fetch_add(1) + 1;
    // A fresh counter for each run, shared by that run's copies, so one run's refusal reaches
    // neither another run nor the opened folder.
    folder.modesRefused_ = std::make_shared<std::atomic<int>>(0);
    return folder;
}

ArchiveFolder ArchiveFolder::Unopened(const std::string& path, int error) {
    ArchiveFolder folder;
    folder.path_ = path;
    folder.error_ = error;
    return folder;
}

void ArchiveFolder::NoteModesRefused(int error) const {
    if (modesRefused_) {
        int none = 0;
        // Only the first error is kept: the exchange succeeds only while the value is still 0, so
        // later errors from other threads are dropped, and a folder without a counter ignores the
        // call.
        modesRefused_->compare_exchange_strong(none, error);
    }
}

int ArchiveFolder::OpenDirectory(const std::string& relativeDirectory, FWPlatformFd& fd) const {
    if (fd_ < 0) {
        return error_;
    }
    // Names only: the trailing separator of a directory path is no name of its own.
    return FWPlatformOpenDirectoryBeneath(fd_, FWFileRemoveSeparator(relativeDirectory), false, fd);
}

std::string ArchiveFolderReason(int error) {
    return error == ELOOP || error == ENOTDIR ? kReplacedText : FWGetErrnoText(error);
}

void ArchiveRequireTrustedFolder(int folderFd, const std::string& folderPath, int ruleFd,
                                 const std::string& rulePath) {
    if (FWPlatformEffectiveUserId() != 0) {
        return;
    }
    RequireTrusted(folderFd, folderPath);
    // A rule file is checked only where one was opened; the default -1 skips it.
    if (ruleFd >= 0) {
        RequireTrusted(ruleFd, rulePath);
    }
}

std::string ArchiveOwnerName(unsigned id) {
    FWPlatformUser user;
    return FWPlatformFindUser(id, user) == 0 ? user.name : std::to_string(id);
}

std::string ArchiveReadOwnFile(int folderFd, const std::string& folderPath, const std::string& path,
                               size_t maxSize) {
    FWPlatformFd file;
    // The file's descriptor is kept so the trust check examines the file that was read, not just
    // its path.
    std::string text = FWFileReadAt(folderFd, path, maxSize, &file);
    ArchiveRequireTrustedFolder(folderFd, folderPath, file.Get(), path);
    return text;
}

std::string ArchiveUntrustedReason(int fd, const FWPlatformFileStatus& status) {
    return FWPlatformEffectiveUserId() == 0 ? DistrustReason(fd, status) : std::string();
}

std::string ArchiveRefusedLinkReason(const FWPlatformTrustedWalk& walk) {
    const std::string owner = ArchiveOwnerName(walk.linkOwner);
    // Where the folder is trusted, the link is refused as another account's; otherwise it is the
    // process's own link in a folder that is not trusted, and that folder's reason follows.
    if (walk.folderDistrust.kind == FWPlatformDistrust::None) {
        return FWFormat(kOthersLinkFormat, owner.c_str());
    }
    return FWFormat(kOwnLinkFormat, owner.c_str(), FWFileGetDirectoryPart(walk.link).c_str()) +
           DistrustText(walk.folderDistrust, walk.folder, kLinkFolderWhoseFormat);
}

std::string ArchiveUntrustedVersionReason(int dirFd, const std::string& name,
                                          const FWPlatformFileStatus& status, const FWPlatformIds& ids) {
    if (ids.user != 0) {
        return std::string();
    }
    // A version's mode is changed only by root, which takes its ACL off first: an entry that the
    // mask holds back never writes.
    return DistrustText(FWPlatformDistrustOfListedFile(dirFd, name, status, ids), status,
                        kVersionWhoseFormat);
}
