#include "platform/FWPlatformFile.h"

#include <dirent.h>
#include <endian.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Largest file FWPlatformReadSmallFile reads (the mount table of a busy machine stays far below).
constexpr size_t SmallFileLimit = 16 * 1024 * 1024;

int ErrnoOr(int result) {
    return result == 0 ? 0 : errno;
}

FWPlatformFileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return FWPlatformFileKind::Regular;
    }
    if (S_ISDIR(mode)) {
        return FWPlatformFileKind::Directory;
    }
    if (S_ISLNK(mode)) {
        return FWPlatformFileKind::SymbolicLink;
    }
    return FWPlatformFileKind::Other;
}

FWPlatformTimestamp TimestampOf(const struct statx_timestamp& t) {
    return FWPlatformTimestamp{t.tv_sec, static_cast<int32_t>(t.tv_nsec)};
}

FWPlatformTimestamp TimestampOf(const struct timespec& t) {
    return FWPlatformTimestamp{t.tv_sec, static_cast<int32_t>(t.tv_nsec)};
}

struct timespec TimespecOf(const FWPlatformTimestamp& t) {
    struct timespec result {};
    result.tv_sec = static_cast<time_t>(t.seconds);
    result.tv_nsec = t.nanoseconds;
    return result;
}

void FillFromStat(const struct stat& st, FWPlatformFileStatus& status) {
    status.kind = KindOf(st.st_mode);
    status.mode = st.st_mode & 07777;
    status.size = status.kind == FWPlatformFileKind::Directory ? 0 : static_cast<int64_t>(st.st_size);
    status.accessTime = TimestampOf(st.st_atim);
    status.modificationTime = TimestampOf(st.st_mtim);
    status.changeTime = TimestampOf(st.st_ctim);
    status.birthTime = FWPlatformTimestamp();
    status.hasBirthTime = false;
    status.device = st.st_dev;
    status.inode = st.st_ino;
    status.owner = st.st_uid;
    status.group = st.st_gid;
}

// statx gives the creation time where the file system keeps one; older kernels lack it.
int StatAt(int dirFd, const char* name, int flags, FWPlatformFileStatus& status) {
    struct statx sx {};
    if (statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        status.kind = KindOf(sx.stx_mode);
        status.mode = sx.stx_mode & 07777;
        status.size = status.kind == FWPlatformFileKind::Directory ? 0 : static_cast<int64_t>(sx.stx_size);
        status.accessTime = TimestampOf(sx.stx_atime);
        status.modificationTime = TimestampOf(sx.stx_mtime);
        status.changeTime = TimestampOf(sx.stx_ctime);
        status.hasBirthTime = (sx.stx_mask & STATX_BTIME) != 0;
        status.birthTime = status.hasBirthTime ? TimestampOf(sx.stx_btime) : FWPlatformTimestamp();
        status.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        status.inode = sx.stx_ino;
        status.owner = sx.stx_uid;
        status.group = sx.stx_gid;
        return 0;
    }
    if (errno != ENOSYS) {
        return errno;
    }
    struct stat st {};
    if (fstatat(dirFd, name, &st, flags) != 0) {
        return errno;
    }
    FillFromStat(st, status);
    return 0;
}

int OpenFlags(FWPlatformOpenMode mode) {
    switch (mode) {
        case FWPlatformOpenMode::Read:
            return O_RDONLY;
        case FWPlatformOpenMode::Write:
            return O_WRONLY | O_CREAT | O_TRUNC;
        case FWPlatformOpenMode::Append:
            return O_WRONLY | O_CREAT | O_APPEND;
        case FWPlatformOpenMode::CreateExclusive:
            return O_WRONLY | O_CREAT | O_EXCL;
    }
    return O_RDONLY;
}

}  // namespace

const int FWPlatformCurrentDirectoryFd = AT_FDCWD;

FWPlatformFd& FWPlatformFd::operator=(FWPlatformFd&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

FWPlatformFd::~FWPlatformFd() {
    Close();
}

int FWPlatformFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int FWPlatformFd::Close() {
    if (fd_ < 0) {
        return 0;
    }
    // Never retry close on EINTR: the descriptor is gone either way on Linux.
    const int result = ::close(fd_);
    fd_ = -1;
    return ErrnoOr(result);
}

int FWPlatformStat(const std::string& path, bool followLinks, FWPlatformFileStatus& status) {
    return StatAt(AT_FDCWD, path.c_str(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW, status);
}

int FWPlatformStatAt(int dirFd, const std::string& name, bool followLinks, FWPlatformFileStatus& status) {
    return StatAt(dirFd, name.c_str(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW, status);
}

int FWPlatformStatFd(int fd, FWPlatformFileStatus& status) {
    return StatAt(fd, "", AT_EMPTY_PATH, status);
}

int FWPlatformDuplicateFd(int fd, FWPlatformFd& copy) {
    const int result = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (result < 0) {
        return errno;
    }
    copy = FWPlatformFd(result);
    return 0;
}

int FWPlatformOpenFile(const std::string& path, FWPlatformOpenMode mode, bool inheritable, FWPlatformFd& fd,
                       uint32_t permissionBits) {
    const int flags = OpenFlags(mode) | (inheritable ? 0 : O_CLOEXEC);
    int result;
    do {
        result = ::open(path.c_str(), flags, static_cast<mode_t>(permissionBits));
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return errno;
    }
    fd = FWPlatformFd(result);
    return 0;
}

namespace {

// Opens name in dirFd for reading (and writing with O_RDWR in flags), refusing all but a regular
// file (see FWPlatformOpenRegularFile).
int OpenRegularAt(int dirFd, const char* name, int flags, FWPlatformFd& fd, FWPlatformFileStatus& status) {
    // Non-blocking, so that a FIFO put in the file's place opens at once and is refused below.
    int result;
    do {
        result = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return errno;
    }
    FWPlatformFd opened(result);
    if (const int error = FWPlatformStatFd(opened.Get(), status)) {
        return error;
    }
    if (status.kind != FWPlatformFileKind::Regular) {
        return status.kind == FWPlatformFileKind::Directory ? EISDIR : EINVAL;
    }
    // Reads of the file then wait for their data as usual, on every file system. O_NONBLOCK is
    // the only status flag this open set, so clearing them all clears just that one.
    if (fcntl(opened.Get(), F_SETFL, 0) != 0) {
        return errno;
    }
    fd = std::move(opened);
    return 0;
}

// Opens the file that the link at name in dirFd names, when it is linkTarget: what the link
// names is taken as a place and looked at first, and only that very file is then opened for
// reading, so that a device or FIFO the link was turned to is never opened (ELOOP).
int OpenLinkedRegularAt(int dirFd, const char* name, const FWPlatformFileId& linkTarget, FWPlatformFd& fd,
                        FWPlatformFileStatus& status) {
    const int place = ::openat(dirFd, name, O_PATH | O_CLOEXEC);
    if (place < 0) {
        return errno;
    }
    const FWPlatformFd placeFd(place);
    if (const int error = FWPlatformStatFd(place, status)) {
        return error;
    }
    if (status.kind != FWPlatformFileKind::Regular || !FWPlatformIsFile(status, linkTarget)) {
        return ELOOP;
    }
    // The descriptor's own entry in /proc leads to the file it holds, whatever the link names now.
    return OpenRegularAt(AT_FDCWD, FWPlatformDescriptorPath(place).c_str(), 0, fd, status);
}

}  // namespace

int FWPlatformOpenRegularFile(const std::string& path, FWPlatformFd& fd, FWPlatformFileStatus& status) {
    return OpenRegularAt(AT_FDCWD, path.c_str(), 0, fd, status);
}

int FWPlatformOpenRegularFileAt(int dirFd, const std::string& name, FWPlatformFd& fd,
                                FWPlatformFileStatus& status, const FWPlatformFileId* linkTarget) {
    if (linkTarget != nullptr) {
        return OpenLinkedRegularAt(dirFd, name.c_str(), *linkTarget, fd, status);
    }
    return OpenRegularAt(dirFd, name.c_str(), O_NOFOLLOW, fd, status);
}

int FWPlatformReopenForUpdate(int fd, FWPlatformFd& updatable) {
    FWPlatformFileStatus status;
    // The descriptor's own entry in /proc leads to the file it holds, whatever its name now.
    return OpenRegularAt(AT_FDCWD, FWPlatformDescriptorPath(fd).c_str(), O_RDWR, updatable, status);
}

int FWPlatformCreateUnique(std::string& pathTemplate, size_t suffixLength, FWPlatformFd& fd) {
    std::vector<char> buffer(pathTemplate.begin(), pathTemplate.end());
    buffer.push_back('\0');
    const int result = mkostemps(buffer.data(), static_cast<int>(suffixLength), O_CLOEXEC);
    if (result < 0) {
        return errno;
    }
    pathTemplate.assign(buffer.data());
    fd = FWPlatformFd(result);
    return 0;
}

int FWPlatformRead(int fd, void* buffer, size_t count, size_t& bytesRead) {
    bytesRead = 0;
    ssize_t result;
    do {
        result = ::read(fd, buffer, count);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return errno;
    }
    bytesRead = static_cast<size_t>(result);
    return 0;
}

int FWPlatformReadAt(int fd, void* buffer, size_t count, int64_t offset, size_t& bytesRead) {
    bytesRead = 0;
    ssize_t result;
    do {
        result = ::pread(fd, buffer, count, static_cast<off_t>(offset));
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return errno;
    }
    bytesRead = static_cast<size_t>(result);
    return 0;
}

namespace {

std::atomic<int> failedDataSearches{0};

}  // namespace

void FWPlatformFailDataSearches(int error) {
    failedDataSearches.store(error);
}

int FWPlatformFindData(int fd, int64_t offset, int64_t& dataStart, int64_t& dataEnd) {
    if (const int error = failedDataSearches.load()) {
        return error;
    }
    const off_t start = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    if (start < 0 && errno == ENXIO) {
        // Nothing but a hole up to the end, or an offset at or past it.
        struct stat status {};
        if (fstat(fd, &status) != 0) {
            return errno;
        }
        dataStart = dataEnd = status.st_size;
        return 0;
    }
    if (start < 0) {
        return errno;
    }
    // The end of the file counts as a hole: there is always one after the data.
    const off_t end = ::lseek(fd, start, SEEK_HOLE);
    if (end < 0) {
        return errno;
    }
    dataStart = start;
    dataEnd = end;
    return 0;
}

namespace {

// File systems whose files the kernel makes up as they are read: proc, sysfs and the like. Not
// among them: tmpfs, ramfs, overlay, efivarfs and pstore, whose files hold what was written.
constexpr unsigned long ConfigFsMagic = 0x62656570;
constexpr unsigned long FuseControlMagic = 0x65735543;
constexpr unsigned long MessageQueueMagic = 0x19800202;
constexpr unsigned long KernelFileSystems[] = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC, DEBUGFS_MAGIC,      TRACEFS_MAGIC,       SECURITYFS_MAGIC,
    SELINUX_MAGIC,    SMACK_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, BPF_FS_MAGIC,
    BINFMTFS_MAGIC,   NSFS_MAGIC,  ConfigFsMagic,      FuseControlMagic,    MessageQueueMagic};

}  // namespace

int FWPlatformIsOnKernelFileSystem(int fd, bool& kernel) {
    kernel = false;
    struct statfs status {};
    int result;
    do {
        result = ::fstatfs(fd, &status);
    } while (result < 0 && errno == EINTR);
    if (result != 0) {
        return errno;
    }
    const auto type = static_cast<unsigned long>(status.f_type);
    kernel = std::find(std::begin(KernelFileSystems), std::end(KernelFileSystems), type) !=
             std::end(KernelFileSystems);
    return 0;
}

int FWPlatformSetFileSize(int fd, int64_t size) {
    int result;
    do {
        result = ::ftruncate(fd, static_cast<off_t>(size));
    } while (result < 0 && errno == EINTR);
    return ErrnoOr(result);
}

namespace {

// Repeats transfer(bytes, count, moved so far), a write or a read, until every byte is moved; 0,
// the errno value, or EIO when nothing more moves (a read at the end of the file).
template <class Byte, class Transfer>
int TransferFully(Byte* buffer, size_t count, Transfer transfer) {
    Byte* next = buffer;
    int64_t moved = 0;
    while (count > 0) {
        const ssize_t result = transfer(next, count, moved);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (result == 0) {
            return EIO;
        }
        next += result;
        moved += result;
        count -= static_cast<size_t>(result);
    }
    return 0;
}

}  // namespace

int FWPlatformWriteAll(int fd, const void* buffer, size_t count) {
    return TransferFully(static_cast<const char*>(buffer), count,
                         [fd](const char* bytes, size_t size, int64_t) { return ::write(fd, bytes, size); });
}

int FWPlatformWriteAllAt(int fd, const void* buffer, size_t count, int64_t offset) {
    return TransferFully(static_cast<const char*>(buffer), count,
                         [fd, offset](const char* bytes, size_t size, int64_t written) {
                             return ::pwrite(fd, bytes, size, static_cast<off_t>(offset + written));
                         });
}

int FWPlatformReadAllAt(int fd, void* buffer, size_t count, int64_t offset) {
    return TransferFully(static_cast<char*>(buffer), count,
                         [fd, offset](char* bytes, size_t size, int64_t read) {
                             return ::pread(fd, bytes, size, static_cast<off_t>(offset + read));
                         });
}

int FWPlatformSyncData(int fd) {
    int result;
    do {
        result = fdatasync(fd);
    } while (result < 0 && errno == EINTR);
    return ErrnoOr(result);
}

int FWPlatformSyncFile(int fd) {
    int result;
    do {
        result = fsync(fd);
    } while (result < 0 && errno == EINTR);
    return ErrnoOr(result);
}

int FWPlatformWriteSyncAndClose(FWPlatformFd& file, const void* buffer, size_t count) {
    int error = FWPlatformWriteAll(file.Get(), buffer, count);
    if (error == 0) {
        error = FWPlatformSyncFile(file.Get());
    }
    const int closeError = file.Close();
    return error != 0 ? error : closeError;
}

int FWPlatformCloseStream(FILE* stream) {
    if (stream == nullptr) {
        return EBADF;
    }
    int error = 0;
    if (fflush(stream) != 0) {
        error = errno;
    }
    if (fclose(stream) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

int FWPlatformUnlink(const std::string& path) {
    return ErrnoOr(::unlink(path.c_str()));
}

int FWPlatformRename(const std::string& from, const std::string& to) {
    return ErrnoOr(::rename(from.c_str(), to.c_str()));
}

int FWPlatformRenameNoReplace(const std::string& from, const std::string& to) {
    return ErrnoOr(renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
}

int FWPlatformMakeDirectory(const std::string& path) {
    return ErrnoOr(::mkdir(path.c_str(), 0777));
}

int FWPlatformRemoveDirectory(const std::string& path) {
    return ErrnoOr(::rmdir(path.c_str()));
}

int FWPlatformChangeMode(const std::string& path, uint32_t mode) {
    return ErrnoOr(::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)));
}

namespace {

std::atomic<int> failedModeChanges{0};
std::atomic<int> failedUnnamedFiles{0};

}  // namespace

bool FWPlatformModeUnsupported(int fd, int error) {
    if (error == ENOSYS || error == EOPNOTSUPP) {
        return true;
    }
    struct stat status {};
    return error == EPERM && (geteuid() == 0 || (fstat(fd, &status) == 0 && status.st_uid != geteuid()));
}

namespace {
std::atomic<int> failedUserAttributes{0};
}  // namespace

void FWPlatformFailUserAttributes(int error) {
    failedUserAttributes.store(error);
}

int FWPlatformSetUserAttribute(int fd, const char* attribute, const std::string& value) {
    if (const int error = failedUserAttributes.load()) {
        return error;
    }
    return fsetxattr(fd, attribute, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

bool FWPlatformUserAttributesRefused(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

int FWPlatformGetUserAttributeAt(int dirFd, const std::string& name, const char* attribute, char* value,
                                 size_t& size) {
    // One call and no open, on the hot path of the archive scan: the directory's own entry in
    // /proc, and the name in it not followed. Built without allocating.
    constexpr const char* Prefix = "/proc/self/fd/";
    char path[64 + NAME_MAX];
    if (name.size() > NAME_MAX || std::snprintf(path, sizeof path, "%s%d/%s", Prefix, dirFd, name.c_str()) >=
                                      static_cast<int>(sizeof path)) {
        return ENAMETOOLONG;
    }
    const ssize_t got = lgetxattr(path, attribute, value, size);
    if (got < 0) {
        size = 0;
        return errno;
    }
    size = static_cast<size_t>(got);
    return 0;
}

int FWPlatformRemoveUserAttribute(int fd, const char* attribute) {
    if (fremovexattr(fd, attribute) == 0 || errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) {
        return 0;
    }
    return errno;
}

namespace {

// The attributes that hold a file's ACLs, in the kernel's own form (linux/posix_acl_xattr.h).
const char* const AccessAclName = "system.posix_acl_access";
const char* const DefaultAclName = "system.posix_acl_default";
constexpr uint32_t OwnerOnlyBits = 0700;

// No ACL there: none was set, or the file system keeps none.
bool IsNoAcl(int error) {
    return error == ENODATA || error == EOPNOTSUPP;
}

// The attribute calls take no descriptor opened only as a place (O_PATH): such a one is reached
// through its own entry in /proc, which names the object it holds, never a link.
ssize_t GetAttribute(int fd, const char* name, void* value, size_t size) {
    const ssize_t got = fgetxattr(fd, name, value, size);
    return got >= 0 || errno != EBADF ? got
                                      : getxattr(FWPlatformDescriptorPath(fd).c_str(), name, value, size);
}

int RemoveAttribute(int fd, const char* name) {
    if (fremovexattr(fd, name) == 0) {
        return 0;
    }
    if (errno == EBADF && removexattr(FWPlatformDescriptorPath(fd).c_str(), name) == 0) {
        return 0;
    }
    return IsNoAcl(errno) ? 0 : errno;
}

bool HasAttribute(int fd, const char* name) {
    return GetAttribute(fd, name, nullptr, 0) >= 0;
}

// The entries of the ACL in the attribute name; none where there is no ACL. Bounded: an ACL
// that grows between the size asked and the read is asked for again a few times.
int ReadAcl(int fd, const char* name, std::vector<posix_acl_xattr_entry>& entries) {
    constexpr int Attempts = 4;
    entries.clear();
    std::vector<char> value;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const ssize_t size = GetAttribute(fd, name, nullptr, 0);
        if (size < 0) {
            return IsNoAcl(errno) ? 0 : errno;
        }
        value.resize(static_cast<size_t>(size));
        const ssize_t got = GetAttribute(fd, name, value.data(), value.size());
        if (got < 0 && errno == ERANGE) {
            continue;
        }
        if (got < 0) {
            return IsNoAcl(errno) ? 0 : errno;
        }
        posix_acl_xattr_header header{};
        const size_t length = static_cast<size_t>(got);
        const size_t count =
            length < sizeof header ? 0 : (length - sizeof header) / sizeof(posix_acl_xattr_entry);
        if (length != sizeof header + count * sizeof(posix_acl_xattr_entry)) {
            return EINVAL;
        }
        std::memcpy(&header, value.data(), sizeof header);
        if (le32toh(header.a_version) != POSIX_ACL_XATTR_VERSION) {
            return EINVAL;
        }
        entries.resize(count);
        std::memcpy(entries.data(), value.data() + sizeof header, count * sizeof(posix_acl_xattr_entry));
        return 0;
    }
    return ERANGE;
}

}  // namespace

bool FWPlatformKeepsUserAttributes(int fd) {
    if (failedUserAttributes.load() != 0) {
        return false;
    }
    // One it does not have: ENODATA where the file system keeps them.
    return GetAttribute(fd, "user.velsum.probe", nullptr, 0) >= 0 || errno == ENODATA || errno == ERANGE;
}

bool FWPlatformFindOthersAclEntry(int fd, const FWPlatformFileStatus& status, uint32_t permissions,
                                  FWPlatformAclEntry& entry) {
    std::vector<posix_acl_xattr_entry> entries;
    for (const bool defaultAcl : {false, true}) {
        if (defaultAcl && status.kind != FWPlatformFileKind::Directory) {
            break;
        }
        entry = FWPlatformAclEntry();
        entry.defaultAcl = defaultAcl;
        entry.error = ReadAcl(fd, defaultAcl ? DefaultAclName : AccessAclName, entries);
        if (entry.error != 0) {
            entry.permissions = FWPlatformAclAll;
            return true;
        }
        for (const posix_acl_xattr_entry& found : entries) {
            const unsigned tag = le16toh(found.e_tag);
            entry.permissions = le16toh(found.e_perm) & FWPlatformAclAll;
            entry.group = tag != ACL_USER;
            entry.id = tag == ACL_GROUP_OBJ ? status.group : le32toh(found.e_id);
            // The owning group's entry of a default ACL goes to the group of what is made there,
            // which is the maker's own unless the set-group-id bit gives it (GroupGiven).
            const bool named = tag == ACL_USER || tag == ACL_GROUP || (tag == ACL_GROUP_OBJ && !defaultAcl);
            const bool other = entry.group ? entry.id != getegid() : entry.id != geteuid();
            if (named && other && (entry.permissions & permissions) != 0) {
                return true;
            }
        }
    }
    entry = FWPlatformAclEntry();
    return false;
}

bool FWPlatformAccountMayWrite(const FWPlatformAccount& account, int fd, const FWPlatformFileStatus& status) {
    if (account.user == 0) {
        return true;
    }
    if (account.user == status.owner) {
        return (status.mode & S_IWUSR) != 0;
    }
    const auto member = [&account](unsigned group) {
        return std::find(account.groups.begin(), account.groups.end(), group) != account.groups.end();
    };
    std::vector<posix_acl_xattr_entry> entries;
    if (ReadAcl(fd, AccessAclName, entries) != 0) {
        return true;
    }
    if (entries.empty()) {
        return (status.mode & (member(status.group) ? S_IWGRP : S_IWOTH)) != 0;
    }
    uint32_t mask = FWPlatformAclAll;
    for (const posix_acl_xattr_entry& entry : entries) {
        if (le16toh(entry.e_tag) == ACL_MASK) {
            mask = le16toh(entry.e_perm);
        }
    }
    // A named user's entry decides before any group's; of the groups, any that matches may give it.
    bool inGroup = false;
    bool groupWrites = false;
    for (const posix_acl_xattr_entry& entry : entries) {
        const unsigned tag = le16toh(entry.e_tag);
        const bool writes = (le16toh(entry.e_perm) & mask & FWPlatformAclWrite) != 0;
        if (tag == ACL_USER && le32toh(entry.e_id) == account.user) {
            return writes;
        }
        if ((tag == ACL_GROUP_OBJ && member(status.group)) ||
            (tag == ACL_GROUP && member(le32toh(entry.e_id)))) {
            inGroup = true;
            groupWrites = groupWrites || writes;
        }
    }
    return inGroup ? groupWrites : (status.mode & S_IWOTH) != 0;
}

namespace {

// What the owner and the mode alone tell of FWPlatformDistrustOf's reasons.
FWPlatformDistrust DistrustByMode(const FWPlatformFileStatus& status, const FWPlatformIds& ids) {
    const bool ownGroup = status.group == ids.group;
    if (status.owner != ids.user) {
        return FWPlatformDistrust::OtherOwner;
    }
    if ((status.mode & S_IWOTH) != 0) {
        return FWPlatformDistrust::OthersWritable;
    }
    if ((status.mode & S_IWGRP) != 0 && !ownGroup) {
        return FWPlatformDistrust::GroupWritable;
    }
    if (status.kind == FWPlatformFileKind::Directory && (status.mode & S_ISGID) != 0 && !ownGroup) {
        return FWPlatformDistrust::GroupGiven;
    }
    return FWPlatformDistrust::None;
}

}  // namespace

FWPlatformIds FWPlatformEffectiveIds() {
    return FWPlatformIds{geteuid(), getegid()};
}

FWPlatformDistrustReason FWPlatformDistrustOf(int fd, const FWPlatformFileStatus& status) {
    FWPlatformDistrustReason reason;
    reason.kind = DistrustByMode(status, FWPlatformEffectiveIds());
    if (reason.kind == FWPlatformDistrust::None &&
        FWPlatformFindOthersAclEntry(fd, status, FWPlatformAclWrite, reason.entry)) {
        reason.kind = FWPlatformDistrust::EntryWritable;
    }
    return reason;
}

int FWPlatformChangeModeOnlyFd(int fd, uint32_t mode) {
    if (const int error = RemoveAttribute(fd, AccessAclName)) {
        return error;
    }
    return FWPlatformChangeModeFd(fd, mode);
}

void FWPlatformFailModeChanges(int error) {
    failedModeChanges.store(error);
}

int FWPlatformChangeModeFd(int fd, uint32_t mode) {
    if (const int error = failedModeChanges.load()) {
        return error;
    }
    const mode_t bits = static_cast<mode_t>(mode & 07777);
    if (fchmod(fd, bits) == 0) {
        return 0;
    }
    if (errno != EBADF) {
        return errno;
    }
    // A descriptor opened only as a place (O_PATH) takes the mode through its own entry in
    // /proc, which names the object it holds, never a link.
    return ErrnoOr(::chmod(FWPlatformDescriptorPath(fd).c_str(), bits));
}

int FWPlatformSetTimes(const std::string& path, const FWPlatformTimestamp& accessTime,
                       const FWPlatformTimestamp& modificationTime) {
    const struct timespec times[2] = {TimespecOf(accessTime), TimespecOf(modificationTime)};
    return ErrnoOr(utimensat(AT_FDCWD, path.c_str(), times, 0));
}

int FWPlatformUnlinkAt(int dirFd, const std::string& name, bool directory) {
    return ErrnoOr(unlinkat(dirFd, name.c_str(), directory ? AT_REMOVEDIR : 0));
}

int FWPlatformTestWritable(const std::string& path) {
    return ErrnoOr(access(path.c_str(), W_OK));
}

int FWPlatformTestWritableAt(int dirFd, const std::string& name) {
    return ErrnoOr(faccessat(dirFd, name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW));
}

namespace {

int OpenDescriptorAt(int dirFd, const char* name, int flags, mode_t mode, FWPlatformFd& fd) {
    int result;
    do {
        result = openat(dirFd, name, flags | O_CLOEXEC, mode);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return errno;
    }
    fd = FWPlatformFd(result);
    return 0;
}

}  // namespace

int FWPlatformOpenDirectory(const std::string& path, FWPlatformFd& fd) {
    // O_PATH: a directory the user may write to but not list still serves as a base.
    return OpenDescriptorAt(AT_FDCWD, path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY, 0, fd);
}

int FWPlatformOpenDirectoryAt(int dirFd, const std::string& name, FWPlatformFd& fd) {
    // With O_PATH and O_NOFOLLOW a link would open as itself; O_DIRECTORY then refuses it.
    return OpenDescriptorAt(dirFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW, 0, fd);
}

namespace {

std::atomic<bool> resolveBeneath{true};

// Bounded retries of openat2, which answers EAGAIN while a rename elsewhere in the tree races it.
constexpr int ResolveRetries = 8;

int OpenBeneathByWalk(int rootFd, const std::string& relativePath, int lastFlags, FWPlatformFd& fd) {
    FWPlatformFd current;
    int base = rootFd;
    size_t start = 0;
    for (;;) {
        const size_t end = relativePath.find('/', start);
        const std::string name = relativePath.substr(start, end == std::string::npos ? end : end - start);
        const bool last = end == std::string::npos || end + 1 == relativePath.size();
        FWPlatformFd next;
        if (const int error = OpenDescriptorAt(
                base, name.c_str(), (last ? lastFlags : O_PATH | O_DIRECTORY) | O_NOFOLLOW, 0, next)) {
            // O_PATH opens a link as itself, which O_DIRECTORY then refuses: told apart from a file
            // as openat2 tells it.
            struct stat found {};
            return error == ENOTDIR && fstatat(base, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISLNK(found.st_mode)
                       ? ELOOP
                       : error;
        }
        current = std::move(next);
        base = current.Get();
        if (last) {
            fd = std::move(current);
            return 0;
        }
        start = end + 1;
    }
}

}  // namespace

int FWPlatformOpenDirectoryBeneath(int rootFd, const std::string& relativePath, bool listable,
                                   FWPlatformFd& fd) {
    const int flags = (listable ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW;
    if (relativePath.empty()) {
        return OpenDescriptorAt(rootFd, ".", flags, 0, fd);
    }
    // Names only: an absolute path, "." or ".." (or an empty name) never reaches beyond the root.
    for (size_t start = 0; start < relativePath.size();) {
        const size_t end = std::min(relativePath.find('/', start), relativePath.size());
        const std::string_view name(relativePath.data() + start, end - start);
        if (name.empty() || name == "." || name == "..") {
            return EXDEV;
        }
        start = end + 1;
    }
    if (resolveBeneath.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        for (int attempt = 0; attempt < ResolveRetries; ++attempt) {
            const long result = syscall(SYS_openat2, rootFd, relativePath.c_str(), &how, sizeof how);
            if (result >= 0) {
                fd = FWPlatformFd(static_cast<int>(result));
                return 0;
            }
            if (errno == ENOSYS || errno == EPERM) {
                resolveBeneath.store(false, std::memory_order_relaxed);
                break;
            }
            // A link met with O_NOFOLLOW reads as a file here: the walk tells the two apart.
            if (errno == ENOTDIR) {
                break;
            }
            if (errno != EAGAIN && errno != EINTR) {
                return errno;
            }
        }
    }
    return OpenBeneathByWalk(rootFd, relativePath, flags, fd);
}

void FWPlatformUseResolveBeneath(bool use) {
    resolveBeneath.store(use, std::memory_order_relaxed);
}

namespace {

// Puts the names of path on the stack of those still to walk, the first on top; "" and "." name
// no folder of their own.
void PushNames(const std::string& path, std::vector<std::string>& names) {
    for (size_t end = path.size(); end > 0;) {
        const size_t slash = path.rfind('/', end - 1);
        const size_t start = slash == std::string::npos ? 0 : slash + 1;
        std::string name = path.substr(start, end - start);
        if (!name.empty() && name != ".") {
            names.push_back(std::move(name));
        }
        end = slash == std::string::npos ? 0 : slash;
    }
}

// Whether the link name in the open folder dirFd may be followed: it is the process's own, in a
// folder that FWPlatformDistrustOf trusts. A sticky bit does not do: another account that may
// write the folder still adds names there, among them a link of the process's own that it moves
// in from a folder it may write. What was found is kept in walk for the refusal.
bool TrustsLink(int dirFd, const std::string& name, FWPlatformTrustedWalk& walk) {
    FWPlatformFileStatus link;
    if (FWPlatformStatAt(dirFd, name, false, link) != 0 || FWPlatformStatFd(dirFd, walk.folder) != 0) {
        return false;
    }
    walk.linkOwner = link.owner;
    if (link.owner != geteuid()) {
        return false;
    }
    walk.folderDistrust = FWPlatformDistrustOf(dirFd, walk.folder);
    return walk.folderDistrust.kind == FWPlatformDistrust::None;
}

int ReadLinkAt(int dirFd, const std::string& name, std::string& target) {
    std::vector<char> buffer(PATH_MAX);
    const ssize_t got = readlinkat(dirFd, name.c_str(), buffer.data(), buffer.size());
    if (got < 0) {
        return errno;
    }
    if (static_cast<size_t>(got) >= buffer.size()) {
        return ENAMETOOLONG;
    }
    target.assign(buffer.data(), static_cast<size_t>(got));
    return 0;
}

}  // namespace

int FWPlatformOpenDirectoryTrusting(const std::string& path, FWPlatformTrustedWalk& walk) {
    constexpr int PlaceFlags = O_PATH | O_DIRECTORY;
    walk = FWPlatformTrustedWalk();
    const bool absolute = !path.empty() && path[0] == '/';
    FWPlatformFd current;
    if (const int error = OpenDescriptorAt(AT_FDCWD, absolute ? "/" : ".", PlaceFlags, 0, current)) {
        return error;
    }
    std::string reached = absolute ? "/" : "";
    std::vector<std::string> names;
    PushNames(path, names);
    int links = 0;
    // Each pass takes one name; a link puts at most PATH_MAX more, FWPlatformLinkLimit times.
    while (!names.empty()) {
        const std::string name = std::move(names.back());
        names.pop_back();
        FWPlatformFd next;
        const int error = OpenDescriptorAt(current.Get(), name.c_str(), PlaceFlags | O_NOFOLLOW, 0, next);
        if (error == 0) {
            current = std::move(next);
            reached += name + "/";
            continue;
        }
        if (error == ENOENT) {
            walk.missing.push_back(name);
            walk.missing.insert(walk.missing.end(), names.rbegin(), names.rend());
            walk.directory = std::move(current);
            return ENOENT;
        }
        struct stat found {};
        if (error != ENOTDIR || fstatat(current.Get(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(found.st_mode)) {
            return error;
        }
        if (!TrustsLink(current.Get(), name, walk)) {
            walk.link = reached + name;
            return ELOOP;
        }
        std::string target;
        if (++links > FWPlatformLinkLimit) {
            return ELOOP;
        }
        if (const int readError = ReadLinkAt(current.Get(), name, target)) {
            return readError;
        }
        if (!target.empty() && target[0] == '/') {
            if (const int rootError = OpenDescriptorAt(AT_FDCWD, "/", PlaceFlags, 0, current)) {
                return rootError;
            }
            reached = "/";
        }
        PushNames(target, names);
    }
    walk.directory = std::move(current);
    return 0;
}

int FWPlatformTakeOwnGroupFd(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return errno;
    }
    const gid_t group = getegid();
    if (status.st_gid == group) {
        return 0;
    }
    return ErrnoOr(fchownat(fd, "", static_cast<uid_t>(-1), group, AT_EMPTY_PATH));
}

int FWPlatformMakeDirectoryAt(int dirFd, const std::string& name, uint32_t permissionBits) {
    return ErrnoOr(mkdirat(dirFd, name.c_str(), static_cast<mode_t>(permissionBits & 0777)));
}

void (*FWPlatformDirectoryMadeHook)(const std::string& name) = nullptr;

namespace {

// Whether the directory open at fd holds nothing but "." and "..". One that cannot be listed
// counts as holding something.
bool IsEmptyDirectory(int fd) {
    FWPlatformDirectoryStream stream;
    if (stream.OpenAt(fd, ".") != 0) {
        return false;
    }
    std::string name;
    int error = 0;
    // Bounded by the entries the directory holds: the third one ends it.
    while (stream.Read(name, error)) {
        if (name != "." && name != "..") {
            return false;
        }
    }
    return error == 0;
}

}  // namespace

int FWPlatformMakeDirectoryOpenAt(int dirFd, const std::string& name, uint32_t permissionBits,
                                  FWPlatformFd& fd, bool& made) {
    made = false;
    // What dirFd's default ACL gives to what is made in it would be given to others before it is
    // removed: the new directory is its owner's alone until then.
    const bool inherits = HasAttribute(dirFd, DefaultAclName);
    const int makeError =
        FWPlatformMakeDirectoryAt(dirFd, name, inherits ? permissionBits & OwnerOnlyBits : permissionBits);
    if (makeError != 0 && makeError != EEXIST) {
        return makeError;
    }
    if (makeError == 0 && FWPlatformDirectoryMadeHook != nullptr) {
        FWPlatformDirectoryMadeHook(name);
    }
    const int error = FWPlatformOpenDirectoryAt(dirFd, name, fd);
    if (error == ENOTDIR) {
        // Told apart: a link in the way, or a file that mkdir found there.
        struct stat found {};
        if (fstatat(dirFd, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(found.st_mode)) {
            return ELOOP;
        }
        return makeError != 0 ? makeError : error;
    }
    if (error != 0 || makeError != 0) {
        return error;
    }
    // The name may lead to another directory by now: whoever may write to dirFd can exchange it.
    // Only a new, empty one of this process's own account can be the one made.
    struct stat opened {};
    made = fstat(fd.Get(), &opened) == 0 && opened.st_uid == geteuid() && IsEmptyDirectory(fd.Get());
    if (made && inherits) {
        // Only a folder has a default ACL of its own to pass on.
        int modeError = RemoveAttribute(fd.Get(), DefaultAclName);
        if (modeError == 0) {
            modeError = FWPlatformChangeModeOnlyFd(fd.Get(), permissionBits & ~FWPlatformGetUmask());
        }
        if (modeError != 0 && !FWPlatformModeUnsupported(fd.Get(), modeError)) {
            return modeError;
        }
    }
    return 0;
}

int FWPlatformOpenFileAt(int dirFd, const std::string& name, FWPlatformOpenMode mode, FWPlatformFd& fd,
                         uint32_t permissionBits) {
    return OpenDescriptorAt(dirFd, name.c_str(), OpenFlags(mode) | O_NOFOLLOW,
                            static_cast<mode_t>(permissionBits), fd);
}

namespace {

// Tries names made from nameTemplate, whose "XXXXXX" before the last suffixLength bytes is
// replaced by a random text, until take(name) gives anything but EEXIST; the name taken is left
// in nameTemplate.
template <typename Take>
int TakeUniqueName(std::string& nameTemplate, size_t suffixLength, const Take& take) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr size_t kUniqueLength = 6;
    constexpr int kAttempts = 100;
    if (nameTemplate.size() < kUniqueLength + suffixLength ||
        nameTemplate.compare(nameTemplate.size() - suffixLength - kUniqueLength, kUniqueLength, "XXXXXX") !=
            0) {
        return EINVAL;
    }
    const size_t start = nameTemplate.size() - suffixLength - kUniqueLength;
    std::string name = nameTemplate;
    int error = EEXIST;
    // Bounded: another name is tried only while the one drawn exists.
    for (int attempt = 0; attempt < kAttempts && error == EEXIST; ++attempt) {
        unsigned char random[kUniqueLength];
        if (getentropy(random, sizeof random) != 0) {
            return errno;
        }
        for (size_t i = 0; i < kUniqueLength; ++i) {
            name[start + i] = kLetters[random[i] % (sizeof kLetters - 1)];
        }
        error = take(name);
    }
    if (error == 0) {
        nameTemplate = name;
    }
    return error;
}

}  // namespace

int FWPlatformCreateUniqueAt(int dirFd, std::string& nameTemplate, size_t suffixLength, FWPlatformFd& fd,
                             uint32_t permissionBits) {
    return TakeUniqueName(nameTemplate, suffixLength, [&](const std::string& name) {
        return FWPlatformOpenFileAt(dirFd, name, FWPlatformOpenMode::CreateExclusive, fd, permissionBits);
    });
}

void FWPlatformFailUnnamedFiles(int error) {
    failedUnnamedFiles.store(error);
}

int FWPlatformCreateUnnamedAt(int dirFd, FWPlatformFd& fd, uint32_t permissionBits) {
    if (const int error = failedUnnamedFiles.load()) {
        return error;
    }
    return OpenDescriptorAt(dirFd, ".", O_TMPFILE | O_WRONLY, static_cast<mode_t>(permissionBits), fd);
}

FWPlatformDistrustReason FWPlatformDistrustOfListedFile(int dirFd, const std::string& name,
                                                        const FWPlatformFileStatus& status,
                                                        const FWPlatformIds& ids) {
    FWPlatformDistrustReason reason;
    reason.kind = DistrustByMode(status, ids);
    if (reason.kind != FWPlatformDistrust::None || (status.mode & S_IWGRP) == 0) {
        return reason;
    }
    // Opened for reading, as a version is read: the attribute calls take such a descriptor at once.
    FWPlatformFd fd;
    FWPlatformFileStatus opened;
    int error = FWPlatformOpenRegularFileAt(dirFd, name, fd, opened);
    if (error == 0 && (opened.device != status.device || opened.inode != status.inode)) {
        error = ESTALE;
    }
    if (error != 0) {
        reason.kind = FWPlatformDistrust::EntryWritable;
        reason.entry.error = error;
        reason.entry.permissions = FWPlatformAclAll;
    } else if (FWPlatformFindOthersAclEntry(fd.Get(), status, FWPlatformAclWrite, reason.entry)) {
        reason.kind = FWPlatformDistrust::EntryWritable;
    }
    return reason;
}

int FWPlatformLinkAt(int fd, int dirFd, const std::string& name) {
    if (linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
    }
    if (errno != EPERM && errno != ENOENT) {
        return errno;
    }
    // Without the right to link a descriptor, its magic link in /proc serves.
    return ErrnoOr(
        linkat(AT_FDCWD, FWPlatformDescriptorPath(fd).c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW));
}

std::string FWPlatformDescriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

int FWPlatformLinkUniqueAt(int fd, int dirFd, std::string& nameTemplate, size_t suffixLength) {
    return TakeUniqueName(nameTemplate, suffixLength,
                          [&](const std::string& name) { return FWPlatformLinkAt(fd, dirFd, name); });
}

int FWPlatformRenameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to) {
    return ErrnoOr(renameat(fromDirFd, from.c_str(), toDirFd, to.c_str()));
}

int FWPlatformSetTimesFd(int fd, const FWPlatformTimestamp& accessTime,
                         const FWPlatformTimestamp& modificationTime) {
    const struct timespec times[2] = {TimespecOf(accessTime), TimespecOf(modificationTime)};
    return ErrnoOr(futimens(fd, times));
}

uint32_t FWPlatformGetUmask() {
    // Read, never set: setting it to look would change it for every thread meanwhile.
    constexpr uint32_t kUsual = 022;
    std::string status;
    if (FWPlatformReadSmallFile("/proc/self/status", status) != 0) {
        return kUsual;
    }
    const std::string key = "\nUmask:";
    const size_t at = status.find(key);
    if (at == std::string::npos) {
        return kUsual;
    }
    return static_cast<uint32_t>(std::strtoul(status.c_str() + at + key.size(), nullptr, 8)) & 0777;
}

size_t FWPlatformOpenFileLimit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return SIZE_MAX;
    }
    return static_cast<size_t>(limit.rlim_cur);
}

int FWPlatformGetCurrentDirectory(std::string& path) {
    std::vector<char> buffer(PATH_MAX);
    // Bounded: a working directory longer than 64 times PATH_MAX is not worth chasing.
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            path.assign(buffer.data());
            return 0;
        }
        if (errno != ERANGE) {
            return errno;
        }
        buffer.resize(buffer.size() * 2);
    }
    return ERANGE;
}

int FWPlatformSetCurrentDirectory(const std::string& path) {
    return ErrnoOr(chdir(path.c_str()));
}

int FWPlatformRealPath(const std::string& path, std::string& resolved) {
    char* result = realpath(path.c_str(), nullptr);
    if (result == nullptr) {
        return errno;
    }
    resolved.assign(result);
    free(result);
    return 0;
}

int FWPlatformReadLink(const std::string& path, std::string& target) {
    std::vector<char> buffer(PATH_MAX);
    // Bounded: a link text longer than 64 times PATH_MAX is refused.
    for (int attempt = 0; attempt < 6; ++attempt) {
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            return errno;
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            target.assign(buffer.data(), static_cast<size_t>(length));
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
    return ENAMETOOLONG;
}

int FWPlatformReadToEnd(int fd, size_t limit, std::string& content) {
    content.clear();
    char buffer[8192];
    while (content.size() < limit) {
        size_t got = 0;
        if (const int error = FWPlatformRead(fd, buffer, sizeof buffer, got)) {
            return error;
        }
        if (got == 0) {
            return 0;
        }
        content.append(buffer, got);
    }
    return EFBIG;
}

int FWPlatformReadSmallFile(const std::string& path, std::string& content) {
    content.clear();
    FWPlatformFd fd;
    if (const int error = FWPlatformOpenFile(path, FWPlatformOpenMode::Read, false, fd)) {
        return error;
    }
    return FWPlatformReadToEnd(fd.Get(), SmallFileLimit, content);
}

FWPlatformDirectoryStream::~FWPlatformDirectoryStream() {
    Close();
}

int FWPlatformDirectoryStream::Open(const std::string& path) {
    Close();
    DIR* dir = opendir(path.empty() ? "." : path.c_str());
    if (dir == nullptr) {
        return errno;
    }
    dir_ = dir;
    return 0;
}

int FWPlatformDirectoryStream::OpenAt(int dirFd, const std::string& name) {
    Close();
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    dir_ = dir;
    return 0;
}

void FWPlatformDirectoryStream::Close() {
    if (dir_ != nullptr) {
        closedir(static_cast<DIR*>(dir_));
        dir_ = nullptr;
    }
}

int FWPlatformDirectoryStream::Fd() const {
    return dir_ == nullptr ? -1 : dirfd(static_cast<DIR*>(dir_));
}

bool FWPlatformDirectoryStream::Read(std::string& name, int& error) {
    std::optional<FWPlatformFileKind> ignored;
    return Read(name, error, ignored);
}

bool FWPlatformDirectoryStream::Read(std::string& name, int& error, std::optional<FWPlatformFileKind>& kind) {
    kind.reset();
    error = 0;
    if (dir_ == nullptr) {
        error = EBADF;
        return false;
    }
    // readdir reports its failures only through errno, so clear it first.
    errno = 0;
    const struct dirent* entry = readdir(static_cast<DIR*>(dir_));
    if (entry == nullptr) {
        error = errno;
        return false;
    }
    name.assign(entry->d_name);
    switch (entry->d_type) {
        case DT_UNKNOWN:
            break;
        case DT_REG:
            kind = FWPlatformFileKind::Regular;
            break;
        case DT_DIR:
            kind = FWPlatformFileKind::Directory;
            break;
        case DT_LNK:
            kind = FWPlatformFileKind::SymbolicLink;
            break;
        default:
            kind = FWPlatformFileKind::Other;
            break;
    }
    return true;
}
