/*
 * Finds the whole disk behind a path or device number through sysfs, and sends ATA commands to
 * that disk as ATA PASS-THROUGH (16) over SG_IO. FWPlatformDiskOfPath and FWPlatformDiskOfDevice
 * fill an FWPlatformDisk. FWPlatformDiskDevice::Open opens its device node and checks that the
 * node is the same block device. AtaCommand builds the CDB with FWPlatformAtaBuildCdb, issues
 * SG_IO and reads the returned registers out of the sense data with
 * FWPlatformAtaRegistersFromSense. The registers the caller passes in are overwritten only when
 * the command completed and registers came back.
 */
#include "platform/FWPlatformDisk.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/FWPlatformFile.h"

namespace {

constexpr uint8_t AtaPassThrough16 = 0x85;
// Protocol field (byte 1, bits 1-4) of ATA PASS-THROUGH.
constexpr uint8_t ProtocolNonData = 3 << 1;
constexpr uint8_t ProtocolPioDataIn = 4 << 1;
// Byte 2: CK_COND asks for the registers in the sense data; T_DIR from the device, lengths in
// blocks, the block count in the sector count register.
constexpr uint8_t CheckCondition = 0x20;
constexpr uint8_t TransferFromDeviceInBlocks = 0x08 | 0x04 | 0x02;

constexpr uint8_t ScsiStatusGood = 0x00;
constexpr uint8_t ScsiStatusCheckCondition = 0x02;
constexpr uint8_t SenseKeyNoSense = 0x0;
constexpr uint8_t SenseKeyRecoveredError = 0x1;
constexpr uint8_t AtaStatusError = 0x01;
constexpr uint8_t AtaStatusDeviceFault = 0x20;
constexpr uint8_t AtaStatusReturnDescriptor = 0x09;
// The low bits of driver_status name a driver failure; 0x08 only says that sense data came.
constexpr unsigned DriverFailureMask = 0x07;

constexpr unsigned CommandTimeoutMs = 60000;  // a drive in standby spins up first
// The capacity given to SG_IO as mx_sb_len; sb_len_wr then says how much was actually written.
constexpr size_t SenseLength = 64;

// Empty when the file cannot be read.
std::string ReadFirstLine(const std::string& path) {
    std::string content;
    if (FWPlatformReadSmallFile(path, content) != 0) {
        return std::string();
    }
    // "8:0\n" gives "8:0"; content without a newline is returned whole, because find gives npos.
    return content.substr(0, content.find('\n'));
}

}  // namespace

bool FWPlatformDiskOfPath(const std::string& path, FWPlatformDisk& disk, const std::string& sysfsRoot) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        return false;
    }
    // st_dev is the device holding the file system that path lies on.
    return FWPlatformDiskOfDevice(major(status.st_dev), minor(status.st_dev), disk, sysfsRoot);
}

bool FWPlatformDiskOfDevice(unsigned major, unsigned minor, FWPlatformDisk& disk,
                            const std::string& sysfsRoot) {
    // File systems without a block device (tmpfs, nfs, proc) have an anonymous device number
    // that sysfs does not list.
    const std::string link = sysfsRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    char resolved[PATH_MAX];
    // Resolves the /dev/block link into the device's own sysfs directory.
    if (realpath(link.c_str(), resolved) == nullptr) {
        return false;
    }
    std::string directory = resolved;
    if (access((directory + "/partition").c_str(), F_OK) == 0) {
        // A partition's directory has a "partition" file and lies inside its disk's directory, so
        // .../sda/sda1 becomes .../sda.
        directory.erase(directory.rfind('/'));
    }
    std::string name = directory.substr(directory.rfind('/') + 1);
    unsigned diskMajor = 0;
    unsigned diskMinor = 0;
    char rest = 0;
    // The dev file must hold exactly "major:minor": with "8:0" sscanf returns 2, while trailing
    // text such as "8:0x" fills rest and gives 3, which is rejected.
    if (name.empty() || std::sscanf(ReadFirstLine(directory + "/dev").c_str(), "%u:%u%c", &diskMajor,
                                    &diskMinor, &rest) != 2) {
        return false;
    }
    // sysfs writes "!" where the device name has a subdirectory ("cciss!c0d0").
    std::replace(name.begin(), name.end(), '!', '/');
    disk.devicePath = "/dev/" + name;
    disk.major = diskMajor;
    disk.minor = diskMinor;
    disk.sysfsDirectory = directory;
    return true;
}

void FWPlatformAtaBuildCdb(const FWPlatformAtaRegisters& registers, bool dataIn,
                           uint8_t (&cdb)[FWPlatformAtaCdbLength]) {
    // Every byte not set below stays 0, including bytes 3, 5, 7, 9 and 11.
    std::memset(cdb, 0, sizeof cdb);
    cdb[0] = AtaPassThrough16;
    // A data-in command uses a PIO transfer counted in blocks; a non-data command sets CK_COND so
    // that the registers come back in the sense data.
    cdb[1] = dataIn ? ProtocolPioDataIn : ProtocolNonData;
    cdb[2] = dataIn ? TransferFromDeviceInBlocks : CheckCondition;
    cdb[4] = registers.features;
    cdb[6] = registers.sectorCount;
    cdb[8] = registers.sectorNumber;
    cdb[10] = registers.cylinderLow;
    cdb[12] = registers.cylinderHigh;
    cdb[13] = registers.driveHead;
    cdb[14] = registers.command;
}

bool FWPlatformAtaRegistersFromSense(const uint8_t* sense, size_t length, FWPlatformAtaRegisters& registers,
                                     uint8_t& senseKey) {
    // senseKey is reset before any check, so a rejected buffer reports no sense. True is returned
    // only when registers were found.
    senseKey = SenseKeyNoSense;
    if (length < 1) {
        return false;
    }
    // Bit 7 is masked off before the format is compared.
    const uint8_t responseCode = sense[0] & 0x7F;
    if (responseCode == 0x72 || responseCode == 0x73) {
        if (length < 8) {
            return false;
        }
        senseKey = sense[1] & 0x0F;
        // The additional length in byte 7 bounds the descriptors and is clipped to the bytes
        // written; for example, length 22 with sense[7] = 14 gives an end of 22.
        const size_t end = std::min(length, static_cast<size_t>(8) + sense[7]);
        // Each descriptor has a two-byte header followed by its own length. The at + 14 check
        // keeps all the bytes read below inside end.
        for (size_t at = 8; at + 2 <= end; at += 2 + sense[at + 1]) {
            const uint8_t* descriptor = sense + at;
            if (descriptor[0] == AtaStatusReturnDescriptor && descriptor[1] >= 12 && at + 14 <= end) {
                registers.features = descriptor[3];
                registers.sectorCount = descriptor[5];
                registers.sectorNumber = descriptor[7];
                registers.cylinderLow = descriptor[9];
                registers.cylinderHigh = descriptor[11];
                registers.driveHead = descriptor[12];
                registers.command = descriptor[13];
                return true;
            }
        }
        return false;
    }
    if (responseCode == 0x70 || responseCode == 0x71) {
        if (length < 3) {
            return false;
        }
        senseKey = sense[2] & 0x0F;
        // The fixed format carries registers only with "ATA PASS-THROUGH INFORMATION AVAILABLE".
        if (length < 14 || sense[12] != 0x00 || sense[13] != 0x1D) {
            return false;
        }
        // In this format the registers are at fixed offsets, with the status in byte 4 read into
        // command.
        registers.features = sense[3];
        registers.command = sense[4];
        registers.driveHead = sense[5];
        registers.sectorCount = sense[6];
        registers.sectorNumber = sense[9];
        registers.cylinderLow = sense[10];
        registers.cylinderHigh = sense[11];
        return true;
    }
    return false;
}

FWPlatformDiskDevice::~FWPlatformDiskDevice() {
    Close();
}

int FWPlatformDiskDevice::Open(const FWPlatformDisk& disk) {
    Close();
    // Read access is all SG_IO needs; O_NONBLOCK keeps a drive without a medium from refusing.
    const int fd = open(disk.devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    struct stat status;
    int error = 0;
    if (fstat(fd, &status) != 0) {
        error = errno;
    } else if (!S_ISBLK(status.st_mode)) {
        error = ENOTBLK;
    } else if (major(status.st_rdev) != disk.major || minor(status.st_rdev) != disk.minor) {
        // ENODEV when the node at devicePath is a block device with a different number than the
        // one sysfs gave.
        error = ENODEV;
    }
    if (error != 0) {
        close(fd);
        return error;
    }
    fd_ = fd;
    return 0;
}

void FWPlatformDiskDevice::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

int FWPlatformDiskDevice::ProbePassThrough() const {
    int version = 0;
    // 0 when the driver answers SG_GET_VERSION_NUM, the SG_IO driver's version query; otherwise
    // the errno value.
    return ioctl(fd_, SG_GET_VERSION_NUM, &version) == 0 ? 0 : errno;
}

int FWPlatformDiskDevice::AtaCommand(FWPlatformAtaRegisters& registers, uint8_t* data, size_t dataLength,
                                     FWPlatformAtaOutcome& outcome) const {
    // Reset first, so every early return leaves completed and registersReturned false.
    outcome = FWPlatformAtaOutcome();
    // A transfer happens only with a non-null buffer of nonzero length; anything else is sent as a
    // non-data command.
    const bool dataIn = data != nullptr && dataLength > 0;
    // dxfer_len is unsigned, so a longer buffer is rejected before the request is built.
    if (dataLength > UINT_MAX) {
        return EINVAL;
    }
    uint8_t cdb[FWPlatformAtaCdbLength];
    FWPlatformAtaBuildCdb(registers, dataIn, cdb);
    uint8_t sense[SenseLength] = {};

    sg_io_hdr_t request;
    std::memset(&request, 0, sizeof request);
    request.interface_id = 'S';
    request.dxfer_direction = dataIn ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
    request.cmd_len = sizeof cdb;
    request.cmdp = cdb;
    request.mx_sb_len = sizeof sense;
    request.sbp = sense;
    request.dxfer_len = dataIn ? static_cast<unsigned>(dataLength) : 0;
    request.dxferp = dataIn ? data : nullptr;
    request.timeout = CommandTimeoutMs;
    if (ioctl(fd_, SG_IO, &request) != 0) {
        // On this error return the outcome keeps its reset values.
        return errno;
    }

    FWPlatformAtaRegisters answer;
    uint8_t senseKey = SenseKeyNoSense;
    const bool hasRegisters = FWPlatformAtaRegistersFromSense(sense, request.sb_len_wr, answer, senseKey);
    // The status register comes back in the command field, and its error or device-fault bit marks
    // the command as failed.
    const bool ataError = hasRegisters && (answer.command & (AtaStatusError | AtaStatusDeviceFault)) != 0;
    bool completed = false;
    // A host or driver failure means the command did not complete, whatever the SCSI status says.
    if (request.host_status != 0 || (request.driver_status & DriverFailureMask) != 0) {
        completed = false;
    } else if (request.status == ScsiStatusGood) {
        completed = !ataError;
    } else if (request.status == ScsiStatusCheckCondition) {
        // CK_COND reports success as a recovered error that carries the registers.
        completed =
            (senseKey == SenseKeyRecoveredError || senseKey == SenseKeyNoSense) && hasRegisters && !ataError;
    }
    // A transfer that delivered nothing left the caller's buffer as it was.
    if (dataIn && static_cast<long long>(request.resid) >= static_cast<long long>(dataLength)) {
        completed = false;
    }
    outcome.completed = completed;
    if (completed && hasRegisters) {
        registers = answer;
        outcome.registersReturned = true;
    }
    // 0 means SG_IO ran, not that the command completed; outcome.completed tells that.
    return 0;
}
