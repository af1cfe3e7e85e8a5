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

int FWPlatformTestSharedLock(int fd) {
    // flock and fcntl locks do not see each other: test both kinds.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        return errno;
    }
    flock(fd, LOCK_UN);
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;
    if (fcntl(fd, F_GETLK, &probe) != 0) {
        return errno;
    }
    return probe.l_type == F_UNLCK ? 0 : EWOULDBLOCK;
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

namespace {

// Reads the open file to its end into content: EFBIG where it holds limit bytes or more.
int ReadToEnd(int fd, size_t limit, std::string& content) {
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

}  // namespace

int FWPlatformReadSmallFile(const std::string& path, std::string& content) {
    content.clear();
    FWPlatformFd fd;
    if (const int error = FWPlatformOpenFile(path, FWPlatformOpenMode::Read, false, fd)) {
        return error;
    }
    return ReadToEnd(fd.Get(), SmallFileLimit, content);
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

namespace {

const char* const LocksTable = "/proc/locks";
const char* const ProcessFolder = "/proc";
const char* const FlockKind = "FLOCK";
const char* const ExclusiveMode = "WRITE";
// How a descriptor's fdinfo shows a lock held through it.
constexpr std::string_view FdLockLabel = "lock:\t";
// The lines (of the table, or descriptors of a process) each question pays for: a miss reads
// again only once the questions since the last read have paid for what it cost.
constexpr size_t PaidPerQuestion = 64;
// More of a holder's status or of a descriptor's fdinfo is never read.
constexpr size_t ProcessTextLimit = 1024 * 1024;

int (*lockTableReader)(std::string& table) = nullptr;

// A flock as the lock table or a descriptor's fdinfo prints it
// ("1: FLOCK  ADVISORY  WRITE 25977 fe:00:10953955 0 EOF"); a waiter's line ("1: -> FLOCK ...")
// is none. The device printed is the file system's, not always the file's own (btrfs): only
// the inode is kept.
struct FlockLine {
    bool exclusive = false;
    long pid = 0;
    uint64_t inode = 0;
};

bool ParseFlockLine(std::string_view line, FlockLine& lock) {
    std::string_view tokens[6];
    size_t count = 0;
    size_t at = 0;
    while (count < std::size(tokens)) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) {
            return false;
        }
        const size_t end = std::min(line.find_first_of(" \t", at), line.size());
        tokens[count++] = line.substr(at, end - at);
        at = end;
    }
    const size_t colon = tokens[5].rfind(':');
    if (tokens[1] != FlockKind || colon == std::string_view::npos) {
        return false;
    }
    const std::string pid(tokens[4]);
    const std::string inode(tokens[5].substr(colon + 1));
    char* pidEnd = nullptr;
    char* inodeEnd = nullptr;
    lock.pid = std::strtol(pid.c_str(), &pidEnd, 10);
    lock.inode = std::strtoull(inode.c_str(), &inodeEnd, 10);
    lock.exclusive = tokens[3] == ExclusiveMode;
    return !pid.empty() && *pidEnd == '\0' && !inode.empty() && *inodeEnd == '\0';
}

// A file by its own identity, as fstat gives it.
struct FileKey {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileKey& other) const { return device == other.device && inode == other.inode; }
};
struct FileKeyHash {
    size_t operator()(const FileKey& key) const { return std::hash<uint64_t>()(key.inode * 31 + key.device); }
};

// Reads the text of a /proc file below dir, of fewer than limit bytes.
int ReadProcText(int dir, const char* name, size_t limit, std::string& text) {
    text.clear();
    const FWPlatformFd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC));
    return fd.IsOpen() ? ReadToEnd(fd.Get(), limit, text) : errno;
}

// A holder's account: a user, then its groups (the first its own).
struct HolderAccount {
    unsigned user = 0;
    std::vector<unsigned> groups;
};

// The numbers after label on its line of a /proc status text ("Uid:\t0\t0\t0\t0").
std::vector<unsigned> StatusNumbers(const std::string& status, const std::string& label) {
    std::vector<unsigned> numbers;
    const size_t at = status.find("\n" + label);
    if (at == std::string::npos) {
        return numbers;
    }
    const size_t end = status.find('\n', at + 1);
    const char* cursor = status.c_str() + at + 1 + label.size();
    const char* const stop = status.c_str() + (end == std::string::npos ? status.size() : end);
    while (cursor < stop) {
        char* next = nullptr;
        const unsigned long value = std::strtoul(cursor, &next, 10);
        if (next == cursor || next > stop) {
            break;
        }
        numbers.push_back(static_cast<unsigned>(value));
        cursor = next;
    }
    return numbers;
}

// The real and the effective account of the process whose /proc folder is open at dir.
bool ReadHolderAccounts(int dir, HolderAccount& real, HolderAccount& effective) {
    std::string status;
    if (ReadProcText(dir, "status", ProcessTextLimit, status) != 0) {
        return false;
    }
    status.insert(0, "\n");
    const std::vector<unsigned> users = StatusNumbers(status, "Uid:");
    const std::vector<unsigned> groups = StatusNumbers(status, "Gid:");
    if (users.size() < 2 || groups.size() < 2) {
        return false;
    }
    const std::vector<unsigned> others = StatusNumbers(status, "Groups:");
    real.user = users[0];
    effective.user = users[1];
    real.groups = {groups[0]};
    effective.groups = {groups[1]};
    real.groups.insert(real.groups.end(), others.begin(), others.end());
    effective.groups.insert(effective.groups.end(), others.begin(), others.end());
    return true;
}

// Whether account may write the file or folder open at fd (of status), as the kernel's check of
// its mode and access ACL answers for it. An ACL that cannot be read gives writing.
bool AccountMayWrite(const HolderAccount& account, int fd, const FWPlatformFileStatus& status) {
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

// Whether a lock's holder may write what it stands for.
struct Guard {
    int fd = -1;
    const FWPlatformFileStatus* status = nullptr;
    unsigned ownUser = 0;
};

enum class Holder { Writer, Reader, None };

// The process whose /proc folder is open at dir, as a holder: both its real and its effective
// user must be the process's own or allowed to write.
Holder JudgeAccount(int dir, const Guard& guard) {
    HolderAccount real;
    HolderAccount effective;
    if (!ReadHolderAccounts(dir, real, effective)) {
        return Holder::None;
    }
    const auto writes = [&guard](const HolderAccount& account) {
        return account.user == guard.ownUser || AccountMayWrite(account, guard.fd, *guard.status);
    };
    return writes(real) && writes(effective) ? Holder::Writer : Holder::Reader;
}

// Whether descriptor number of the process whose /proc folder is open at dir is one of the file
// and carries a flock of it (exclusive where asked).
bool CarriesFlock(int dir, int number, const FileKey& file, bool exclusive) {
    const std::string name = std::to_string(number);
    std::string info;
    if (ReadProcText(dir, ("fdinfo/" + name).c_str(), ProcessTextLimit, info) != 0) {
        return false;
    }
    bool carries = false;
    for (size_t at = info.find(FdLockLabel); at != std::string::npos && !carries;
         at = info.find(FdLockLabel, at + 1)) {
        if (at != 0 && info[at - 1] != '\n') {
            continue;
        }
        const size_t start = at + FdLockLabel.size();
        const size_t end = std::min(info.find('\n', start), info.size());
        FlockLine lock;
        carries = ParseFlockLine(std::string_view(info).substr(start, end - start), lock) &&
                  lock.inode == file.inode && (lock.exclusive || !exclusive);
    }
    // Still the file, after its lock line was read.
    struct stat opened {};
    return carries && ::fstatat(dir, ("fd/" + name).c_str(), &opened, 0) == 0 &&
           FileKey{opened.st_dev, opened.st_ino} == file;
}

}  // namespace

// Everything read in a pass: the table's flocks by inode, and the processes' descriptors by the
// identity of their files, each with the question at which it was read.
struct FWPlatformLockView::Known {
    size_t questions = 0;
    bool tableRead = false;
    size_t tableAt = 0;
    size_t tableCost = 0;
    std::unordered_multimap<uint64_t, FlockLine> table;
    struct Process {
        bool readable = false;
        size_t listedAt = 0;
        std::vector<FileKey> files;
    };
    std::unordered_map<long, Process> processes;
    std::unordered_multimap<FileKey, std::pair<long, int>, FileKeyHash> descriptors;
    bool scanned = false;
    size_t scanAt = 0;
    size_t scanCost = 0;

    bool Paid(size_t at, size_t cost) const { return (questions - at) * PaidPerQuestion >= cost; }

    void AddTableLines(std::string_view text) {
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = std::min(text.find('\n', start), text.size());
            FlockLine lock;
            if (ParseFlockLine(text.substr(start, end - start), lock)) {
                table.emplace(lock.inode, lock);
            }
            ++tableCost;
            start = end + 1;
        }
    }

    // Reads the whole table, however long, a piece at a time.
    void ReadTable() {
        table.clear();
        tableCost = 0;
        tableRead = true;
        tableAt = questions;
        if (lockTableReader != nullptr) {
            std::string text;
            if (lockTableReader(text) == 0) {
                AddTableLines(text);
            }
            return;
        }
        FWPlatformFd fd;
        if (FWPlatformOpenFile(LocksTable, FWPlatformOpenMode::Read, false, fd) != 0) {
            return;
        }
        std::string pending;
        char buffer[65536];
        size_t got = 0;
        while (FWPlatformRead(fd.Get(), buffer, sizeof buffer, got) == 0 && got > 0) {
            pending.append(buffer, got);
            const size_t complete = pending.rfind('\n');
            if (complete != std::string::npos) {
                AddTableLines(std::string_view(pending).substr(0, complete + 1));
                pending.erase(0, complete + 1);
            }
        }
        AddTableLines(pending);
    }

    // The pids the table names as holders of a flock on a file of inode.
    std::vector<long> Listed(uint64_t inode, bool exclusive) const {
        std::vector<long> pids;
        const auto range = table.equal_range(inode);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second.exclusive || !exclusive) {
                pids.push_back(it->second.pid);
            }
        }
        return pids;
    }

    // Lists the descriptors of the process whose /proc folder is open at dir anew.
    Process& List(long pid, int dir) {
        Process& process = processes[pid];
        for (const FileKey& key : process.files) {
            const auto range = descriptors.equal_range(key);
            for (auto it = range.first; it != range.second;) {
                it = it->second.first == pid ? descriptors.erase(it) : std::next(it);
            }
        }
        process.files.clear();
        process.listedAt = questions;
        FWPlatformDirectoryStream stream;
        process.readable = stream.OpenAt(dir, "fd") == 0;
        std::string name;
        int error = 0;
        while (process.readable && stream.Read(name, error)) {
            char* end = nullptr;
            const long number = std::strtol(name.c_str(), &end, 10);
            struct stat opened {};
            if (name.empty() || *end != '\0' || ::fstatat(stream.Fd(), name.c_str(), &opened, 0) != 0) {
                continue;
            }
            const FileKey key{opened.st_dev, opened.st_ino};
            process.files.push_back(key);
            descriptors.emplace(key, std::make_pair(pid, static_cast<int>(number)));
        }
        return process;
    }

    // Whether the process whose /proc folder is open at dir has a descriptor of file that
    // carries its flock, as last listed.
    bool Holds(long pid, int dir, const FileKey& file, bool exclusive) const {
        const auto range = descriptors.equal_range(file);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second.first == pid && CarriesFlock(dir, it->second.second, file, exclusive)) {
                return true;
            }
        }
        return false;
    }

    // The process the table names, judged through its own descriptors: None where it holds no
    // descriptor of the file that carries the flock (it ended, or its pid was given again), or
    // cannot be seen. One whose descriptors may not be read (another account's, asked by a
    // process that is not root) is judged by its account.
    Holder JudgeListed(long pid, const FileKey& file, bool exclusive, const Guard& guard) {
        const std::string path = std::string(ProcessFolder) + "/" + std::to_string(pid);
        const FWPlatformFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (pid <= 0 || !dir.IsOpen()) {
            return Holder::None;
        }
        auto found = processes.find(pid);
        Process& process = found == processes.end() ? List(pid, dir.Get()) : found->second;
        if (!process.readable) {
            return JudgeAccount(dir.Get(), guard);
        }
        if (Holds(pid, dir.Get(), file, exclusive) ||
            (process.listedAt != questions && Paid(process.listedAt, process.files.size()) &&
             (List(pid, dir.Get()), Holds(pid, dir.Get(), file, exclusive)))) {
            return JudgeAccount(dir.Get(), guard);
        }
        return Holder::None;
    }

    // Lists every process's descriptors anew.
    void Scan() {
        scanned = true;
        scanAt = questions;
        scanCost = 0;
        FWPlatformDirectoryStream stream;
        if (stream.Open(ProcessFolder) != 0) {
            return;
        }
        std::string name;
        int error = 0;
        while (stream.Read(name, error)) {
            char* end = nullptr;
            const long pid = std::strtol(name.c_str(), &end, 10);
            const FWPlatformFd dir(
                name.empty() || *end != '\0'
                    ? -1
                    : ::openat(stream.Fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dir.IsOpen()) {
                scanCost += List(pid, dir.Get()).files.size() + 1;
            }
        }
    }

    // Every process that holds a descriptor of file carrying its flock now, judged; whether any
    // was found is told by holders.
    std::vector<std::pair<long, Holder>> FindHolders(const FileKey& file, bool exclusive,
                                                     const Guard& guard) {
        std::vector<std::pair<long, Holder>> holders;
        for (int attempt = 0; attempt < 2 && holders.empty(); ++attempt) {
            if (attempt == 1 || !scanned) {
                if (scanned && (scanAt == questions || !Paid(scanAt, scanCost))) {
                    break;
                }
                Scan();
            }
            std::vector<long> pids;
            const auto range = descriptors.equal_range(file);
            for (auto it = range.first; it != range.second; ++it) {
                if (std::find(pids.begin(), pids.end(), it->second.first) == pids.end()) {
                    pids.push_back(it->second.first);
                }
            }
            for (const long pid : pids) {
                const std::string path = std::string(ProcessFolder) + "/" + std::to_string(pid);
                const FWPlatformFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (dir.IsOpen() && Holds(pid, dir.Get(), file, exclusive)) {
                    holders.emplace_back(pid, JudgeAccount(dir.Get(), guard));
                }
            }
        }
        return holders;
    }
};

FWPlatformLockView::FWPlatformLockView() = default;
FWPlatformLockView::~FWPlatformLockView() = default;

void FWPlatformLockView::Forget() {
    const std::lock_guard<std::mutex> lock(mutex_);
    known_.reset();
}

void FWPlatformReadLockTableWith(int (*reader)(std::string& table)) {
    lockTableReader = reader;
}

bool FWPlatformWriterHoldsLock(int fd, uint64_t device, uint64_t inode, FWPlatformLocks kind, int guardedFd,
                               const FWPlatformFileStatus& guarded, bool met, FWPlatformLockView* view) {
    if (kind == FWPlatformLocks::Exclusive && fd >= 0) {
        // A POSIX or open-file-description write lock: always a writer's.
        struct flock probe {};
        probe.l_type = F_RDLCK;
        probe.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
            return true;
        }
    }
    FWPlatformLockView::Known fresh;
    std::unique_lock<std::mutex> lock;
    FWPlatformLockView::Known* known = &fresh;
    if (view != nullptr) {
        lock = std::unique_lock<std::mutex>(view->mutex_);
        if (!view->known_) {
            view->known_ = std::make_unique<FWPlatformLockView::Known>();
        }
        known = view->known_.get();
    }
    ++known->questions;
    const bool exclusive = kind == FWPlatformLocks::Exclusive;
    const FileKey file{device, inode};
    const Guard guard{guardedFd, &guarded, static_cast<unsigned>(::geteuid())};
    if (!known->tableRead) {
        known->ReadTable();
    }
    std::vector<long> listed = known->Listed(inode, exclusive);
    if (listed.empty() && met && known->tableAt != known->questions &&
        known->Paid(known->tableAt, known->tableCost)) {
        known->ReadTable();
        listed = known->Listed(inode, exclusive);
    }
    if (listed.empty() && !met) {
        return false;
    }
    std::vector<long> readers;
    // A table read while other locks come and go may miss a line (it is read a piece at a time),
    // and one read before misses a lock taken since: the holder is then looked for by its
    // descriptors.
    bool unresolved = listed.empty();
    for (const long pid : listed) {
        switch (known->JudgeListed(pid, file, exclusive, guard)) {
            case Holder::Writer:
                return true;
            case Holder::Reader:
                readers.push_back(pid);
                break;
            case Holder::None:
                unresolved = true;
                break;
        }
    }
    if (!unresolved) {
        return false;
    }
    // The process the table names holds it no more, or none is named: whoever holds its
    // descriptor now.
    bool others = false;
    for (const auto& [pid, holder] : known->FindHolders(file, exclusive, guard)) {
        if (holder == Holder::Writer) {
            return true;
        }
        others = others || std::find(readers.begin(), readers.end(), pid) == readers.end();
    }
    // No holder found at all counts as a writer's: a torn copy is the worse outcome.
    return !others;
}
