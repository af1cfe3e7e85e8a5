// The physical disk behind a path and ATA commands sent to it through the SCSI generic
// pass-through (SG_IO with ATA PASS-THROUGH(16)). Functions return 0 or an errno value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The whole disk that holds a file system, as sysfs names it.
struct FWPlatformDisk {
    std::string devicePath;  // "/dev/sda"
    unsigned major = 0;
    unsigned minor = 0;
    std::string sysfsDirectory;  // the disk's own directory in sysfs, links resolved
};

// The disk of a path; false when the path's file system sits on no block device (tmpfs, proc,
// network file systems) or the path does not exist. sysfsRoot lets tests give a tree of their own.
bool FWPlatformDiskOfPath(const std::string& path, FWPlatformDisk& disk,
                          const std::string& sysfsRoot = "/sys");
// The disk of block device major:minor: the device itself, or the disk a partition belongs to.
bool FWPlatformDiskOfDevice(unsigned major, unsigned minor, FWPlatformDisk& disk,
                            const std::string& sysfsRoot = "/sys");

// The eight ATA task-file registers. On the way back they hold the drive's answer: features is
// then the error register and command the status register.
struct FWPlatformAtaRegisters {
    uint8_t features = 0;
    uint8_t sectorCount = 0;
    uint8_t sectorNumber = 0;  // LBA low
    uint8_t cylinderLow = 0;   // LBA mid
    uint8_t cylinderHigh = 0;  // LBA high
    uint8_t driveHead = 0;     // device
    uint8_t command = 0;
    uint8_t reserved = 0;
};

struct FWPlatformAtaOutcome {
    bool completed = false;          // the drive carried the command out without error
    bool registersReturned = false;  // the registers now hold the drive's answer
};

constexpr size_t FWPlatformAtaCdbLength = 16;
// The ATA PASS-THROUGH(16) command block: PIO data-in of as many 512-byte blocks as the sector
// count register says, or a non-data command that asks for the registers back.
void FWPlatformAtaBuildCdb(const FWPlatformAtaRegisters& registers, bool dataIn,
                           uint8_t (&cdb)[FWPlatformAtaCdbLength]);
// Reads the drive's registers from SCSI sense data (descriptor or fixed format); false when the
// sense data carries none.
bool FWPlatformAtaRegistersFromSense(const uint8_t* sense, size_t length, FWPlatformAtaRegisters& registers,
                                     uint8_t& senseKey);

// An open disk device; closed when destroyed.
class FWPlatformDiskDevice {
public:
    FWPlatformDiskDevice() = default;
    FWPlatformDiskDevice(const FWPlatformDiskDevice&) = delete;
    FWPlatformDiskDevice& operator=(const FWPlatformDiskDevice&) = delete;
    ~FWPlatformDiskDevice();

    // Opens read-only and close-on-exec; ENOTBLK or ENODEV when the node is not that disk.
    int Open(const FWPlatformDisk& disk);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // 0 when the device takes SG_IO requests (ENOTTY for virtio and NVMe disks).
    int ProbePassThrough() const;
    // Sends one ATA command: with data, a PIO data-in command that fills dataLength bytes; without,
    // a non-data command. The result is the errno of a request the system could not carry;
    // a command the drive or its driver refused only leaves outcome.completed false.
    int AtaCommand(FWPlatformAtaRegisters& registers, uint8_t* data, size_t dataLength,
                   FWPlatformAtaOutcome& outcome) const;

private:
    int fd_ = -1;
};
