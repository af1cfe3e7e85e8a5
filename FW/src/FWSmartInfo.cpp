/*
 * Reads a disk's identity and SMART data through ATA commands sent over a SCSI pass-through and
 * turns them into a text report. FWSmartInfo holds one FWSmartDevice, which is either a
 * PassThroughDevice for the disk holding a path or a device handed in. Update must follow Open,
 * and GetReport shows what the last Update gathered. Update sends IDENTIFY, then SMART READ DATA,
 * READ THRESHOLDS and RETURN STATUS through FWSmartReadData and FWSmartSendCommand, and parses
 * each answer at fixed byte offsets. A disk that cannot be reached at all is raised as an
 * Info-level notification, while a command the drive does not complete only makes Update return
 * false.
 */
#include "FWSmartInfo.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "FWErrorText.h"
#include "FWException.h"
#include "FWStringUtils.h"
#include "platform/FWPlatformDisk.h"

namespace {

// Format of the raised message: the disk or path, then one of the reasons below.
const char* const Unreadable = "No SMART data can be read for %s: %s";
const char* const OnNoDisk = "it lies on no local disk";
const char* const CannotOpen = "the disk cannot be opened";
const char* const NoPassThrough = "the disk has no ATA pass-through";
const char* const PassThroughRefused = "the disk refused the ATA pass-through";
const char* const NoAnswer = "the disk did not answer";

// ATA commands and SMART feature codes; the SMART ones are sent with CommandSmart, with the
// feature in the features register.
constexpr uint8_t CommandIdentifyDevice = 0xEC;
constexpr uint8_t CommandIdentifyPacketDevice = 0xA1;
constexpr uint8_t CommandSmart = 0xB0;
constexpr uint8_t SmartReadData = 0xD0;
constexpr uint8_t SmartReadThresholds = 0xD1;
constexpr uint8_t SmartReturnStatus = 0xDA;
// The key every SMART command carries in LBA mid and high; a drive past a threshold turns it
// into F4 2C in its answer to RETURN STATUS.
constexpr uint8_t SmartKeyLow = 0x4F;
constexpr uint8_t SmartKeyHigh = 0xC2;
constexpr uint8_t SmartFailedLow = 0xF4;
constexpr uint8_t SmartFailedHigh = 0x2C;
// Device 0; the pass-through layer addresses the drive itself.
constexpr uint8_t DriveHead = 0xA0;

// Identify data: offsets and lengths of the texts, the acoustic management words.
constexpr size_t SerialOffset = 20;
constexpr size_t SerialLength = 20;
constexpr size_t FirmwareOffset = 46;
constexpr size_t FirmwareLength = 8;
constexpr size_t ModelOffset = 54;
constexpr size_t ModelLength = 40;
// These two are word indexes read through Word, unlike the byte offsets above; word 83 lies at
// bytes 166 and 167.
constexpr size_t CommandSetSupportedWord = 83;
constexpr size_t CommandSetEnabledWord = 86;
constexpr uint16_t AcousticManagementBit = 1 << 9;

// SMART data and thresholds: 30 entries of 12 bytes after the 2-byte revision.
constexpr size_t EntriesOffset = 2;
constexpr size_t EntryLength = 12;
// Layout within an entry: id at byte 0, flags at bytes 1 and 2, current value at 3, worst at 4,
// and the raw value at bytes 5 to 10.
constexpr size_t RawValueOffset = 5;
constexpr size_t RawValueLength = 6;
// Covers the raw value's six bytes, 48 bits.
constexpr uint64_t RawValueMask = 0xFFFFFFFFFFFFull;

// Attribute ids whose raw values Format splits or scales in its own way.
constexpr uint8_t SpinUpTime = 3;
constexpr uint8_t PowerOnTime = 9;
constexpr uint8_t Temperature = 194;

struct AttributeName {
    uint8_t id;
    const char* name;
};

// Names for known ids; any other id is shown as "Vendor Specific".
constexpr AttributeName AttributeNames[] = {
    {1, "Raw Read Error Rate"},
    {2, "Throughput Performance"},
    {3, "Spin-Up Time"},
    {4, "Start-Stop Count"},
    {5, "Reallocated Sector Count"},
    {6, "Read Channel Margin"},
    {7, "Seek Error Rate"},
    {8, "Seek Time Performance"},
    {9, "Power On Time (Hours)"},
    {10, "Spin Retry Count"},
    {11, "Calibration Retry Count"},
    {12, "Power Cycle Count"},
    {13, "Read Soft Error Rate"},
    {191, "G-Sense Error Rate"},
    {192, "Retract Count"},
    {193, "Load Cycle Count"},
    {194, "Temperature (Celsius)"},
    {195, "Hardware ECC Recovered Error Rate"},
    {196, "Reallocated Event Count"},
    {199, "UDMA CRC Error Count"},
};

// Identify words are little-endian: the bytes 0x34, 0x12 at index 0 give 0x1234.
uint16_t Word(const FWSmartBuffer& buffer, size_t index) {
    return static_cast<uint16_t>(buffer[2 * index] | buffer[2 * index + 1] << 8);
}

// ATA strings hold two characters per 16-bit word, the first in the high byte. Some drives pad
// with NUL bytes instead of blanks.
std::string IdentityText(const FWSmartBuffer& buffer, size_t offset, size_t length) {
    std::string text;
    // The condition at + 1 < end reads whole words only, so an odd length drops its last byte;
    // each word's high byte is output first.
    for (size_t at = offset; at + 1 < offset + length; at += 2) {
        text += static_cast<char>(buffer[at + 1]);
        text += static_cast<char>(buffer[at]);
    }
    // Cut at the first NUL, then passed through FWTrim.
    const size_t end = text.find('\0');
    if (end != std::string::npos) {
        text.erase(end);
    }
    return FWTrim(text);
}

// Registers for one SMART subcommand: the feature selects it, the cylinder registers carry the
// key, and the count and number registers are set to 1.
FWSmartRegisters SmartRegisters(uint8_t feature) {
    FWSmartRegisters registers;
    registers.features = feature;
    registers.sectorCount = 1;
    registers.sectorNumber = 1;
    registers.cylinderLow = SmartKeyLow;
    registers.cylinderHigh = SmartKeyHigh;
    registers.driveHead = DriveHead;
    registers.command = CommandSmart;
    return registers;
}

std::vector<FWSmartAttribute> ParseAttributes(const FWSmartBuffer& values) {
    // Always holds FWSmartAttributeCount entries, empty slots (id 0) included. values must hold at
    // least EntriesOffset + FWSmartAttributeCount * EntryLength bytes.
    std::vector<FWSmartAttribute> attributes(FWSmartAttributeCount);
    for (size_t index = 0; index < FWSmartAttributeCount; ++index) {
        const uint8_t* entry = values.data() + EntriesOffset + index * EntryLength;
        FWSmartAttribute& attribute = attributes[index];
        attribute.id = entry[0];
        attribute.flags = static_cast<uint16_t>(entry[1] | entry[2] << 8);
        attribute.currentValue = entry[3];
        attribute.worstValue = entry[4];
        // byte runs from 5 down to 0, so the last raw byte ends up highest: raw bytes 10 27 00 00
        // 00 00 give 0x2710, which is 10000.
        for (size_t byte = RawValueLength; byte-- > 0;) {
            attribute.rawValue = attribute.rawValue << 8 | entry[RawValueOffset + byte];
        }
        attribute.name = FWSmartAttributeName(attribute.id);
    }
    return attributes;
}

// Thresholds belong to the attribute at the same position when the ids agree.
void ApplyThresholds(const FWSmartBuffer& thresholds, std::vector<FWSmartAttribute>& attributes) {
    // Bounded by both sizes so that a shorter attribute list is never overrun. The threshold sits
    // at byte 1 of its entry; a mismatched or empty slot keeps its threshold unchanged.
    for (size_t index = 0; index < attributes.size() && index < FWSmartAttributeCount; ++index) {
        const uint8_t* entry = thresholds.data() + EntriesOffset + index * EntryLength;
        if (attributes[index].id != 0 && attributes[index].id == entry[0]) {
            attributes[index].threshold = entry[1];
        }
    }
}

// The disk's device node through the SCSI generic pass-through.
class PassThroughDevice : public FWSmartDevice {
public:
    // Both steps raise on failure, so a constructed device always has an open, probed node. After
    // a failed probe the node is closed before raising.
    explicit PassThroughDevice(const FWPlatformDisk& disk) : devicePath_(disk.devicePath) {
        if (const int error = device_.Open(disk)) {
            Raise(CannotOpen, error);
        }
        if (const int error = device_.ProbePassThrough()) {
            device_.Close();
            // virtio and NVMe disks, device-mapper and loop devices take no SCSI commands at all.
            const bool noPassThrough = error == ENOTTY || error == EINVAL;
            Raise(noPassThrough ? NoPassThrough : PassThroughRefused, error);
        }
    }

    // A transport error raises NoAnswer. A command the drive did not complete returns false with
    // buffer unchanged, because data is read into a local copy first.
    bool ReadData(const FWSmartRegisters& registers, FWSmartBuffer& buffer) override {
        FWPlatformAtaRegisters request = registers;
        FWSmartBuffer data{};
        FWPlatformAtaOutcome outcome;
        if (const int error = device_.AtaCommand(request, data.data(), data.size(), outcome)) {
            Raise(NoAnswer, error);
        }
        if (!outcome.completed) {
            return false;
        }
        buffer = data;
        return true;
    }

    // For commands without data. Success needs the drive's returned registers, which replace the
    // caller's so that RETURN STATUS can be read from the cylinder registers.
    bool SendCommand(FWSmartRegisters& registers) override {
        FWPlatformAtaRegisters request = registers;
        FWPlatformAtaOutcome outcome;
        if (const int error = device_.AtaCommand(request, nullptr, 0, outcome)) {
            Raise(NoAnswer, error);
        }
        if (!outcome.completed || !outcome.registersReturned) {
            return false;
        }
        registers = request;
        return true;
    }

private:
    // Each failure names the device path, not the path the caller asked about, and appends the
    // errno text.
    [[noreturn]] void Raise(const char* why, int error) const {
        FWSmartRaiseUnreadable(__FILE__, __LINE__, devicePath_,
                               std::string(why) + " (" + FWGetErrnoText(error) + ")");
    }

    std::string devicePath_;
    FWPlatformDiskDevice device_;
};

}  // namespace

// Raises at Info severity with FWCodeOperationFailed and the message "No SMART data can be read
// for <disk>: <why>".
void FWSmartRaiseUnreadable(const std::string& file, int line, const std::string& disk,
                            const std::string& why) {
    FWRaise(file, line,
            FWNotification(FWFormat(Unreadable, disk.c_str(), why.c_str()), FWCodeOperationFailed,
                           FWNotificationSeverity::Info));
}

std::string FWSmartAttributeName(uint8_t id) {
    for (const AttributeName& entry : AttributeNames) {
        if (entry.id == id) {
            return entry.name;
        }
    }
    return "Vendor Specific";
}

// Case-insensitive substring match in list order, where the first hit wins: a model "SAMSUNG X"
// gives FWSmartMakerSamsung, and an unlisted one gives FWSmartMakerOther.
int FWSmartMakerOf(const std::string& model) {
    const std::string lower = FWToLowerASCII(model);
    const std::pair<const char*, int> makers[] = {
        {"samsung", FWSmartMakerSamsung},
        {"hitachi", FWSmartMakerHitachi},
        {"maxtor", FWSmartMakerMaxtor},
        {"fujitsu", FWSmartMakerFujitsu},
    };
    for (const auto& maker : makers) {
        if (lower.find(maker.first) != std::string::npos) {
            return maker.second;
        }
    }
    return FWSmartMakerOther;
}

// The key left as sent gives OK and the failed pattern gives Failed; any other pair is Unknown.
FWSmartDriveStatus FWSmartDriveStatusOf(uint8_t cylinderLow, uint8_t cylinderHigh) {
    if (cylinderLow == SmartKeyLow && cylinderHigh == SmartKeyHigh) {
        return FWSmartDriveStatus::OK;
    }
    if (cylinderLow == SmartFailedLow && cylinderHigh == SmartFailedHigh) {
        return FWSmartDriveStatus::Failed;
    }
    return FWSmartDriveStatus::Unknown;
}

std::string FWSmartAttribute::Format(int maker) const {
    // Empty table slots produce no line at all.
    if (id == 0) {
        return std::string();
    }
    const bool prefailure = (flags & FWSmartFlagPrefailure) != 0;
    // Two flag columns: P for pre-failure and O for online, blank otherwise.
    const char flagText[] = {prefailure ? 'P' : ' ', (flags & FWSmartFlagOnline) != 0 ? 'O' : ' ', '\0'};
    std::string line = FWFormat("%3d %s %-34s   ", id, flagText, name.c_str());
    if (prefailure) {
        // Value, worst and threshold are shown only for pre-failure attributes. Otherwise 16
        // blanks, the same width as "%3d   %3d   %3d ", keep the raw count aligned.
        line += FWFormat("%3d   %3d   %3d ", currentValue, worstValue, threshold);
    } else {
        line.append(16, ' ');
    }

    // The raw value split into three 16-bit parts, plus its low 32 bits.
    const unsigned low = static_cast<unsigned>(rawValue & 0xFFFF);
    const unsigned middle = static_cast<unsigned>(rawValue >> 16 & 0xFFFF);
    const unsigned high = static_cast<unsigned>(rawValue >> 32 & 0xFFFF);
    const unsigned low32 = static_cast<unsigned>(rawValue & 0xFFFFFFFF);
    switch (id) {
        case SpinUpTime:
            line += FWFormat("%5u", low);
            // A nonzero middle part is shown as the average spin-up time.
            if (middle != 0) {
                line += FWFormat(" (Avg: %u)", middle);
            }
            break;
        case PowerOnTime: {
            // Some makers count seconds, half minutes or minutes instead of hours.
            unsigned divisor = 1;
            if (maker == FWSmartMakerFujitsu) {
                divisor = 3600;
            } else if (maker == FWSmartMakerSamsung) {
                divisor = 120;
            } else if (maker == FWSmartMakerHitachi) {
                divisor = 60;
            }
            // Example: a Hitachi raw value of 600 gives 10 and a Samsung value of 240 gives 2;
            // only the low 32 bits are scaled.
            line += FWFormat("%5u", low32 / divisor);
            break;
        }
        case Temperature:
            if (maker == FWSmartMakerSamsung) {
                // Samsung counts tenths here: 350 gives 35.
                line += FWFormat("%5u", low32 / 10);
            } else {
                line += FWFormat("%5u", low);
                // The middle and high parts are shown as min and max, in order, only when they
                // differ.
                if (middle != high) {
                    line += FWFormat(" (Min/Max: %u/%u)", std::min(middle, high), std::max(middle, high));
                }
            }
            break;
        default:
            // When any bit above the low 16 is set, the full 48-bit raw value follows in 12 hex
            // digits; 0x000100000005 shows 5 and then that hex.
            if (middle != 0 || high != 0) {
                line += FWFormat("%5u (0x%012llx)", low,
                                 static_cast<unsigned long long>(rawValue & RawValueMask));
            } else {
                line += FWFormat("%5u", low);
            }
            break;
    }
    return line + "\n";
}

bool FWSmartReadData(FWSmartDevice* device, const FWSmartRegisters& registers, FWSmartBuffer& buffer) {
    // Checked here so that a null device fails the check instead of being called through.
    FW_CHECK(device != nullptr);
    return device->ReadData(registers, buffer);
}

bool FWSmartSendCommand(FWSmartDevice* device, FWSmartRegisters& registers) {
    FW_CHECK(device != nullptr);
    return device->SendCommand(registers);
}

FWSmartInfo::FWSmartInfo() = default;

FWSmartInfo::~FWSmartInfo() {
    // Closing releases the device.
    Close();
}

void FWSmartInfo::Open(const std::string& path) {
    // A second Open without Close is refused.
    if (device_ != nullptr) {
        FW_THROW(FWEOperationNotAvailable, "smart info open");
    }
    FWPlatformDisk disk;
    // A path on no local disk raises OnNoDisk. The PassThroughDevice constructor may raise as
    // well, and device_ is set only if it returns.
    if (!FWPlatformDiskOfPath(path, disk)) {
        FWSmartRaiseUnreadable(__FILE__, __LINE__, path, OnNoDisk);
    }
    device_ = std::make_unique<PassThroughDevice>(disk);
}

void FWSmartInfo::Open(std::unique_ptr<FWSmartDevice> device) {
    if (device_ != nullptr) {
        FW_THROW(FWEOperationNotAvailable, "smart info open");
    }
    // A null device is refused after the already-open check.
    FW_CHECK(device != nullptr);
    device_ = std::move(device);
}

bool FWSmartInfo::Update() {
    if (device_ == nullptr) {
        FW_THROW(FWEOperationNotAvailable, "smart info update");
    }
    // Every result is reset first, so a failed Update never leaves values from an earlier run.
    attributes_.clear();
    firmwareVersion_.clear();
    model_.clear();
    serialNumber_.clear();
    acousticManagementEnabled_ = false;
    smartEnabled_ = false;
    driveStatus_ = FWSmartDriveStatus::Unknown;
    maker_ = FWSmartMakerOther;

    FWSmartRegisters identify;
    identify.sectorCount = 1;
    identify.driveHead = DriveHead;
    identify.command = CommandIdentifyDevice;
    FWSmartBuffer identity{};
    // Falls back to IDENTIFY PACKET DEVICE when IDENTIFY does not complete; when both fail,
    // nothing is gathered.
    if (!FWSmartReadData(device_.get(), identify, identity)) {
        identify.command = CommandIdentifyPacketDevice;
        if (!FWSmartReadData(device_.get(), identify, identity)) {
            return false;
        }
    }
    serialNumber_ = IdentityText(identity, SerialOffset, SerialLength);
    firmwareVersion_ = IdentityText(identity, FirmwareOffset, FirmwareLength);
    model_ = IdentityText(identity, ModelOffset, ModelLength);
    // 0 and FFFF mean the drive does not report its command sets.
    const uint16_t supported = Word(identity, CommandSetSupportedWord);
    // The enabled bit is read only when the supported word is meaningful and lists the feature.
    if (supported != 0 && supported != 0xFFFF && (supported & AcousticManagementBit) != 0) {
        acousticManagementEnabled_ = (Word(identity, CommandSetEnabledWord) & AcousticManagementBit) != 0;
    }
    maker_ = FWSmartMakerOf(model_);

    FWSmartBuffer values{};
    // SMART counts as enabled exactly when READ DATA completes; GetReport uses this to choose its
    // disabled notice.
    smartEnabled_ = FWSmartReadData(device_.get(), SmartRegisters(SmartReadData), values);
    if (!smartEnabled_) {
        return false;
    }
    attributes_ = ParseAttributes(values);

    FWSmartBuffer thresholds{};
    // A failed thresholds read returns false but keeps the attributes and the smartEnabled_
    // already set.
    if (!FWSmartReadData(device_.get(), SmartRegisters(SmartReadThresholds), thresholds)) {
        return false;
    }
    ApplyThresholds(thresholds, attributes_);

    FWSmartRegisters status = SmartRegisters(SmartReturnStatus);
    // A status that cannot be read leaves driveStatus_ Unknown without failing Update.
    if (FWSmartSendCommand(device_.get(), status)) {
        driveStatus_ = FWSmartDriveStatusOf(status.cylinderLow, status.cylinderHigh);
    }
    return true;
}

std::string FWSmartInfo::GetReport() const {
    const auto enabledText = [](bool enabled) { return enabled ? "Enabled" : "Disabled"; };
    const char* statusText = "Unknown";
    if (driveStatus_ == FWSmartDriveStatus::OK) {
        statusText = "OK";
    } else if (driveStatus_ == FWSmartDriveStatus::Failed) {
        statusText = "Failed";
    }

    std::string report;
    report += "Drive Model:         " + model_ + "\n";
    report += "Firmware Version:    " + firmwareVersion_ + "\n";
    report += "Serial Number:       " + serialNumber_ + "\n";
    report += std::string("Acoustic Management: ") + enabledText(acousticManagementEnabled_) + "\n";
    report += std::string("S.M.A.R.T.:          ") + enabledText(smartEnabled_) + "\n";
    report += std::string("Drive Status:        ") + statusText + "\n";
    // Without SMART data, the report ends after the identity and status lines with a notice.
    if (!smartEnabled_) {
        report += "\nSMART disabled - check if HDD SMART is enabled in the BIOS.\n";
        return report;
    }
    report += "Smart Attributes:\n";
    report += "ID  Fl Name                               Value Worst Thres Count\n";
    // Format returns an empty string for empty slots, so only present attributes appear.
    for (const FWSmartAttribute& attribute : attributes_) {
        report += attribute.Format(maker_);
    }
    report += "    P  = Prefail (Value below threshold predicts imminent data loss)\n";
    report += "     O = Online (Always updated while drive is running)\n";
    return report;
}

void FWSmartInfo::Close() {
    // Open may be called again after this; GetReport still shows the last Update's values.
    device_.reset();
}
