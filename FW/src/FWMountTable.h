// The mounted file systems, which stand where Windows has drive letters: the drive list, drive
// types, the file system of a path and the proposed backup root all come from the mount table.
#pragma once

#include <memory>
#include <string>
#include <vector>

// One line of the mount table (the mountinfo format).
struct FWMount {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint;  // as mounted, escapes decoded, without trailing "/" (except "/")
    std::string type;        // "ext4", "nfs4", "fuse.sshfs"
    std::string source;      // "/dev/sda1", "server:/export"
};

// Where the table comes from; tests give their own.
class FWMountSource {
public:
    virtual ~FWMountSource() = default;
    // The mountinfo text.
    virtual std::string ReadTable() const = 0;
    // True when the block device (or the disk of the partition) is removable.
    virtual bool IsRemovableDevice(unsigned major, unsigned minor) const = 0;
    // True when the mount point is a directory that this process can write to; the system's
    // answer unless a source knows better.
    virtual bool IsWritableMountPoint(const std::string& mountPoint) const;
};

// Replaces the process's mount source; null restores the system's. Set it while no other
// thread uses the file functions.
void FWFileSetMountSource(std::unique_ptr<FWMountSource> source);

// Parses mountinfo lines in table order; malformed lines are left out.
std::vector<FWMount> FWFileParseMountTable(const std::string& text);

enum class FWDriveType {
    None,       // a pseudo file system (proc, sysfs, tmpfs, overlay, ...): no drive
    Fixed,      // a local disk
    Removable,  // removable in sysfs, or mounted below /media or /run/media
    Network,    // nfs, nfs4, cifs, smb3, fuse.sshfs
};

struct FWDrive {
    std::string root;  // the mount point with a trailing "/"
    std::string type;  // the file-system type as mounted
    FWDriveType driveType = FWDriveType::None;
};

// The drives in table order; a mount point mounted over keeps only its last mount.
std::vector<FWDrive> FWFileGetDrives();
// The type of the drive that holds the path; None when the mount table does not know it.
FWDriveType FWFileGetDriveType(const std::string& path);
// The mount that holds the path (links in an existing path resolved); false when none does.
bool FWFileFindMount(const std::string& path, FWMount& mount);
// True for a file-system type on which a sync of the whole file system (syncfs) may report
// success without the files reaching the device: FUSE ("fuse", "fuseblk", "fuse.sshfs", ...) and
// network file systems.
bool FWFileTypeNeedsPerFileFlush(const std::string& type);
// True when the files written below root must each be flushed on their own before they are
// trusted, because one sync of root's file system does not reach them all: root lies on a file
// system of such a type, or another file system is mounted below it. False when the mount table
// does not know root.
bool FWFileNeedsPerFileFlush(const std::string& root);
// The proposal for a new backup directory: the first removable or network drive in table order,
// else the first fixed drive that the user can write to other than "/", the drive of the home
// folder and the mounts of the running system ("/boot", "/boot/efi", "/efi", and any mount at or
// below "/tmp", "/var", "/usr" or "/run" other than "/run/media"), else the home folder (each with
// a trailing "/"); empty when even that is unknown.
std::string FWFileGetDefaultBackupRoot();
