/*
 * Reads the mount table as mountinfo text, parses it into FWMount records and answers questions
 * about drives from them. These are the list of drives and their types, the mount holding a path,
 * whether a tree needs per-file flushing, and a default backup root. Every query reads the table
 * afresh through Source(), which is the source installed by FWFileSetMountSource when one is set
 * and the platform source otherwise, so installing one changes all later queries. Lines that fail
 * to parse are dropped, and a later line for the same mount point hides earlier ones.
 */
#include "FWMountTable.h"

#include <algorithm>
#include <cstdlib>

#include "FWFileSystem.h"
#include "FWStringUtils.h"
#include "platform/FWPlatformFile.h"
#include "platform/FWPlatformSystem.h"

namespace {

// Fields of a mountinfo line before the optional fields, and after the "-" that ends them.
constexpr size_t LeadingFields = 6;
// A line needs at least 6 leading fields, the "-" and the type and source after it: 9 fields in
// all.
constexpr size_t TrailingFields = 2;
const std::string OptionalFieldsEnd = "-";

const char* const NetworkTypes[] = {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs"};
const char* const PseudoTypes[] = {
    "proc",        "sysfs",      "tmpfs",          "devtmpfs",  "devpts",      "overlay",  "cgroup",
    "cgroup2",     "securityfs", "debugfs",        "tracefs",   "pstore",      "bpf",      "mqueue",
    "hugetlbfs",   "configfs",   "fusectl",        "autofs",    "binfmt_misc", "efivarfs", "rpc_pipefs",
    "nsfs",        "ramfs",      "squashfs",       "selinuxfs", "nfsd",        "sockfs",   "pipefs",
    "fuse.portal", "fuse.lxcfs", "fuse.gvfsd-fuse"};
const char* const RemovableMountAreas[] = {"/media", "/run/media"};
// Mount points of the running system, never proposed for backups: these ...
const char* const SystemMountPoints[] = {"/boot", "/boot/efi", "/efi"};
// ... and whatever is mounted at or below these, except below the removable areas.
const char* const SystemMountAreas[] = {"/tmp", "/var", "/usr", "/run"};
// Besides FUSE: file systems whose syncfs does not flush the files to the device that holds them.
const char* const SyncBypassTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ceph", "afs", "lustre"};
const std::string FuseType = "fuse";

class SystemMountSource : public FWMountSource {
public:
    std::string ReadTable() const override { return FWPlatformReadMountTable(); }
    bool IsRemovableDevice(unsigned major, unsigned minor) const override {
        return FWPlatformIsRemovableBlockDevice(major, minor);
    }
};

std::unique_ptr<FWMountSource>& InstalledSource() {
    // Empty until FWFileSetMountSource installs a source; replacing or resetting it takes effect
    // on the next Source() call.
    static std::unique_ptr<FWMountSource> installed;
    return installed;
}

const FWMountSource& Source() {
    static const SystemMountSource system;
    const std::unique_ptr<FWMountSource>& installed = InstalledSource();
    if (installed) {
        return *installed;
    }
    return system;
}

template <size_t N>
bool IsOneOf(const std::string& text, const char* const (&list)[N]) {
    return std::find_if(std::begin(list), std::end(list), [&](const char* item) { return text == item; }) !=
           std::end(list);
}

// mountinfo writes space, tab, newline and backslash in paths as "\ooo".
std::string Unescape(const std::string& field) {
    std::string result;
    result.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // Only a backslash followed by three octal digits, the first at most 3, is decoded, e.g.
        // "\040" gives 0*64+4*8+0 = 32; any other backslash is copied as is.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            result += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                        (field[i + 3] - '0'));
            i += 3;
        } else {
            result += field[i];
        }
    }
    return result;
}

bool ParseNumber(const std::string& text, unsigned& value) {
    // Nine digits keep the value below 10^9, which fits an unsigned without overflow; signs,
    // blanks and the empty text are rejected.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

bool ParseDevice(const std::string& text, unsigned& major, unsigned& minor) {
    const size_t colon = text.find(':');
    return colon != std::string::npos && ParseNumber(text.substr(0, colon), major) &&
           ParseNumber(text.substr(colon + 1), minor);
}

bool ParseLine(const std::string& line, FWMount& mount) {
    std::vector<std::string> fields;
    FWSplit(line, fields, " ");
    if (fields.size() < LeadingFields + 1 + TrailingFields) {
        return false;
    }
    // The search starts after the leading fields, so a "-" among them is never taken for the
    // separator, and the "-" must be followed by at least two fields. In "25 1 8:2 / /data rw -
    // ext4 /dev/sdb2 rw" it sits at index 6, giving device 8:2, mount point /data, type ext4 and
    // source /dev/sdb2.
    const auto end = std::find(fields.begin() + LeadingFields, fields.end(), OptionalFieldsEnd);
    if (end == fields.end() || static_cast<size_t>(fields.end() - end) < 1 + TrailingFields) {
        return false;
    }
    if (!ParseDevice(fields[2], mount.major, mount.minor)) {
        return false;
    }
    mount.mountPoint = Unescape(fields[4]);
    if (!FWFileIsAbsolutePath(mount.mountPoint)) {
        return false;
    }
    // A trailing "/" is dropped except on the root itself, so "/data/" becomes "/data" and matches
    // "/data" in IsAtOrBelow and in the mounted-over test.
    if (mount.mountPoint.size() > 1 && mount.mountPoint.back() == '/') {
        mount.mountPoint.pop_back();
    }
    mount.type = Unescape(end[1]);
    mount.source = Unescape(end[2]);
    return !mount.type.empty();
}

// True when path lies at or below the directory (both absolute, the directory without "/").
bool IsAtOrBelow(const std::string& path, const std::string& directory) {
    if (directory == FWFileSeparator) {
        return FWFileIsAbsolutePath(path);
    }
    // The character after the prefix must be "/" or the end, so "/mediafoo" is not below "/media".
    return path.compare(0, directory.size(), directory) == 0 &&
           (path.size() == directory.size() || path[directory.size()] == '/');
}

FWDriveType Classify(const FWMount& mount, const FWMountSource& source) {
    if (IsOneOf(mount.type, NetworkTypes)) {
        return FWDriveType::Network;
    }
    if (IsOneOf(mount.type, PseudoTypes)) {
        return FWDriveType::None;
    }
    // Only mount points strictly below an area count, so "/media/usb" is removable while "/media"
    // itself falls through to the device check.
    for (const char* area : RemovableMountAreas) {
        if (IsAtOrBelow(mount.mountPoint, area) && mount.mountPoint != area) {
            return FWDriveType::Removable;
        }
    }
    return source.IsRemovableDevice(mount.major, mount.minor) ? FWDriveType::Removable : FWDriveType::Fixed;
}

// True for a mount point that belongs to the running system (its boot, variable or temporary data).
bool IsSystemMountPoint(const std::string& mountPoint) {
    if (IsOneOf(mountPoint, SystemMountPoints)) {
        return true;
    }
    // Checked before the system areas because "/run/media" lies below "/run": "/run/media/u/disk"
    // is not a system mount point while "/run/user" is.
    for (const char* area : RemovableMountAreas) {
        if (IsAtOrBelow(mountPoint, area)) {
            return false;
        }
    }
    return std::any_of(std::begin(SystemMountAreas), std::end(SystemMountAreas),
                       [&](const char* area) { return IsAtOrBelow(mountPoint, area); });
}

}  // namespace

bool FWMountSource::IsWritableMountPoint(const std::string& mountPoint) const {
    FWPlatformFileStatus status;
    return FWPlatformStat(mountPoint, true, status) == 0 && status.kind == FWPlatformFileKind::Directory &&
           FWPlatformTestWritable(mountPoint) == 0;
}

void FWFileSetMountSource(std::unique_ptr<FWMountSource> source) {
    InstalledSource() = std::move(source);
}

std::vector<FWMount> FWFileParseMountTable(const std::string& text) {
    std::vector<std::string> lines;
    FWSplit(text, lines, "\n");
    std::vector<FWMount> mounts;
    for (const std::string& line : lines) {
        FWMount mount;
        if (ParseLine(line, mount)) {
            mounts.push_back(mount);
        }
    }
    return mounts;
}

std::vector<FWDrive> FWFileGetDrives() {
    const FWMountSource& source = Source();
    const std::vector<FWMount> mounts = FWFileParseMountTable(source.ReadTable());
    std::vector<FWDrive> drives;
    for (size_t i = 0; i < mounts.size(); ++i) {
        const FWMount& mount = mounts[i];
        // Only the last line for a mount point is kept, since it is mounted over earlier ones at
        // the same path.
        const bool mountedOver =
            std::any_of(mounts.begin() + static_cast<std::ptrdiff_t>(i) + 1, mounts.end(),
                        [&](const FWMount& later) { return later.mountPoint == mount.mountPoint; });
        const FWDriveType type = Classify(mount, source);
        if (mountedOver || type == FWDriveType::None) {
            continue;
        }
        // Roots pass through FWFileAddSeparator. FWFileGetDefaultBackupRoot compares them with the
        // home mount formed the same way and removes the separator again for IsSystemMountPoint.
        drives.push_back(FWDrive{FWFileAddSeparator(mount.mountPoint), mount.type, type});
    }
    return drives;
}

// The absolute path with links resolved where it exists; empty when it is not absolute.
std::string ResolvedPath(const std::string& path) {
    std::string absolute = FWFileGetAbsolutePath(path);
    std::string resolved;
    // When resolution fails the unresolved absolute path is kept.
    if (FWPlatformRealPath(absolute, resolved) == 0) {
        absolute = resolved;
    }
    return FWFileIsAbsolutePath(absolute) ? FWFileRemoveSeparator(absolute) : std::string();
}

// The mount of mounts that holds the absolute path; false when none does.
bool FindMountIn(const std::vector<FWMount>& mounts, const std::string& absolute, FWMount& mount) {
    bool found = false;
    // The deepest mount point wins; of equal ones the last, which is mounted over the others.
    for (const FWMount& candidate : mounts) {
        // With "/" and "/home" in the table, "/home/u/f" is at or below both and "/home" wins by
        // length; ">=" lets a later equal mount point replace an earlier one.
        if (IsAtOrBelow(absolute, candidate.mountPoint) &&
            (!found || candidate.mountPoint.size() >= mount.mountPoint.size())) {
            mount = candidate;
            found = true;
        }
    }
    return found;
}

bool FWFileFindMount(const std::string& path, FWMount& mount) {
    const std::string absolute = ResolvedPath(path);
    return !absolute.empty() && FindMountIn(FWFileParseMountTable(Source().ReadTable()), absolute, mount);
}

bool FWFileTypeNeedsPerFileFlush(const std::string& type) {
    // Any type starting with "fuse" matches, e.g. "fuse.sshfs" and "fuseblk"; the others must
    // equal a listed name exactly.
    return type.compare(0, FuseType.size(), FuseType) == 0 || IsOneOf(type, SyncBypassTypes);
}

bool FWFileNeedsPerFileFlush(const std::string& root) {
    const std::string absolute = ResolvedPath(root);
    // One reading of the table serves both the lookup and the nested-mount check, so both see the
    // same state.
    const std::vector<FWMount> mounts = FWFileParseMountTable(Source().ReadTable());
    FWMount mount;
    if (absolute.empty() || !FindMountIn(mounts, absolute, mount)) {
        return false;
    }
    if (FWFileTypeNeedsPerFileFlush(mount.type)) {
        return true;
    }
    // Another file system below root: the sync of root's own leaves it out.
    return std::any_of(mounts.begin(), mounts.end(), [&](const FWMount& other) {
        // For root "/srv" with "/srv/disk" in the table this gives true, whatever the type of
        // root's own mount.
        return other.mountPoint != absolute && IsAtOrBelow(other.mountPoint, absolute);
    });
}

FWDriveType FWFileGetDriveType(const std::string& path) {
    FWMount mount;
    return FWFileFindMount(path, mount) ? Classify(mount, Source()) : FWDriveType::None;
}

std::string FWFileGetDefaultBackupRoot() {
    const FWMountSource& source = Source();
    const std::vector<FWDrive> drives = FWFileGetDrives();
    // Removable and network drives come first, in table order, whatever fixed drives precede them.
    for (const FWDrive& drive : drives) {
        if (drive.driveType == FWDriveType::Removable || drive.driveType == FWDriveType::Network) {
            return drive.root;
        }
    }
    const std::string home = FWFileGetProfileFolder();
    FWMount homeMount;
    // The home mount gets the same trailing separator as drive roots so the two compare; with no
    // home or no mount, the empty text matches no root.
    const std::string homeRoot = !home.empty() && FWFileFindMount(home, homeMount)
                                     ? FWFileAddSeparator(homeMount.mountPoint)
                                     : std::string();
    for (const FWDrive& drive : drives) {
        if (drive.driveType == FWDriveType::Fixed && drive.root != FWFileSeparator &&
            drive.root != homeRoot && !IsSystemMountPoint(FWFileRemoveSeparator(drive.root)) &&
            source.IsWritableMountPoint(drive.root)) {
            return drive.root;
        }
    }
    // With no suitable drive the profile folder itself is returned, which may be empty.
    return home;
}
