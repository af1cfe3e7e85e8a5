// The file calls of the operating system, behind the framework's own names. Every function
// returns 0 or the errno value of the failure; descriptors are opened close-on-exec unless
// the caller asks for an inheritable one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Owns one file descriptor and closes it when destroyed.
class FWPlatformFd {
public:
    FWPlatformFd() = default;
    explicit FWPlatformFd(int fd) : fd_(fd) {}
    FWPlatformFd(FWPlatformFd&& other) noexcept : fd_(other.Release()) {}
    FWPlatformFd& operator=(FWPlatformFd&& other) noexcept;
    FWPlatformFd(const FWPlatformFd&) = delete;
    FWPlatformFd& operator=(const FWPlatformFd&) = delete;
    ~FWPlatformFd();

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    int Release();
    // Closes now and reports what close said: on some file systems a failed write shows only here.
    int Close();

private:
    int fd_ = -1;
};

struct FWPlatformTimestamp {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
};

enum class FWPlatformFileKind { Regular, Directory, SymbolicLink, Other };

struct FWPlatformFileStatus {
    FWPlatformFileKind kind = FWPlatformFileKind::Other;
    uint32_t mode = 0;  // permission bits only
    int64_t size = 0;
    FWPlatformTimestamp accessTime;
    FWPlatformTimestamp modificationTime;
    // The last change of the content or of the status (permissions, links, a rename).
    FWPlatformTimestamp changeTime;
    // Creation time where the file system keeps one; else hasBirthTime is false.
    FWPlatformTimestamp birthTime;
    bool hasBirthTime = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    unsigned owner = 0;  // user id
    unsigned group = 0;  // group id
};

// The permission bits that mean "may be written".
constexpr uint32_t FWPlatformWriteBits = 0222;
constexpr uint32_t FWPlatformOwnerWriteBit = 0200;

int FWPlatformStat(const std::string& path, bool followLinks, FWPlatformFileStatus& status);
// name relative to the open directory dirFd.
int FWPlatformStatAt(int dirFd, const std::string& name, bool followLinks, FWPlatformFileStatus& status);
int FWPlatformStatFd(int fd, FWPlatformFileStatus& status);
// A second descriptor of the open file fd, closed on exec: closing either leaves the file open.
int FWPlatformDuplicateFd(int fd, FWPlatformFd& copy);

enum class FWPlatformOpenMode {
    Read,             // existing file, read only
    Write,            // created or truncated, write only
    Append,           // created when missing, every write at the end
    CreateExclusive,  // a new file that must not exist yet, write only
};
// New files get permissionBits, reduced by the process's umask.
int FWPlatformOpenFile(const std::string& path, FWPlatformOpenMode mode, bool inheritable, FWPlatformFd& fd,
                       uint32_t permissionBits = 0666);
// A file's identity: the device that holds it and its inode there. Where a file that was closed
// is told from one made after it was removed (which may take its inode again), its owner tells
// them apart: another account cannot make a file that is not its own.
struct FWPlatformFileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    unsigned owner = 0;  // user id
};
// The identity of the file that status describes.
inline FWPlatformFileId FWPlatformFileIdOf(const FWPlatformFileStatus& status) {
    return FWPlatformFileId{status.device, status.inode, status.owner};
}
// True when status describes the file of that identity, its owner included.
inline bool FWPlatformIsFile(const FWPlatformFileStatus& status, const FWPlatformFileId& id) {
    return status.device == id.device && status.inode == id.inode && status.owner == id.owner;
}
// Opens an existing regular file for reading without ever waiting on a FIFO or a device: anything
// else is refused (EISDIR for a directory, EINVAL otherwise). status is that of the opened file.
int FWPlatformOpenRegularFile(const std::string& path, FWPlatformFd& fd, FWPlatformFileStatus& status);
// The same for name in the open directory dirFd. A link at name is refused (ELOOP), unless
// linkTarget is given: then it is followed, only to that regular file, which is looked at before
// anything is opened for reading; a link that names anything else is refused (ELOOP) and what it
// names is never opened.
int FWPlatformOpenRegularFileAt(int dirFd, const std::string& name, FWPlatformFd& fd,
                                FWPlatformFileStatus& status, const FWPlatformFileId* linkTarget = nullptr);
// Opens the regular file open at fd once more, for reading and writing, whatever its name is now;
// the caller needs the right to write it.
int FWPlatformReopenForUpdate(int fd, FWPlatformFd& updatable);
// Creates and opens a new file from pathTemplate, whose "XXXXXX" before the last suffixLength
// bytes are replaced in place by a unique text.
int FWPlatformCreateUnique(std::string& pathTemplate, size_t suffixLength, FWPlatformFd& fd);

// Reads up to count bytes; bytesRead 0 at the end of the file.
int FWPlatformRead(int fd, void* buffer, size_t count, size_t& bytesRead);
// The same at a position of the file; the file's offset does not move.
int FWPlatformReadAt(int fd, void* buffer, size_t count, int64_t offset, size_t& bytesRead);
// Where the file's holes are, as its file system keeps them: the data of the open file fd at or
// after offset begins at dataStart and ends at dataEnd, where the next hole (or the file's end)
// begins. Where only a hole follows offset, or offset is at or past the end, both are the
// file's size. EINVAL, or another error, where the file system cannot tell. The file's offset
// moves: read by position (FWPlatformReadAt) after it.
int FWPlatformFindData(int fd, int64_t offset, int64_t& dataStart, int64_t& dataEnd);
// Tests: every FWPlatformFindData fails with error (0 ends it), as on a file system without holes.
void FWPlatformFailDataSearches(int error);
// Whether the open file fd lies on a kernel pseudo file system (proc, sysfs and the like, as
// statfs tells), whose files' sizes say nothing of what a read gives; 0 or the errno value.
int FWPlatformIsOnKernelFileSystem(int fd, bool& kernel);
// Cuts the open file to size, or extends it with a hole.
int FWPlatformSetFileSize(int fd, int64_t size);
// Writes all bytes or fails.
int FWPlatformWriteAll(int fd, const void* buffer, size_t count);
// The same at a position of the file; the file's offset does not move.
int FWPlatformWriteAllAt(int fd, const void* buffer, size_t count, int64_t offset);
// Reads count bytes at a position of the file, the offset unmoved; EIO when the file ends first.
int FWPlatformReadAllAt(int fd, void* buffer, size_t count, int64_t offset);
// Writes the file's data (SyncData) or its data and metadata (SyncFile) through to the disk.
int FWPlatformSyncData(int fd);
int FWPlatformSyncFile(int fd);
// Writes all bytes to the file, syncs it to the disk and closes it: 0 or the first failure (the
// file is closed in any case).
int FWPlatformWriteSyncAndClose(FWPlatformFd& file, const void* buffer, size_t count);
// Flushes and closes a stdio stream; a failed flush or close is reported, never lost.
int FWPlatformCloseStream(FILE* stream);

int FWPlatformUnlink(const std::string& path);
int FWPlatformRename(const std::string& from, const std::string& to);
// EEXIST when to exists, whatever it is.
int FWPlatformRenameNoReplace(const std::string& from, const std::string& to);
int FWPlatformMakeDirectory(const std::string& path);
int FWPlatformRemoveDirectory(const std::string& path);
int FWPlatformChangeMode(const std::string& path, uint32_t mode);
// Whatever the umask; also for a descriptor opened only as a place (FWPlatformOpenDirectoryAt).
int FWPlatformChangeModeFd(int fd, uint32_t mode);
// True when error, the failure of a mode change of the open file fd, means that its file system
// holds no modes: ENOSYS or EOPNOTSUPP (FAT through FUSE), or EPERM where the caller may change
// any mode (root) or the file shows another owner than the caller (a mount that cannot hold
// owners).
bool FWPlatformModeUnsupported(int fd, int error);
// A small user attribute ("user." name) of a file: set on the open file fd; read from name in the
// open directory dirFd without following a link and without opening the file (ENODATA where it
// has none, ERANGE where it is longer than the room given); removed from the open file fd (0
// where it had none).
int FWPlatformSetUserAttribute(int fd, const char* attribute, const std::string& value);
// True when error, the failure of a user attribute's change, means that the file system keeps
// no user attributes there: ENOTSUP, or EPERM (what cannot hold one).
bool FWPlatformUserAttributesRefused(int error);
// Whether the file system of the open file or folder fd (a descriptor opened only as a place
// serves) keeps user attributes; false also where it cannot tell.
bool FWPlatformKeepsUserAttributes(int fd);
// Tests: every user attribute set fails with error (0 ends it), as on such a file system, and
// FWPlatformKeepsUserAttributes says false.
void FWPlatformFailUserAttributes(int error);
// size: the room at value, then the length read.
int FWPlatformGetUserAttributeAt(int dirFd, const std::string& name, const char* attribute, char* value,
                                 size_t& size);
int FWPlatformRemoveUserAttribute(int fd, const char* attribute);
// The permission bits of an ACL entry.
constexpr uint32_t FWPlatformAclWrite = 02;
constexpr uint32_t FWPlatformAclAll = 07;
// An entry of a file's or a folder's ACL that names another account than the process's
// effective one (or another group than its effective group), as getfacl shows it:
// "[default:]user:NAME" or "[default:]group:NAME". error is set instead where the ACL could not
// be read: such an ACL counts as one that gives everything.
struct FWPlatformAclEntry {
    bool defaultAcl = false;  // the folder's default ACL, which what is made in it inherits
    bool group = false;
    unsigned id = 0;
    uint32_t permissions = 0;
    int error = 0;
};
// Finds the first entry of the access ACL of the file open at fd (status its status) or, of a
// folder, of its default ACL that gives any of permissions to another account or another group;
// the access ACL's entry of the owning group counts where that group is another. Every entry
// counts with the bits it holds, also where the mask holds them back for now: a change of mode
// gives them back. A file without ACL, or on a file system without ACLs, has none.
bool FWPlatformFindOthersAclEntry(int fd, const FWPlatformFileStatus& status, uint32_t permissions,
                                  FWPlatformAclEntry& entry);
// An account as the kernel checks its rights: a user, then its groups (the first its own).
struct FWPlatformAccount {
    unsigned user = 0;
    std::vector<unsigned> groups;
};
// Whether account may write the file or folder open at fd (of status), as the kernel's check of
// its mode and access ACL answers for it. An ACL that cannot be read gives writing.
bool FWPlatformAccountMayWrite(const FWPlatformAccount& account, int fd, const FWPlatformFileStatus& status);
// Why the process's effective account may not trust a file or a folder with its settings or its
// files: another account owns it, a group other than the account's own or others may write to it
// (by its mode, or by an entry of its ACL: EntryWritable, with entry set; of a folder's default
// ACL too, which gives the entry to every file and folder made in it), or (a folder with the
// set-group-id bit) it gives the files made in it another group.
enum class FWPlatformDistrust { None, OtherOwner, GroupWritable, OthersWritable, GroupGiven, EntryWritable };
struct FWPlatformDistrustReason {
    FWPlatformDistrust kind = FWPlatformDistrust::None;
    FWPlatformAclEntry entry;  // for EntryWritable
};
// For the file or folder open at fd (a descriptor opened only as a place serves), whose status is
// status.
FWPlatformDistrustReason FWPlatformDistrustOf(int fd, const FWPlatformFileStatus& status);
// The process's effective user and group, read once for a walk that judges many files.
struct FWPlatformIds {
    unsigned user = 0;
    unsigned group = 0;
};
FWPlatformIds FWPlatformEffectiveIds();
// For a file that a listing of the open directory dirFd found at name, of status (a link not
// followed), to be trusted by the account of ids (the process's own): as FWPlatformDistrustOf
// judges it, except that an ACL entry that the mask holds back from writing does not count, as
// where the mode gives the group no write no entry may write and only the owner may give it
// back. So the ACL is read (of the regular file at name, never through a link) only where the
// group's write bit leaves it open; a file no longer found there as listed counts as one whose
// ACL cannot be read.
FWPlatformDistrustReason FWPlatformDistrustOfListedFile(int dirFd, const std::string& name,
                                                        const FWPlatformFileStatus& status,
                                                        const FWPlatformIds& ids);
// Gives the file or folder open at fd, which the process made, the mode as its only rights,
// whatever the umask: the access ACL it inherited from its folder's default ACL is removed first
// (a folder's own default ACL, FWPlatformMakeDirectoryOpenAt removes). Fails as
// FWPlatformChangeModeFd fails.
int FWPlatformChangeModeOnlyFd(int fd, uint32_t mode);
// Tests: every mode change by descriptor fails with error (0 ends it), as on such a file system.
void FWPlatformFailModeChanges(int error);
int FWPlatformSetTimes(const std::string& path, const FWPlatformTimestamp& accessTime,
                       const FWPlatformTimestamp& modificationTime);
// Removes name in the open directory dirFd without following a link; directory says which kind.
int FWPlatformUnlinkAt(int dirFd, const std::string& name, bool directory);
// 0 when the calling user may write to the path.
int FWPlatformTestWritable(const std::string& path);
// The same for name in the open directory dirFd, a link there taken as itself.
int FWPlatformTestWritableAt(int dirFd, const std::string& name);

// Work below a directory by name, so that no link on the way is followed unnoticed. A directory
// descriptor serves only as the base of the ...At calls. The path itself may be reached through
// links; an empty path is the current directory.
int FWPlatformOpenDirectory(const std::string& path, FWPlatformFd& fd);
// name in the open directory dirFd; a link there is never followed: ENOTDIR for it as for a file.
int FWPlatformOpenDirectoryAt(int dirFd, const std::string& name, FWPlatformFd& fd);
// The one way to reach a directory below a folder the user gave: relativePath (names joined by
// "/", an empty path for rootFd itself) is opened below rootFd without following a link at any
// level and without leaving the tree. A link on the way fails with ELOOP, a file with ENOTDIR,
// "..", "." or an absolute path with EXDEV. listable opens it for listing (FWPlatformDirectoryStream
// ::OpenAt with "."), else only as a place for the ...At calls.
int FWPlatformOpenDirectoryBeneath(int rootFd, const std::string& relativePath, bool listable,
                                   FWPlatformFd& fd);
// Tests: false makes FWPlatformOpenDirectoryBeneath walk one name at a time, as it does where the
// kernel has no openat2.
void FWPlatformUseResolveBeneath(bool use);
// Where a walk to a folder by its path ended: the folder, or what stopped it.
struct FWPlatformTrustedWalk {
    FWPlatformFd directory;            // the folder; with ENOENT the last one found on the way
    std::vector<std::string> missing;  // with ENOENT the names not found below it, in order
    std::string link;                  // with ELOOP the link refused, as the walk reached it
    unsigned linkOwner = 0;            // its owner (user id)
    // Where the link was the process's own: its folder, and why that folder was not trusted.
    FWPlatformFileStatus folder;
    FWPlatformDistrustReason folderDistrust;
};
// Opens the directory at path (absolute, or relative to the current directory) as a place, one
// name at a time, without ever following a link that another account owns or could have placed:
// a link is followed only where it is the process's own account's and lies in a folder that
// FWPlatformDistrustOf trusts (a sticky folder that others may write is none); another fails
// with ELOOP and is named in walk. A missing name fails with ENOENT, a file with ENOTDIR; more
// than FWPlatformLinkLimit links with ELOOP alone.
int FWPlatformOpenDirectoryTrusting(const std::string& path, FWPlatformTrustedWalk& walk);
constexpr int FWPlatformLinkLimit = 40;
// Gives the file or folder open at fd (a descriptor opened only as a place serves) the process's
// effective group, where a folder with the set-group-id bit gave it another; 0 where it has it.
int FWPlatformTakeOwnGroupFd(int fd);
// The new directory gets permissionBits, reduced by the umask.
int FWPlatformMakeDirectoryAt(int dirFd, const std::string& name, uint32_t permissionBits = 0777);
// The one way to make a directory below a folder the user gave and go on in it: makes name in
// the open directory dirFd with permissionBits (reduced by the umask) and opens it as
// FWPlatformOpenDirectoryAt does. made tells whether the directory opened is the one made here:
// the new, empty directory of the process's own account. One that stood at name before, or that
// took its place after it was made, opens as found with made false. A link at name fails with
// ELOOP, a file that stood there with EEXIST. The directory made takes no entry of dirFd's
// default ACL: its mode is all its rights.
int FWPlatformMakeDirectoryOpenAt(int dirFd, const std::string& name, uint32_t permissionBits,
                                  FWPlatformFd& fd, bool& made);
// Tests: called with the name as soon as FWPlatformMakeDirectoryOpenAt made it, before it is
// opened; null otherwise.
extern void (*FWPlatformDirectoryMadeHook)(const std::string& name);
// name in the open directory dirFd; a link at name is never followed (CreateExclusive fails with
// EEXIST for it, the other modes with ELOOP).
int FWPlatformOpenFileAt(int dirFd, const std::string& name, FWPlatformOpenMode mode, FWPlatformFd& fd,
                         uint32_t permissionBits = 0666);
// Creates and opens a new file in the open directory dirFd from nameTemplate, whose "XXXXXX"
// before the last suffixLength bytes are replaced in place by a unique text; created exclusively
// (nothing that exists, a link included, is ever opened), write only, with permissionBits
// reduced by the umask.
int FWPlatformCreateUniqueAt(int dirFd, std::string& nameTemplate, size_t suffixLength, FWPlatformFd& fd,
                             uint32_t permissionBits);
// Creates a file without a name in the open directory dirFd, write only, with permissionBits
// reduced by the umask: it vanishes when closed unless it was linked in. EOPNOTSUPP (or EISDIR,
// EINVAL on older kernels) where the file system has no such files.
int FWPlatformCreateUnnamedAt(int dirFd, FWPlatformFd& fd, uint32_t permissionBits);
// Tests: every file without a name fails with error (0 ends it), as on a file system without them.
void FWPlatformFailUnnamedFiles(int error);
// Gives the open file fd the name in dirFd; EEXIST when anything stands there.
int FWPlatformLinkAt(int fd, int dirFd, const std::string& name);
// The same under a unique name made from nameTemplate as FWPlatformCreateUniqueAt makes it.
int FWPlatformLinkUniqueAt(int fd, int dirFd, std::string& nameTemplate, size_t suffixLength);
// A path that opens the file open at fd itself, whatever was done to its name since.
std::string FWPlatformDescriptorPath(int fd);
// Replaces an existing to, a link there as itself.
int FWPlatformRenameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to);
// Sets the access and modification times of an open file.
int FWPlatformSetTimesFd(int fd, const FWPlatformTimestamp& accessTime,
                         const FWPlatformTimestamp& modificationTime);

// The process's umask (022 where it cannot be read).
uint32_t FWPlatformGetUmask();
// How many descriptors the process may hold open at once.
size_t FWPlatformOpenFileLimit();

int FWPlatformGetCurrentDirectory(std::string& path);
int FWPlatformSetCurrentDirectory(const std::string& path);
// The path with every link, "." and ".." resolved; the path must exist.
int FWPlatformRealPath(const std::string& path, std::string& resolved);
// The text a symbolic link holds; EINVAL when the path is no link.
int FWPlatformReadLink(const std::string& path, std::string& target);
// Reads the open file to its end into content: EFBIG where it holds limit bytes or more.
int FWPlatformReadToEnd(int fd, size_t limit, std::string& content);
// The whole content of a small file (system tables, settings).
int FWPlatformReadSmallFile(const std::string& path, std::string& content);

// Stands for the current directory where a function takes a directory descriptor.
extern const int FWPlatformCurrentDirectoryFd;

// Lists one directory: the names as readdir gives them, "." and ".." included.
class FWPlatformDirectoryStream {
public:
    FWPlatformDirectoryStream() = default;
    FWPlatformDirectoryStream(const FWPlatformDirectoryStream&) = delete;
    FWPlatformDirectoryStream& operator=(const FWPlatformDirectoryStream&) = delete;
    ~FWPlatformDirectoryStream();

    int Open(const std::string& path);
    // name in the open directory dirFd (or FWPlatformCurrentDirectoryFd); a link is never followed.
    int OpenAt(int dirFd, const std::string& name);
    void Close();
    bool IsOpen() const { return dir_ != nullptr; }
    int Fd() const;
    // The next name; false at the end, or with error set when the listing failed.
    bool Read(std::string& name, int& error);
    // The same, with the entry's kind where the listing tells it without a status call (empty
    // where the file system leaves it unknown). A link's own kind is SymbolicLink.
    bool Read(std::string& name, int& error, std::optional<FWPlatformFileKind>& kind);

private:
    void* dir_ = nullptr;  // DIR*
};
