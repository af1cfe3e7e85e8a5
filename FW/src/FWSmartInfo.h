// Identity and SMART data of the disk that holds a path, rendered as a plain-text report.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FWPlatformDisk.h"

constexpr size_t FWSmartSectorSize = 512;
using FWSmartBuffer = std::array<uint8_t, FWSmartSectorSize>;
constexpr size_t FWSmartAttributeCount = 30;

constexpr uint16_t FWSmartFlagPrefailure = 0x0001;
constexpr uint16_t FWSmartFlagOnline = 0x0002;

// Makers whose raw counts read differently, by the code taken from the model text.
enum FWSmartMaker : int {
    FWSmartMakerOther = 0,
    FWSmartMakerFujitsu = 1,
    FWSmartMakerSamsung = 2,
    FWSmartMakerHitachi = 3,
    FWSmartMakerMaxtor = 4,  // formats like Other
};

// Unknown: the drive gave no answer that the ATA rule knows, or was never asked.
enum class FWSmartDriveStatus { Unknown, OK, Failed };

struct FWSmartAttribute {
    uint16_t flags = 0;
    uint8_t id = 0;  // 0 marks an empty slot
    std::string name;
    uint64_t rawValue = 0;  // 48 bits
    uint8_t threshold = 0;
    uint8_t currentValue = 0;
    uint8_t worstValue = 0;

    // One report line ending with LF; empty for an empty slot.
    std::string Format(int maker) const;
};

// "Vendor Specific" for an id the table does not name.
std::string FWSmartAttributeName(uint8_t id);
// The maker code found in a model text, without regard to case.
int FWSmartMakerOf(const std::string& model);
// The answer to SMART RETURN STATUS in LBA mid and high: 4F C2 OK, F4 2C threshold exceeded.
FWSmartDriveStatus FWSmartDriveStatusOf(uint8_t cylinderLow, uint8_t cylinderHigh);

// The ATA registers of one command; after SendCommand they hold the drive's answer.
using FWSmartRegisters = FWPlatformAtaRegisters;

// The disk as FWSmartInfo talks to it: the pass-through device of the platform layer, or a
// device that answers from recorded data.
class FWSmartDevice {
public:
    virtual ~FWSmartDevice() = default;
    // A data-in command; buffer is filled only when the result is true. False when the drive or
    // its driver refused the command; a request the system cannot carry raises
    // FWSmartRaiseUnreadable's error.
    virtual bool ReadData(const FWSmartRegisters& registers, FWSmartBuffer& buffer) = 0;
    // A command without data; true when it was carried out and registers hold the drive's answer.
    virtual bool SendCommand(FWSmartRegisters& registers) = 0;
};

// Raises FWEOperationFailed "No SMART data can be read for <disk>: <why>", the words of every
// failure to reach a disk's SMART data (disk: its device, or the path that lies on none).
[[noreturn]] void FWSmartRaiseUnreadable(const std::string& file, int line, const std::string& disk,
                                         const std::string& why);

// The requests on a device; a null device raises FWEInternal.
bool FWSmartReadData(FWSmartDevice* device, const FWSmartRegisters& registers, FWSmartBuffer& buffer);
bool FWSmartSendCommand(FWSmartDevice* device, FWSmartRegisters& registers);

class FWSmartInfo {
public:
    FWSmartInfo();
    FWSmartInfo(const FWSmartInfo&) = delete;
    FWSmartInfo& operator=(const FWSmartInfo&) = delete;
    virtual ~FWSmartInfo();

    // Opens the disk that holds path for ATA commands; a path on no disk, a disk that cannot be
    // opened or one without ATA pass-through raises FWSmartRaiseUnreadable's error.
    void Open(const std::string& path);
    // Takes a device that is already open.
    void Open(std::unique_ptr<FWSmartDevice> device);
    // Reads identity, values, thresholds and the drive status; true when identity, values and
    // thresholds were read (a status the drive does not give stays Unknown).
    bool Update();
    std::string GetReport() const;
    void Close();
    bool IsOpen() const { return device_ != nullptr; }

    const std::vector<FWSmartAttribute>& GetAttributes() const { return attributes_; }
    const std::string& GetFirmwareVersion() const { return firmwareVersion_; }
    const std::string& GetModel() const { return model_; }
    const std::string& GetSerialNumber() const { return serialNumber_; }
    bool IsAcousticManagementEnabled() const { return acousticManagementEnabled_; }
    bool IsSmartEnabled() const { return smartEnabled_; }
    FWSmartDriveStatus GetDriveStatus() const { return driveStatus_; }
    int GetMaker() const { return maker_; }

private:
    std::vector<FWSmartAttribute> attributes_;
    std::string firmwareVersion_;
    std::string model_;
    std::string serialNumber_;
    bool acousticManagementEnabled_ = false;
    bool smartEnabled_ = false;
    FWSmartDriveStatus driveStatus_ = FWSmartDriveStatus::Unknown;
    std::unique_ptr<FWSmartDevice> device_;
    int maker_ = FWSmartMakerOther;
};
