/*
 * Tests the reading of a Linux mountinfo table and what is built on it: the list of drives, the
 * mount a path lies on, the default backup root, and whether a tree needs per-file flushing. Tests
 * that need a known machine install a TableSource through InjectedMounts, which supplies the table
 * text, the removable device numbers and, optionally, the writable mount points; the source is
 * cleared again when the InjectedMounts object ends. BackupRootTest adds a fixed HOME folder and a
 * base table with a root disk and a home disk. Tests of the parser or of a type name alone need no
 * table, and one test reads the real machine's.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FWFileSystem.h"
#include "FWMountTable.h"
#include "fw_temp_tree.h"

namespace {

using Device = std::pair<unsigned, unsigned>;

// A machine of the test's own: its table, its removable devices and, where given, the mount
// points that can be written to (else the system answers).
class TableSource : public FWMountSource {
public:
    TableSource(std::string table, std::set<Device> removable, std::optional<std::set<std::string>> writable)
        : table_(std::move(table)), removable_(std::move(removable)), writable_(std::move(writable)) {}
    std::string ReadTable() const override { return table_; }
    bool IsRemovableDevice(unsigned major, unsigned minor) const override {
        return removable_.count(Device(major, minor)) > 0;
    }
    bool IsWritableMountPoint(const std::string& mountPoint) const override {
        return writable_ ? writable_->count(mountPoint) > 0 : FWMountSource::IsWritableMountPoint(mountPoint);
    }

private:
    std::string table_;
    std::set<Device> removable_;
    // Unset means the base class answers; an empty set means no mount point is writable.
    std::optional<std::set<std::string>> writable_;
};

// The given table replaces the system's for the scope.
class InjectedMounts {
public:
    explicit InjectedMounts(const std::string& table, std::set<Device> removable = {},
                            std::optional<std::set<std::string>> writable = std::nullopt) {
        // Each object replaces whatever source was set, and the destructor clears it with nullptr,
        // so nesting two of them would not bring back the outer table.
        FWFileSetMountSource(std::make_unique<TableSource>(table, std::move(removable), std::move(writable)));
    }
    ~InjectedMounts() { FWFileSetMountSource(nullptr); }
};

// A machine with a bit of everything; 8:33 says it is removable.
const char* const MachineTable =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "27 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "30 27 8:3 / /home rw,relatime shared:2 - ext4 /dev/sda3 rw\n"
    "31 27 8:1 / /boot/efi rw,relatime shared:3 - vfat /dev/sda1 rw,fmask=0022\n"
    "40 27 0:50 / /mnt/nas rw,relatime shared:4 - nfs4 server:/export rw,vers=4.2\n"
    "41 27 8:17 / /media/user/USB\\040STICK rw,nosuid shared:5 - vfat /dev/sdb1 rw\n"
    "42 27 0:60 / /mnt/ssh rw,nosuid - fuse.sshfs user@host: rw\n"
    "43 27 259:1 / /data rw - xfs /dev/nvme0n1p1 rw\n"
    "44 27 8:33 / /mnt/card rw - exfat /dev/sdc1 rw\n"
    "45 27 0:70 / /tmp rw master:3 master:4 - tmpfs tmpfs rw\n"
    "46 43 259:2 / /data rw - ext4 /dev/nvme0n1p2 rw\n"
    "this line is not a mount\n"
    "47 27 8:4 / relative rw - ext4 /dev/sda4 rw\n"
    "48 27 8:5 / /mnt/a\\134b\\011c rw - ext4 /dev/sda5 rw\n";
const std::set<Device> MachineRemovable = {{8, 33}};

TEST(MountTable, ParsesMountinfoLinesAndDecodesEscapes) {
    // Fourteen lines give twelve mounts in table order: 0 is /proc, 5 the USB stick, 9 /tmp, 10
    // the ext4 /data, 11 the escaped path.
    const std::vector<FWMount> mounts = FWFileParseMountTable(MachineTable);
    ASSERT_EQ(mounts.size(), 12u);  // the malformed and the relative line are left out
    EXPECT_EQ(mounts[1].mountPoint, "/");
    EXPECT_EQ(mounts[1].type, "ext4");
    EXPECT_EQ(mounts[1].source, "/dev/sda2");
    EXPECT_EQ(mounts[5].mountPoint, "/media/user/USB STICK");
    EXPECT_EQ(mounts[5].major, 8u);
    EXPECT_EQ(mounts[5].minor, 17u);
    EXPECT_EQ(mounts[6].type, "fuse.sshfs");
    EXPECT_EQ(mounts[9].mountPoint, "/tmp");  // two optional fields before "-"
    EXPECT_EQ(mounts[9].type, "tmpfs");
    EXPECT_EQ(mounts[11].mountPoint, "/mnt/a\\b\tc");
    EXPECT_TRUE(FWFileParseMountTable("").empty());
    // A device field that is not two numbers means the line is no mount.
    EXPECT_TRUE(FWFileParseMountTable("1 2 x:y / /a rw - ext4 /dev/sda rw\n").empty());
}

TEST(MountTable, DrivesComeInTableOrderWithoutPseudoFileSystems) {
    InjectedMounts mounts(MachineTable, MachineRemovable);
    struct Expected {
        std::string root;
        std::string type;
        FWDriveType driveType;
    };
    // proc and tmpfs are left out, and /data appears once, as the later ext4 line that covers the
    // xfs one, in that line's place. Every root ends with '/'. The USB stick counts as Removable
    // although 8:17 is not in the injected set.
    const std::vector<Expected> expected = {
        {"/", "ext4", FWDriveType::Fixed},
        {"/home/", "ext4", FWDriveType::Fixed},
        {"/boot/efi/", "vfat", FWDriveType::Fixed},
        {"/mnt/nas/", "nfs4", FWDriveType::Network},
        {"/media/user/USB STICK/", "vfat", FWDriveType::Removable},
        {"/mnt/ssh/", "fuse.sshfs", FWDriveType::Network},
        {"/mnt/card/", "exfat", FWDriveType::Removable},
        {"/data/", "ext4", FWDriveType::Fixed},  // mounted over the xfs one
        {"/mnt/a\\b\tc/", "ext4", FWDriveType::Fixed},
    };
    const std::vector<FWDrive> drives = FWFileGetDrives();
    ASSERT_EQ(drives.size(), expected.size());
    for (size_t i = 0; i < drives.size(); ++i) {
        SCOPED_TRACE(expected[i].root);
        EXPECT_EQ(drives[i].root, expected[i].root);
        EXPECT_EQ(drives[i].type, expected[i].type);
        EXPECT_EQ(drives[i].driveType, expected[i].driveType);
    }
}

TEST(MountTable, PathsBelongToTheirDeepestMount) {
    InjectedMounts mounts(MachineTable, MachineRemovable);
    struct Case {
        const char* path;
        const char* fileSystem;
        FWDriveType driveType;
    };
    // Names come back in capitals, and the paths need not exist.
    const Case cases[] = {
        {"/", "EXT4", FWDriveType::Fixed},
        {"/home/velsum-no-such-user/x", "EXT4", FWDriveType::Fixed},
        {"/boot/efi/velsum-none", "VFAT", FWDriveType::Fixed},
        {"/boot/efix/velsum-none", "EXT4", FWDriveType::Fixed},  // a mount point ends at a separator
        {"/mnt/ssh/velsum-none", "FUSE.SSHFS", FWDriveType::Network},
        {"/mnt/nas", "NFS4", FWDriveType::Network},
        {"/media/user/USB STICK/velsum-none", "VFAT", FWDriveType::Removable},
        {"/mnt/card/velsum-none", "EXFAT", FWDriveType::Removable},
        {"/data/velsum-none", "EXT4", FWDriveType::Fixed},
        {"/proc/velsum-none", "PROC", FWDriveType::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FWFileGetFileSystemName(c.path), c.fileSystem);
        EXPECT_EQ(FWFileGetDriveType(c.path), c.driveType);
        // Linux presents every volume's times in UTC, FAT ones included.
        EXPECT_EQ(FWFileGetVolumeTimeType(c.path), FWFileTimeType::GMT);
    }
}

TEST(MountTable, WithoutAMountThereIsNoFileSystemName) {
    // Only /only is mounted, so a path elsewhere lies on no mount.
    InjectedMounts mounts("27 1 8:2 / /only rw - ext4 /dev/sda2 rw\n");
    EXPECT_EQ(FWFileGetFileSystemName("/elsewhere/velsum-none"), "");
    EXPECT_EQ(FWFileGetDriveType("/elsewhere/velsum-none"), FWDriveType::None);
    EXPECT_EQ(FWFileGetFileSystemName("/only/velsum-none"), "EXT4");
}

TEST(MountTable, ProposedBackupRootPrefersRemovableAndNetworkDrives) {
    InjectedMounts mounts(MachineTable, MachineRemovable);
    // /mnt/nas/ is the first network or removable drive in table order.
    EXPECT_EQ(FWFileGetDefaultBackupRoot(), "/mnt/nas/");
}

// The system on "/", the home folder on a disk of its own, and other disks, all at mount points
// of the test's choosing (none of them needs to exist here): the machine says which of them can
// be written to.
class BackupRootTest : public ::testing::Test {
protected:
    // A table line that mounts a disk of the type at the mount point.
    static std::string Mount(int id, const std::string& mountPoint, const std::string& type = "ext4") {
        // The id doubles as the minor number and as the device name suffix, e.g. Mount(2, "/home")
        // gives "2 1 8:2 / /home rw - ext4 /dev/sd2 rw".
        const std::string number = std::to_string(id);
        return number + " 1 8:" + number + " / " + mountPoint + " rw - " + type + " /dev/sd" + number +
               " rw\n";
    }

    // Declared before home so it is built first: members are initialised in declaration order, and
    // home reads it.
    const std::string homeFolder = "/home/velsum-test-user/";
    ScopedEnvironment home{"HOME", homeFolder};
    // Root and home disks, writable in each test below yet never the answer.
    const std::string table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n" + Mount(2, "/home");
};

TEST_F(BackupRootTest, FallsBackToAnotherWritableDiskThenHome) {
    // A disk that cannot be written to, a memory file system and a writable disk.
    const std::string others = Mount(3, "/mnt/readonly") + "4 1 0:40 / /mnt/ram rw - tmpfs tmpfs rw\n" +
                               Mount(5, "/mnt/disk2", "xfs");
    // Entries end with '/'; /mnt/readonly is left out, so it counts as not writable.
    const std::set<std::string> writable = {"/", "/home/", "/mnt/ram/", "/mnt/disk2/"};
    {
        InjectedMounts mounts(table + others, {}, writable);
        // The tmpfs is writable but passed over for the xfs disk.
        EXPECT_EQ(FWFileGetDefaultBackupRoot(), "/mnt/disk2/");
    }
    InjectedMounts mounts(table, {}, writable);
    // With no other disk the HOME folder is the answer, not the writable / or /home/.
    EXPECT_EQ(FWFileGetDefaultBackupRoot(), homeFolder);
}

TEST_F(BackupRootTest, IsNoMountOfTheRunningSystem) {
    // Disks mounted for the system itself, each one that can be written to.
    const std::vector<std::string> systemMounts = {"/boot",    "/boot/efi",  "/efi",     "/tmp/scratch",
                                                   "/var/tmp", "/usr/local", "/run/lock"};
    std::string systemTable;
    std::set<std::string> writable = {"/", "/home/", "/mnt/disk/"};
    for (size_t i = 0; i < systemMounts.size(); ++i) {
        // Ids 10 to 16 give each mount its own device, 8:10 to 8:16.
        systemTable += Mount(static_cast<int>(10 + i), systemMounts[i]);
        writable.insert(systemMounts[i] + "/");
    }
    {
        InjectedMounts mounts(table + systemTable, {}, writable);
        // Each system mount is writable, yet the home folder is chosen.
        EXPECT_EQ(FWFileGetDefaultBackupRoot(), homeFolder);
    }
    InjectedMounts mounts(table + systemTable + Mount(30, "/mnt/disk"), {}, writable);
    // One ordinary writable disk beside them is chosen.
    EXPECT_EQ(FWFileGetDefaultBackupRoot(), "/mnt/disk/");
}

TEST(MountTable, SystemTableNamesTheRootFileSystem) {
    // The real system table, no injection: the root must have a name, in capitals.
    const std::string name = FWFileGetFileSystemName("/");
    ASSERT_FALSE(name.empty());
    for (const char c : name) {
        EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << name;
    }
    for (const FWDrive& drive : FWFileGetDrives()) {
        // Pseudo file systems such as proc must not appear as drives.
        EXPECT_NE(drive.type, "proc");
        EXPECT_EQ(drive.root.back(), '/');
    }
}

TEST(PerFileFlush, IsNeededOnFuseAndNetworkFileSystemsOnly) {
    const struct {
        const char* type;
        bool needed;
    } cases[] = {
        {"fuse.sshfs", true}, {"fuse.bindfs", true}, {"fuse", true},   {"fuseblk", true},
        {"nfs", true},        {"nfs4", true},        {"cifs", true},   {"smb3", true},
        {"9p", true},         {"ceph", true},        {"ext4", false},  {"xfs", false},
        {"btrfs", false},     {"vfat", false},       {"exfat", false}, {"tmpfs", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FWFileTypeNeedsPerFileFlush(c.type), c.needed) << c.type;
    }
}

TEST(PerFileFlush, IsNeededWhereTheTreeLiesOnSuchAFileSystemOrSpansSeveral) {
    // Adds a bindfs under /srv and an ext4 at /home/user/archive/old, whose parent id 30 is the
    // /home mount.
    const InjectedMounts mounts(std::string(MachineTable) +
                                "50 27 0:80 / /srv/bind rw - fuse.bindfs /srv/data rw\n"
                                "51 30 8:6 / /home/user/archive/old rw - ext4 /dev/sda6 rw\n");
    const struct {
        const char* root;
        bool needed;
    } cases[] = {
        {"/mnt/ssh/archive/", true},          // sshfs
        {"/srv/bind/", true},                 // bindfs
        {"/mnt/nas/backups/", true},          // nfs4
        {"/mnt/", true},                      // the nfs and sshfs mounts lie below it
        {"/home/user/archive/", true},        // another ext4 below it
        {"/home/user/archive/old/", false},   // that ext4 itself
        {"/home/other/", false},              // ext4 with nothing below
        {"/data/archive/", false},            // mounted over, ext4
        {"/media/user/USB STICK/a/", false},  // vfat
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FWFileNeedsPerFileFlush(c.root), c.needed) << c.root;
    }
}

TEST(PerFileFlush, IsNotNeededWhereTheMountTableDoesNotKnowThePath) {
    // An empty table knows no path, and then no flush is asked for.
    const InjectedMounts mounts("");
    EXPECT_FALSE(FWFileNeedsPerFileFlush("/mnt/ssh/archive/"));
}

}  // namespace
