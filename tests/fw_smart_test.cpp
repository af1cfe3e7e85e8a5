/*
 * Tests FWSmartInfo, which reads a drive's identity, SMART attribute values, thresholds and health
 * status and turns them into a text report, together with the platform helpers that find the disk
 * behind a path and build or decode ATA pass-through blocks. RecordedDrive stands in for the
 * device. It answers each request from 512-byte blocks held in a shared DriveData and records
 * every register set it receives, so a test can check both the report and the commands Update
 * sent, in order. FWSmartInfo must be opened on a device before Update, and the data of the last
 * Update stays readable after Close. FakeSysfs builds a small sysfs-like tree in a temporary
 * directory, so the disk lookup runs without real hardware.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FWException.h"
#include "FWFileSystem.h"
#include "FWSmartInfo.h"
#include "platform/FWPlatformDisk.h"
#include "platform/FWPlatformSystem.h"

namespace fs = std::filesystem;

namespace {

// ---- Fixtures: the 512-byte blocks as a drive sends them ----

// Bytes as they lie in the block: identity texts are stored with the bytes of every word swapped.
void Put(FWSmartBuffer& buffer, size_t offset, const std::string& bytes) {
    // Copies the bytes unchanged, so callers pass identity texts already pair-swapped. For
    // example, "DW C" at offset 54 reads back as the model's "WDC ".
    for (size_t i = 0; i < bytes.size(); ++i) {
        buffer[offset + i] = static_cast<uint8_t>(bytes[i]);
    }
}

// Words are little-endian: word n occupies bytes 2n and 2n+1, low byte first. So PutWord(b, 83,
// 0x4200) sets byte 166 to 0x00 and byte 167 to 0x42.
void PutWord(FWSmartBuffer& buffer, size_t word, uint16_t value) {
    buffer[2 * word] = static_cast<uint8_t>(value & 0xFF);
    buffer[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

// Word83Valid marks word 83 as meaningful. AcousticBit is the acoustic-management bit, tested in
// word 83 (supported) and in word 86 (enabled).
constexpr uint16_t Word83Valid = 0x4000;
constexpr uint16_t AcousticBit = 0x0200;

// A WDC WD10EZEX: serial "WD-WCC3F7ABCDEF" right-aligned, firmware "01.01A01", acoustic
// management supported and enabled.
FWSmartBuffer WesternDigitalIdentity() {
    FWSmartBuffer identity{};
    // Offsets 20, 46 and 54 are words 10, 23 and 27. The texts are 20, 8 and 40 bytes long,
    // filling each field completely, with blanks as padding.
    PutWord(identity, 0, 0x0040);
    Put(identity, 20, "    W -DCW3C7FBADCFE");
    Put(identity, 46, "100.A110");
    Put(identity, 54, "DW CDW01ZEXE0-B05N0A                    ");
    PutWord(identity, 83, Word83Valid | AcousticBit);
    PutWord(identity, 86, AcousticBit);
    return identity;
}

// An optical drive that answers only IDENTIFY PACKET DEVICE; texts padded with NUL bytes.
FWSmartBuffer PacketIdentity() {
    FWSmartBuffer identity{};
    PutWord(identity, 0, 0x85C0);
    // The serial's eight characters are followed by twelve NUL bytes and the model by sixteen, so
    // trimming must drop NUL padding as well as blanks. Once swapped, "K1Z31456" reads as
    // "1K3Z4165".
    Put(identity, 20, std::string("K1Z31456", 8) + std::string(12, '\0'));
    Put(identity, 46, "GL00    ");
    Put(identity, 54, std::string("LHD--TTSD DVAR MHG42SN1D") + std::string(16, '\0'));
    return identity;
}

// One attribute entry as PutEntry lays it out in 12 bytes: id, 16-bit flags low byte first,
// current value, worst value, then up to six raw bytes. The twelfth byte is left as it was (zero).
struct Entry {
    uint8_t id;
    uint16_t flags;
    uint8_t current;
    uint8_t worst;
    std::vector<uint8_t> raw;  // six bytes, lowest first
};

void PutEntry(FWSmartBuffer& buffer, size_t position, const Entry& entry) {
    // Entries start after the first two bytes, where values[0] holds the revision, and lie 12
    // bytes apart. Position 6 starts at byte 2 + 72 = 74, and 30 positions end at byte 362.
    uint8_t* at = buffer.data() + 2 + 12 * position;
    at[0] = entry.id;
    at[1] = static_cast<uint8_t>(entry.flags & 0xFF);
    at[2] = static_cast<uint8_t>(entry.flags >> 8);
    at[3] = entry.current;
    at[4] = entry.worst;
    for (size_t i = 0; i < entry.raw.size(); ++i) {
        at[5 + i] = entry.raw[i];
    }
}

// Threshold entries use the same 12-byte stride as value entries, but only the id and the single
// threshold byte are filled.
void PutThreshold(FWSmartBuffer& buffer, size_t position, uint8_t id, uint8_t threshold) {
    buffer[2 + 12 * position] = id;
    buffer[2 + 12 * position + 1] = threshold;
}

FWSmartBuffer Values() {
    FWSmartBuffer values{};
    values[0] = 0x10;  // revision
    PutEntry(values, 0, {1, 0x002F, 200, 200, {0, 0, 0, 0, 0, 0}});
    // The raw bytes 0x51, 0x11 read lowest first as 0x1151 = 4433, and 0x44, 0x48 (id 9) as 0x4844
    // = 18500. These are the counts the report expects.
    PutEntry(values, 1, {3, 0x0027, 171, 169, {0x51, 0x11, 0, 0, 0, 0}});
    PutEntry(values, 2, {4, 0x0032, 100, 100, {0xD2, 0x04, 0, 0, 0, 0}});
    // Position 3 is an empty slot.
    PutEntry(values, 4, {5, 0x0033, 200, 200, {0, 0, 0, 0, 0, 0}});
    PutEntry(values, 5, {9, 0x0032, 75, 75, {0x44, 0x48, 0, 0, 0, 0}});
    PutEntry(values, 6, {194, 0x0022, 112, 99, {0x28, 0x00, 0x14, 0x00, 0x32, 0x00}});
    PutEntry(values, 7, {197, 0x0032, 200, 200, {0x05, 0x00, 0x01, 0x00, 0x00, 0x00}});
    PutEntry(values, 8, {199, 0x0032, 200, 200, {0, 0, 0, 0, 0, 0}});
    // Positions 9 to 29 stay zero, so Update still yields 30 attributes, with id 0 at positions 3
    // and 29.
    return values;
}

FWSmartBuffer Thresholds() {
    FWSmartBuffer thresholds{};
    thresholds[0] = 0x10;
    // Thresholds must match both position and id. Position 2 holds id 5 while the value entry
    // there is id 4, so attribute 4 gets 0. Id 5 at position 4 gets 140, and nothing at position 5
    // leaves id 9 at 0.
    PutThreshold(thresholds, 0, 1, 51);
    PutThreshold(thresholds, 1, 3, 21);
    PutThreshold(thresholds, 2, 5, 140);  // belongs to no attribute at this position
    PutThreshold(thresholds, 3, 0, 99);   // an empty slot takes nothing
    PutThreshold(thresholds, 4, 5, 140);
    PutThreshold(thresholds, 6, 194, 45);
    return thresholds;
}

// Value, worst and threshold are printed only for entries whose flags have bit 0 set (P), so the
// 0x0032 lines leave those columns blank. The empty slot gives no line at all.
const char* const WesternDigitalReport =
    "Drive Model:         WDC WD10EZEX-00BN5A0\n"
    "Firmware Version:    01.01A01\n"
    "Serial Number:       WD-WCC3F7ABCDEF\n"
    "Acoustic Management: Enabled\n"
    "S.M.A.R.T.:          Enabled\n"
    "Drive Status:        OK\n"
    "Smart Attributes:\n"
    "ID  Fl Name                               Value Worst Thres Count\n"
    "  1 PO Raw Read Error Rate                  200   200    51     0\n"
    "  3 PO Spin-Up Time                         171   169    21  4433\n"
    "  4  O Start-Stop Count                                      1234\n"
    "  5 PO Reallocated Sector Count             200   200   140     0\n"
    "  9  O Power On Time (Hours)                                18500\n"
    "194  O Temperature (Celsius)                                   40 (Min/Max: 20/50)\n"
    "197  O Vendor Specific                                          5 (0x000000010005)\n"
    "199  O UDMA CRC Error Count                                     0\n"
    "    P  = Prefail (Value below threshold predicts imminent data loss)\n"
    "     O = Online (Always updated while drive is running)\n";

// A drive that answers from recorded blocks; a missing block is a refused command.
struct DriveData {
    // Each optional block is the drive's answer to one command; leaving one empty makes that
    // command return false.
    std::optional<FWSmartBuffer> identity;
    std::optional<FWSmartBuffer> packetIdentity;
    std::optional<FWSmartBuffer> values;
    std::optional<FWSmartBuffer> thresholds;
    // When empty, SendCommand refuses the status command, which Update reports as status Unknown.
    std::optional<std::pair<uint8_t, uint8_t>> statusAnswer;  // LBA mid, LBA high
    // Makes the threshold read throw instead of returning false, to show that Update lets the
    // exception through.
    bool failThresholdRequest = false;
    // Every register set passed to either method, in call order, including refused ones.
    std::vector<FWSmartRegisters> requests;
    // Set by ~RecordedDrive, so tests can see when FWSmartInfo destroys the device it owns.
    bool destroyed = false;
};

class RecordedDrive : public FWSmartDevice {
public:
    // Sharing DriveData keeps requests and destroyed readable after FWSmartInfo has destroyed this
    // device.
    explicit RecordedDrive(std::shared_ptr<DriveData> data) : data_(std::move(data)) {}
    ~RecordedDrive() override { data_->destroyed = true; }

    // Records the registers before dispatching, so a refused command still counts. 0xEC (IDENTIFY
    // DEVICE) and 0xA1 (packet identify) return identity blocks, and 0xB0 with features 0xD0 or
    // 0xD1 returns values or thresholds. Any other command, or an empty block, returns false.
    bool ReadData(const FWSmartRegisters& registers, FWSmartBuffer& buffer) override {
        data_->requests.push_back(registers);
        const std::optional<FWSmartBuffer>* answer = nullptr;
        if (registers.command == 0xEC) {
            answer = &data_->identity;
        } else if (registers.command == 0xA1) {
            answer = &data_->packetIdentity;
        } else if (registers.command == 0xB0 && registers.features == 0xD0) {
            answer = &data_->values;
        } else if (registers.command == 0xB0 && registers.features == 0xD1) {
            if (data_->failThresholdRequest) {
                // Throws from within ReadData, so the exception travels through
                // FWSmartInfo::Update unchanged, with the text that
                // AFailedRequestIsRaisedNotSwallowed expects.
                FWSmartRaiseUnreadable(__FILE__, __LINE__, "/dev/sdz",
                                       "the disk did not answer (Input/output error)");
            }
            answer = &data_->thresholds;
        }
        if (answer == nullptr || !answer->has_value()) {
            return false;
        }
        buffer = **answer;
        return true;
    }

    // Only SMART RETURN STATUS (0xB0 with features 0xDA) can succeed. The answer is written back
    // into the caller's registers, and command is replaced by 0x50, the status byte the sense-data
    // tests also expect in that field.
    bool SendCommand(FWSmartRegisters& registers) override {
        data_->requests.push_back(registers);
        if (registers.command != 0xB0 || registers.features != 0xDA || !data_->statusAnswer) {
            return false;
        }
        registers.cylinderLow = data_->statusAnswer->first;
        registers.cylinderHigh = data_->statusAnswer->second;
        registers.command = 0x50;
        return true;
    }

private:
    std::shared_ptr<DriveData> data_;
};

// Answers IDENTIFY DEVICE, values and thresholds, and gives the status pair 0x4F/0xC2, which
// FWSmartDriveStatusOf maps to OK. It gives no packet identity.
std::shared_ptr<DriveData> HealthyDrive() {
    auto data = std::make_shared<DriveData>();
    data->identity = WesternDigitalIdentity();
    data->values = Values();
    data->thresholds = Thresholds();
    data->statusAnswer = std::make_pair(uint8_t{0x4F}, uint8_t{0xC2});
    return data;
}

// FWSmartInfo takes ownership of the device. Close and FWSmartInfo's destruction both destroy it,
// which sets destroyed.
void OpenOn(FWSmartInfo& info, const std::shared_ptr<DriveData>& data) {
    info.Open(std::make_unique<RecordedDrive>(data));
}

template <class Action>
std::string ErrorOf(Action action, int& code) {
    try {
        action();
    } catch (const FWException& e) {
        code = e.GetCode();
        return e.GetText();
    }
    code = 0;
    return std::string();
}

class TemporaryDirectory {
public:
    TemporaryDirectory() {
        // mkdtemp fills in the trailing XXXXXX in place and creates the directory. On failure
        // path_ stays empty, which callers assert against before using it.
        std::string pattern = (fs::temp_directory_path() / "fw_smart_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TemporaryDirectory() {
        // Uses the error_code overload so that a failed removal cannot throw out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// ---- Report and parsing ----

TEST(SmartInfo, ReportOfAHealthyDriveListsIdentityStatusAndAttributes) {
    FWSmartInfo info;
    OpenOn(info, HealthyDrive());
    EXPECT_TRUE(info.Update());
    EXPECT_EQ(info.GetReport(), WesternDigitalReport);
    // 30 is every entry slot in the block, empty ones included. The maker is Other because "WDC"
    // matches none of the named makers.
    EXPECT_EQ(info.GetAttributes().size(), 30u);
    EXPECT_EQ(info.GetMaker(), FWSmartMakerOther);
}

TEST(SmartInfo, UpdateSendsTheAtaCommandsWithTheirRegisters) {
    auto data = HealthyDrive();
    FWSmartInfo info;
    OpenOn(info, data);
    ASSERT_TRUE(info.Update());
    struct Expected {
        uint8_t command, features, sectorCount, sectorNumber, cylinderLow, cylinderHigh;
    };
    // The order is identity, values, thresholds, then status. The SMART commands carry sector
    // number 1 and cylinder 0x4F/0xC2, IDENTIFY DEVICE leaves both zero, and every request carries
    // driveHead 0xA0.
    const Expected expected[] = {
        {0xEC, 0x00, 1, 0, 0x00, 0x00},  // IDENTIFY DEVICE
        {0xB0, 0xD0, 1, 1, 0x4F, 0xC2},  // SMART READ DATA
        {0xB0, 0xD1, 1, 1, 0x4F, 0xC2},  // SMART READ THRESHOLDS
        {0xB0, 0xDA, 1, 1, 0x4F, 0xC2},  // SMART RETURN STATUS
    };
    ASSERT_EQ(data->requests.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const FWSmartRegisters& r = data->requests[i];
        EXPECT_EQ(r.command, expected[i].command);
        EXPECT_EQ(r.features, expected[i].features);
        EXPECT_EQ(r.sectorCount, expected[i].sectorCount);
        EXPECT_EQ(r.sectorNumber, expected[i].sectorNumber);
        EXPECT_EQ(r.cylinderLow, expected[i].cylinderLow);
        EXPECT_EQ(r.cylinderHigh, expected[i].cylinderHigh);
        EXPECT_EQ(r.driveHead, 0xA0);
    }
}

TEST(SmartInfo, AttributesTakeEveryFieldOfTheirEntry) {
    FWSmartInfo info;
    OpenOn(info, HealthyDrive());
    ASSERT_TRUE(info.Update());
    const std::vector<FWSmartAttribute>& attributes = info.GetAttributes();
    // Position 6 of Values is id 194. Its raw bytes 28 00 14 00 32 00, read lowest first, give
    // 0x003200140028.
    const FWSmartAttribute& temperature = attributes[6];
    EXPECT_EQ(temperature.id, 194);
    EXPECT_EQ(temperature.flags, 0x0022);
    EXPECT_EQ(temperature.currentValue, 112);
    EXPECT_EQ(temperature.worstValue, 99);
    EXPECT_EQ(temperature.rawValue, 0x003200140028u);
    EXPECT_EQ(temperature.name, "Temperature (Celsius)");
    // Id 0 comes from the empty position 3 and from the untouched last position 29.
    EXPECT_EQ(attributes[3].id, 0);
    EXPECT_EQ(attributes[29].id, 0);
}

TEST(SmartInfo, ThresholdsAreMatchedByPositionAndId) {
    FWSmartInfo info;
    OpenOn(info, HealthyDrive());
    ASSERT_TRUE(info.Update());
    const std::vector<FWSmartAttribute>& attributes = info.GetAttributes();
    EXPECT_EQ(attributes[0].threshold, 51);
    EXPECT_EQ(attributes[1].threshold, 21);
    EXPECT_EQ(attributes[2].threshold, 0) << "the entry at this position is for id 5";
    EXPECT_EQ(attributes[3].threshold, 0) << "an empty slot takes no threshold";
    EXPECT_EQ(attributes[4].threshold, 140);
    EXPECT_EQ(attributes[6].threshold, 45) << "ids above 127 take theirs like any other";
}

TEST(SmartInfo, IdentityTextsAreWordSwappedAndTrimmed) {
    FWSmartInfo info;
    OpenOn(info, HealthyDrive());
    ASSERT_TRUE(info.Update());
    // The swapped model "DW CDW01ZEXE0-B05N0A" plus 20 trailing blanks reads as "WDC
    // WD10EZEX-00BN5A0". The serial also loses the blanks that the swap moves to its front.
    EXPECT_EQ(info.GetModel(), "WDC WD10EZEX-00BN5A0");
    EXPECT_EQ(info.GetFirmwareVersion(), "01.01A01");
    EXPECT_EQ(info.GetSerialNumber(), "WD-WCC3F7ABCDEF");
}

// With IDENTIFY DEVICE refused, Update tries the packet identify next. The identity still fills
// in, but Update returns false because no values block answers.
TEST(SmartInfo, PacketDeviceIdentityIsReadWhenIdentifyDeviceIsRefused) {
    auto data = std::make_shared<DriveData>();
    data->packetIdentity = PacketIdentity();
    FWSmartInfo info;
    OpenOn(info, data);
    EXPECT_FALSE(info.Update()) << "an optical drive has no SMART values";
    EXPECT_EQ(info.GetModel(), "HL-DT-ST DVDRAM GH24NSD1");
    EXPECT_EQ(info.GetFirmwareVersion(), "LG00") << "padded with blanks";
    EXPECT_EQ(info.GetSerialNumber(), "1K3Z4165") << "padded with NUL bytes";
    ASSERT_GE(data->requests.size(), 2u);
    EXPECT_EQ(data->requests[0].command, 0xEC);
    EXPECT_EQ(data->requests[1].command, 0xA1);
}

// Enabled needs AcousticBit in both words. The second case passes without the 0x4000 bit, while
// 0xFFFF in word 83 is refused even though it contains the bit.
TEST(SmartInfo, AcousticManagementNeedsAValidSupportedWord) {
    struct Case {
        uint16_t word83;
        uint16_t word86;
        bool enabled;
    };
    const Case cases[] = {
        {Word83Valid | AcousticBit, AcousticBit, true},
        {AcousticBit, AcousticBit, true},
        {Word83Valid | AcousticBit, 0, false},
        {Word83Valid, AcousticBit, false},
        {0x0000, AcousticBit, false},
        {0xFFFF, AcousticBit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word83);
        auto data = HealthyDrive();
        PutWord(*data->identity, 83, c.word83);
        PutWord(*data->identity, 86, c.word86);
        FWSmartInfo info;
        OpenOn(info, data);
        ASSERT_TRUE(info.Update());
        EXPECT_EQ(info.IsAcousticManagementEnabled(), c.enabled);
    }
}

// With both identify commands refused, Update sends no SMART command: only the two identify
// requests are recorded. The report ends with the BIOS hint instead of an attribute table.
TEST(SmartInfo, RefusedIdentifyReportsSmartDisabledAndUnknownStatus) {
    auto data = HealthyDrive();
    data->identity.reset();
    FWSmartInfo info;
    OpenOn(info, data);
    EXPECT_FALSE(info.Update());
    EXPECT_EQ(info.GetReport(),
              "Drive Model:         \n"
              "Firmware Version:    \n"
              "Serial Number:       \n"
              "Acoustic Management: Disabled\n"
              "S.M.A.R.T.:          Disabled\n"
              "Drive Status:        Unknown\n"
              "\nSMART disabled - check if HDD SMART is enabled in the BIOS.\n");
    EXPECT_EQ(data->requests.size(), 2u) << "no SMART command after both identify commands failed";
}

// With the values refused, the identity and acoustic line remain, SMART counts as disabled, and
// the attribute list is empty.
TEST(SmartInfo, RefusedValuesKeepTheIdentityButNoAttributes) {
    auto data = HealthyDrive();
    data->values.reset();
    FWSmartInfo info;
    OpenOn(info, data);
    EXPECT_FALSE(info.Update());
    EXPECT_FALSE(info.IsSmartEnabled());
    EXPECT_TRUE(info.GetAttributes().empty());
    EXPECT_EQ(info.GetReport(),
              "Drive Model:         WDC WD10EZEX-00BN5A0\n"
              "Firmware Version:    01.01A01\n"
              "Serial Number:       WD-WCC3F7ABCDEF\n"
              "Acoustic Management: Enabled\n"
              "S.M.A.R.T.:          Disabled\n"
              "Drive Status:        Unknown\n"
              "\nSMART disabled - check if HDD SMART is enabled in the BIOS.\n");
}

// With the thresholds refused, Update returns false, yet SMART stays enabled with all 30
// attributes at threshold 0. The drive status is Unknown even though statusAnswer is set.
TEST(SmartInfo, RefusedThresholdsKeepTheAttributesWithThresholdZero) {
    auto data = HealthyDrive();
    data->thresholds.reset();
    FWSmartInfo info;
    OpenOn(info, data);
    EXPECT_FALSE(info.Update());
    EXPECT_TRUE(info.IsSmartEnabled());
    ASSERT_EQ(info.GetAttributes().size(), 30u);
    for (const FWSmartAttribute& attribute : info.GetAttributes()) {
        EXPECT_EQ(attribute.threshold, 0);
    }
    EXPECT_NE(info.GetReport().find("  1 PO Raw Read Error Rate                  200   200     0     0\n"),
              std::string::npos);
    EXPECT_EQ(info.GetDriveStatus(), FWSmartDriveStatus::Unknown);
}

// Update's result does not depend on the status answer: every case, including a refused status
// command, expects true.
TEST(SmartInfo, DriveStatusLineFollowsTheDrivesAnswer) {
    struct Case {
        std::optional<std::pair<uint8_t, uint8_t>> answer;
        FWSmartDriveStatus status;
        const char* line;
    };
    const Case cases[] = {
        {std::make_pair(uint8_t{0x4F}, uint8_t{0xC2}), FWSmartDriveStatus::OK, "Drive Status:        OK\n"},
        {std::make_pair(uint8_t{0xF4}, uint8_t{0x2C}), FWSmartDriveStatus::Failed,
         "Drive Status:        Failed\n"},
        {std::make_pair(uint8_t{0x00}, uint8_t{0x00}), FWSmartDriveStatus::Unknown,
         "Drive Status:        Unknown\n"},
        {std::nullopt, FWSmartDriveStatus::Unknown, "Drive Status:        Unknown\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto data = HealthyDrive();
        data->statusAnswer = c.answer;
        FWSmartInfo info;
        OpenOn(info, data);
        EXPECT_TRUE(info.Update()) << "values and thresholds were read";
        EXPECT_EQ(info.GetDriveStatus(), c.status);
        EXPECT_NE(info.GetReport().find(c.line), std::string::npos);
    }
}

// Only the exact pairs 0x4F/0xC2 (OK) and 0xF4/0x2C (Failed) count. Swapped or mixed halves, and
// all-zero or all-one bytes, give Unknown.
TEST(SmartInfo, DriveStatusRuleOfTheAtaStandard) {
    struct Case {
        uint8_t low;
        uint8_t high;
        FWSmartDriveStatus status;
    };
    const Case cases[] = {
        {0x4F, 0xC2, FWSmartDriveStatus::OK},      {0xF4, 0x2C, FWSmartDriveStatus::Failed},
        {0xC2, 0x4F, FWSmartDriveStatus::Unknown}, {0x2C, 0xF4, FWSmartDriveStatus::Unknown},
        {0x4F, 0x2C, FWSmartDriveStatus::Unknown}, {0xF4, 0xC2, FWSmartDriveStatus::Unknown},
        {0x00, 0x00, FWSmartDriveStatus::Unknown}, {0xFF, 0xFF, FWSmartDriveStatus::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FWSmartDriveStatusOf(c.low, c.high), c.status) << int{c.low} << "/" << int{c.high};
    }
}

// A second Update on the same open device discards everything from the first. The identity answer
// is now the packet block, whose words 83 and 86 are zero, and the values are refused.
TEST(SmartInfo, UpdateReplacesTheDataOfTheLastUpdate) {
    auto data = HealthyDrive();
    FWSmartInfo info;
    OpenOn(info, data);
    ASSERT_TRUE(info.Update());
    data->identity = PacketIdentity();
    data->values.reset();
    EXPECT_FALSE(info.Update());
    EXPECT_EQ(info.GetModel(), "HL-DT-ST DVDRAM GH24NSD1");
    EXPECT_FALSE(info.IsAcousticManagementEnabled());
    EXPECT_FALSE(info.IsSmartEnabled());
    EXPECT_TRUE(info.GetAttributes().empty());
    EXPECT_EQ(info.GetDriveStatus(), FWSmartDriveStatus::Unknown);
}

// The thresholds read throws. Its text and FWCodeOperationFailed arrive unchanged, and the
// attributes parsed from the values read before the throw remain.
TEST(SmartInfo, AFailedRequestIsRaisedNotSwallowed) {
    auto data = HealthyDrive();
    data->failThresholdRequest = true;
    FWSmartInfo info;
    OpenOn(info, data);
    int code = 0;
    EXPECT_EQ(ErrorOf([&] { info.Update(); }, code),
              "No SMART data can be read for /dev/sdz: the disk did not answer (Input/output error)");
    EXPECT_EQ(code, FWCodeOperationFailed);
    EXPECT_EQ(info.GetAttributes().size(), 30u) << "what was read before stays";
}

// Matching ignores letter case. The mixed names show Samsung winning over Maxtor, Hitachi over
// Fujitsu, and Maxtor over Fujitsu. A model with no match, including "", gives Other.
TEST(SmartInfo, MakerComesFromTheModelInThisOrder) {
    struct Case {
        const char* model;
        int maker;
    };
    const Case cases[] = {
        {"SAMSUNG HD103SJ", FWSmartMakerSamsung},    {"Hitachi HDS721010CLA332", FWSmartMakerHitachi},
        {"MAXTOR STM3500418AS", FWSmartMakerMaxtor}, {"FUJITSU MHV2080AH", FWSmartMakerFujitsu},
        {"WDC WD10EZEX-00BN5A0", FWSmartMakerOther}, {"", FWSmartMakerOther},
        {"Maxtor by Samsung", FWSmartMakerSamsung},  {"Fujitsu-Hitachi", FWSmartMakerHitachi},
        {"maxtor fujitsu", FWSmartMakerMaxtor},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FWSmartMakerOf(c.model), c.maker) << c.model;
    }
}

// Only the listed ids have names; any other id, including 0, 197 and 255, is "Vendor Specific".
TEST(SmartInfo, AttributeNamesByIdAndVendorSpecificOtherwise) {
    struct Case {
        uint8_t id;
        const char* name;
    };
    const Case cases[] = {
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
        {0, "Vendor Specific"},
        {14, "Vendor Specific"},
        {190, "Vendor Specific"},
        {197, "Vendor Specific"},
        {255, "Vendor Specific"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FWSmartAttributeName(c.id), c.name) << int{c.id};
    }
}

// ---- One attribute line ----

FWSmartAttribute Attribute(uint8_t id, uint16_t flags, std::initializer_list<uint8_t> raw) {
    FWSmartAttribute attribute;
    attribute.id = id;
    attribute.flags = flags;
    attribute.name = FWSmartAttributeName(id);
    int shift = 0;
    for (uint8_t byte : raw) {
        // Each byte moves 8 bits higher, so the sixth byte lands in bits 40 to 47.
        attribute.rawValue |= static_cast<uint64_t>(byte) << shift;
        shift += 8;
    }
    return attribute;
}

TEST(SmartAttributeFormat, CountTextByAttributeAndMaker) {
    struct Case {
        int maker;
        uint8_t id;
        std::initializer_list<uint8_t> raw;
        const char* count;
    };
    // The count is right-aligned in five columns and shows the low 16 bits of the raw value. For
    // ids 1, 5 and 200 the full 48 bits follow in hex when the raw value exceeds 0xFFFF: 0x0186A0
    // = 100000 prints 34464 (0x86A0). Id 3 instead adds "(Avg: n)" from bytes 2–3, with 0x012C =
    // 300.
    const Case cases[] = {
        {FWSmartMakerOther, 5, {0x05, 0, 0, 0, 0, 0}, "    5"},
        {FWSmartMakerOther, 5, {0x05, 0, 0x01, 0, 0, 0}, "    5 (0x000000010005)"},
        {FWSmartMakerOther, 5, {0x07, 0, 0, 0, 0x02, 0}, "    7 (0x000200000007)"},
        {FWSmartMakerOther, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "65535 (0xffffffffffff)"},
        {FWSmartMakerOther, 200, {0xA0, 0x86, 0x01, 0, 0, 0}, "34464 (0x0000000186a0)"},
        {FWSmartMakerOther, 3, {0x51, 0x11, 0, 0, 0, 0}, " 4433"},
        {FWSmartMakerOther, 3, {0x51, 0x11, 0x2C, 0x01, 0x09, 0}, " 4433 (Avg: 300)"},
        {FWSmartMakerOther, 9, {0x44, 0x48, 0, 0, 0, 0}, "18500"},
        {FWSmartMakerOther, 9, {0x10, 0, 0, 0, 0x01, 0}, "   16"},
        {FWSmartMakerMaxtor, 9, {0x44, 0x48, 0, 0, 0, 0}, "18500"},
        {FWSmartMakerFujitsu, 9, {0x80, 0xEE, 0x36, 0, 0, 0}, " 1000"},
        {FWSmartMakerSamsung, 9, {0x60, 0xEA, 0, 0, 0, 0}, "  500"},
        {FWSmartMakerHitachi, 9, {0x98, 0x3A, 0, 0, 0, 0}, "  250"},
        {FWSmartMakerOther, 194, {0x28, 0, 0x14, 0, 0x32, 0}, "   40 (Min/Max: 20/50)"},
        {FWSmartMakerOther, 194, {0x28, 0, 0x32, 0, 0x14, 0}, "   40 (Min/Max: 20/50)"},
        {FWSmartMakerOther, 194, {0x28, 0, 0x14, 0, 0x14, 0}, "   40"},
        {FWSmartMakerOther, 194, {0x28, 0, 0, 0, 0, 0}, "   40"},
        {FWSmartMakerMaxtor, 194, {0x28, 0, 0x14, 0, 0x32, 0}, "   40 (Min/Max: 20/50)"},
        {FWSmartMakerHitachi, 194, {0x28, 0, 0x14, 0, 0x32, 0}, "   40 (Min/Max: 20/50)"},
        {FWSmartMakerSamsung, 194, {0xA4, 0x01, 0, 0, 0x32, 0}, "   42"},
    };
    // Flags, name and values fill the first 60 columns.
    constexpr size_t countColumn = 60;
    // Worked examples for id 9: 0x36EE80 = 3600000 (Fujitsu) gives 1000, 0xEA60 = 60000 (Samsung)
    // gives 500, and 0x3A98 = 15000 (Hitachi) gives 250. Id 194 prints Min/Max from bytes 2–3 and
    // 4–5, in either order, but omits them when they are equal or zero, and for Samsung, where
    // 0x01A4 = 420 gives 42.
    for (const Case& c : cases) {
        const std::string line = Attribute(c.id, 0x0032, c.raw).Format(c.maker);
        SCOPED_TRACE(line);
        ASSERT_GT(line.size(), countColumn);
        EXPECT_EQ(line.substr(countColumn), std::string(c.count) + "\n");
    }
}

// The flags column shows P for bit 0 and O for bit 1 (0x0001 gives "P ", 0x0032 gives " O", 0x0000
// gives blanks). Value, worst and threshold are printed only when P is set.
TEST(SmartAttributeFormat, FlagsAndValuesColumns) {
    struct Case {
        uint8_t id;
        uint16_t flags;
        const char* line;
    };
    const Case cases[] = {
        {1, 0x0003, "  1 PO Raw Read Error Rate                  100    90    16     0\n"},
        {1, 0x0001, "  1 P  Raw Read Error Rate                  100    90    16     0\n"},
        {12, 0x0032, " 12  O Power Cycle Count                                        0\n"},
        {230, 0x0000, "230    Vendor Specific                                          0\n"},
    };
    for (const Case& c : cases) {
        FWSmartAttribute attribute = Attribute(c.id, c.flags, {0, 0, 0, 0, 0, 0});
        attribute.currentValue = 100;
        attribute.worstValue = 90;
        attribute.threshold = 16;
        EXPECT_EQ(attribute.Format(FWSmartMakerOther), c.line);
    }
}

// Id 0 marks an empty slot, so nothing is printed whatever its flags and raw bytes.
TEST(SmartAttributeFormat, EmptySlotGivesNothing) {
    EXPECT_EQ(Attribute(0, 0x0033, {5, 0, 0, 0, 0, 0}).Format(FWSmartMakerOther), "");
}

// ---- Opening and the device ----

TEST(SmartInfo, OpenTwiceAndUpdateWithoutADeviceAreRefused) {
    FWSmartInfo info;
    int code = 0;
    EXPECT_EQ(ErrorOf([&] { info.Update(); }, code), "Operation smart info update not available");
    EXPECT_EQ(code, FWCodeOperationNotAvailable);

    auto data = HealthyDrive();
    OpenOn(info, data);
    EXPECT_TRUE(info.IsOpen());
    EXPECT_EQ(ErrorOf([&] { OpenOn(info, std::make_shared<DriveData>()); }, code),
              "Operation smart info open not available");
    EXPECT_EQ(code, FWCodeOperationNotAvailable);
    EXPECT_EQ(ErrorOf([&] { info.Open("/"); }, code), "Operation smart info open not available");

    info.Close();
    EXPECT_TRUE(data->destroyed);
    EXPECT_FALSE(info.IsOpen());
    info.Close();
    EXPECT_EQ(ErrorOf([&] { info.Update(); }, code), "Operation smart info update not available");
}

// Close keeps the parsed data; only the next Update replaces it.
TEST(SmartInfo, DataStaysAfterCloseUntilTheNextUpdate) {
    FWSmartInfo info;
    OpenOn(info, HealthyDrive());
    ASSERT_TRUE(info.Update());
    info.Close();
    EXPECT_EQ(info.GetReport(), WesternDigitalReport);
}

TEST(SmartInfo, DestructionClosesTheDevice) {
    auto data = HealthyDrive();
    {
        FWSmartInfo info;
        OpenOn(info, data);
    }
    EXPECT_TRUE(data->destroyed);
}

// The free request functions reject a null device with FWCodeInternal. The text carries the source
// location of the raise in FWSmartInfo.cpp.
TEST(SmartInfo, RequestOnNoDeviceIsAnInternalError) {
    FWSmartBuffer buffer{};
    FWSmartRegisters registers;
    int code = 0;
    const std::string text = ErrorOf([&] { FWSmartReadData(nullptr, registers, buffer); }, code);
    EXPECT_EQ(code, FWCodeInternal);
    EXPECT_NE(text.find("FWSmartInfo.cpp:"), std::string::npos) << text;
    ErrorOf([&] { FWSmartSendCommand(nullptr, registers); }, code);
    EXPECT_EQ(code, FWCodeInternal);
}

// Each path lies on no block device or does not exist. Open throws FWCodeOperationFailed and
// leaves the object closed.
TEST(SmartInfo, PathWithoutABlockDeviceFailsToFindTheDevice) {
    // proc stands for every file system without a disk of its own (tmpfs, nfs, cifs).
    for (const char* path : {"/proc", "/proc/self/status", "/no/such/path/anywhere"}) {
        SCOPED_TRACE(path);
        FWSmartInfo info;
        int code = 0;
        EXPECT_EQ(ErrorOf([&] { info.Open(path); }, code),
                  std::string("No SMART data can be read for ") + path + ": it lies on no local disk");
        EXPECT_EQ(code, FWCodeOperationFailed);
        EXPECT_FALSE(info.IsOpen());
    }
}

// This machine's disk: without rights, on a virtual disk or without SMART, Open or Update must
// fail with a reason; with SMART access the report must come.
TEST(SmartInfo, DiskOfATemporaryDirectoryGivesAReportOrAClearError) {
    // The outcome depends on this machine's disk and the user's rights, so both failure and
    // success are accepted, and any error text is recorded as a test property.
    TemporaryDirectory directory;
    ASSERT_FALSE(directory.Path().empty());
    FWSmartInfo info;
    int code = 0;
    std::string error = ErrorOf([&] { info.Open(directory.Path().string()); }, code);
    if (code != 0) {
        RecordProperty("error", error);
        EXPECT_EQ(code, FWCodeOperationFailed);
        // The error must start with the drive name that FWFileGetPhysicalDrive gives for the same
        // directory, followed by the reason.
        EXPECT_EQ(error.rfind("No SMART data can be read for " +
                                  FWFileGetPhysicalDrive(directory.Path().string()) + ": ",
                              0),
                  0u)
            << error;
        EXPECT_FALSE(info.IsOpen());
        return;
    }
    // Update may fail without rights or SMART support, but the report must still contain at least
    // the "Drive Model:" line.
    error = ErrorOf([&] { info.Update(); }, code);
    if (code != 0) {
        RecordProperty("error", error);
        EXPECT_FALSE(error.empty());
    }
    EXPECT_NE(info.GetReport().find("Drive Model:"), std::string::npos);
}

// ---- Platform: the disk behind a path and the pass-through blocks ----

class FakeSysfs : public ::testing::Test {
protected:
    // An empty root means mkdtemp failed, and every path built below would be relative, so the
    // test stops here.
    void SetUp() override { ASSERT_FALSE(directory_.Path().empty()); }

    // A disk under devices/ with optional partitions, and its dev/block links.
    void AddDisk(const std::string& name, unsigned major, unsigned minor, int partitions) {
        // Each device directory holds a dev file "major:minor". Partition p is a subdirectory with
        // minor number minor + p and a partition file holding p.
        const fs::path disk = Root() / "devices/pci0000:00/0000:00:1f.2/ata1/host0/block" / name;
        fs::create_directories(disk);
        std::ofstream(disk / "dev") << major << ":" << minor << "\n";
        Link(major, minor, disk);
        for (int p = 1; p <= partitions; ++p) {
            const fs::path partition = disk / (name + std::to_string(p));
            fs::create_directories(partition);
            std::ofstream(partition / "dev") << major << ":" << minor + p << "\n";
            std::ofstream(partition / "partition") << p << "\n";
            Link(major, minor + p, partition);
        }
    }

    void Link(unsigned major, unsigned minor, const fs::path& target) {
        fs::create_directories(Root() / "dev/block");
        // The link target is relative to dev/block, so it resolves inside the temporary root
        // rather than against the real /sys.
        fs::create_symlink(fs::relative(target, Root() / "dev/block"),
                           Root() / "dev/block" / (std::to_string(major) + ":" + std::to_string(minor)));
    }

    fs::path Root() const { return directory_.Path(); }

private:
    TemporaryDirectory directory_;
};

// Each partition maps to its whole disk's device path and numbers. A "!" in the sysfs name becomes
// "/" in the /dev path, and a disk without partitions maps to itself.
TEST_F(FakeSysfs, PartitionLeadsToItsWholeDisk) {
    AddDisk("sda", 8, 0, 2);
    AddDisk("cciss!c0d0", 104, 0, 1);
    AddDisk("dm-0", 253, 0, 0);
    struct Case {
        unsigned major, minor;
        const char* devicePath;
        unsigned diskMajor, diskMinor;
    };
    const Case cases[] = {
        {8, 0, "/dev/sda", 8, 0},      {8, 1, "/dev/sda", 8, 0},
        {8, 2, "/dev/sda", 8, 0},      {104, 1, "/dev/cciss/c0d0", 104, 0},
        {253, 0, "/dev/dm-0", 253, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
        FWPlatformDisk disk;
        ASSERT_TRUE(FWPlatformDiskOfDevice(c.major, c.minor, disk, Root().string()));
        EXPECT_EQ(disk.devicePath, c.devicePath);
        EXPECT_EQ(disk.major, c.diskMajor);
        EXPECT_EQ(disk.minor, c.diskMinor);
    }
}

// 0:45 and 8:16 have no dev/block link. 8:1 has one, but its disk has lost its dev file, so no
// whole disk is found.
TEST_F(FakeSysfs, DeviceNumbersWithoutADiskFindNone) {
    AddDisk("sda", 8, 0, 1);
    fs::remove(Root() / "devices/pci0000:00/0000:00:1f.2/ata1/host0/block/sda/dev");
    FWPlatformDisk disk;
    EXPECT_FALSE(FWPlatformDiskOfDevice(0, 45, disk, Root().string())) << "anonymous device of tmpfs";
    EXPECT_FALSE(FWPlatformDiskOfDevice(8, 16, disk, Root().string())) << "not listed";
    EXPECT_FALSE(FWPlatformDiskOfDevice(8, 1, disk, Root().string())) << "the disk has no device number";
}

// The removable flag is read from the whole disk, so sda1's own "1" is ignored. 8:32 and 0:45 are
// not listed and count as not removable.
TEST_F(FakeSysfs, RemovableFlagIsReadFromTheWholeDisk) {
    AddDisk("sda", 8, 0, 2);
    AddDisk("sdb", 8, 16, 1);
    const fs::path block = Root() / "devices/pci0000:00/0000:00:1f.2/ata1/host0/block";
    std::ofstream(block / "sda/removable") << "0\n";
    std::ofstream(block / "sdb/removable") << "1\n";
    // A partition's own flag does not count.
    std::ofstream(block / "sda/sda1/removable") << "1\n";
    const struct {
        unsigned major, minor;
        bool removable;
    } cases[] = {
        {8, 0, false}, {8, 1, false}, {8, 16, true}, {8, 17, true}, {8, 32, false}, {0, 45, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
        EXPECT_EQ(FWPlatformIsRemovableBlockDevice(c.major, c.minor, Root().string()), c.removable);
    }
    FWPlatformDisk disk;
    ASSERT_TRUE(FWPlatformDiskOfDevice(8, 17, disk, Root().string()));
    // sysfsDirectory is the canonical whole-disk directory even when the lookup starts from a
    // partition.
    EXPECT_EQ(disk.sysfsDirectory, fs::canonical(block / "sdb").string());
}

// Open returns an errno rather than throwing: ENOTBLK for a regular file or a character device
// such as /dev/null, ENOENT for a missing path. In every case the device stays closed.
TEST(PlatformDisk, OpeningSomethingOtherThanTheDiskIsRefused) {
    TemporaryDirectory directory;
    const fs::path file = directory.Path() / "not-a-disk";
    std::ofstream(file) << "x";
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {file.string(), ENOTBLK},
        {"/dev/null", ENOTBLK},
        {(directory.Path() / "missing").string(), ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FWPlatformDisk disk;
        disk.devicePath = c.path;
        FWPlatformDiskDevice device;
        EXPECT_EQ(device.Open(disk), c.error);
        EXPECT_FALSE(device.IsOpen());
    }
}

// Loop and zram devices take no SCSI commands, like virtio and NVMe disks: every request must
// come back as an errno, never as success.
TEST(PlatformDisk, BlockDeviceWithoutPassThroughRefusesAtaCommands) {
    // These device numbers are only candidates; the device path prefix decides whether one is a
    // loop or zram device.
    const unsigned candidates[][2] = {{7, 0}, {253, 0}};
    for (const auto& candidate : candidates) {
        FWPlatformDisk disk;
        if (!FWPlatformDiskOfDevice(candidate[0], candidate[1], disk)) {
            continue;
        }
        const bool loopOrZram =
            disk.devicePath.rfind("/dev/loop", 0) == 0 || disk.devicePath.rfind("/dev/zram", 0) == 0;
        FWPlatformDiskDevice device;
        // Uses the first candidate that is loop or zram and that this user can open; otherwise the
        // test is skipped.
        if (!loopOrZram || device.Open(disk) != 0) {
            continue;
        }
        SCOPED_TRACE(disk.devicePath);
        // The probe and each ATA command, with or without a data buffer, must return nonzero and
        // leave outcome.completed false.
        EXPECT_NE(device.ProbePassThrough(), 0);
        FWPlatformAtaRegisters registers;
        registers.command = 0xEC;
        registers.sectorCount = 1;
        uint8_t data[512];
        FWPlatformAtaOutcome outcome;
        EXPECT_NE(device.AtaCommand(registers, data, sizeof data, outcome), 0);
        EXPECT_FALSE(outcome.completed);
        EXPECT_NE(device.AtaCommand(registers, nullptr, 0, outcome), 0);
        EXPECT_FALSE(outcome.completed);
        return;
    }
    GTEST_SKIP() << "no loop or zram device that this user may open";
}

// The second argument of FWPlatformAtaBuildCdb chooses between reading data from the drive (true)
// and no data transfer (false). The two expected blocks differ only where that choice and the
// features value differ.
TEST(PlatformDisk, AtaPassThroughCommandBlocks) {
    FWPlatformAtaRegisters smart;
    smart.features = 0xD0;
    smart.sectorCount = 1;
    smart.sectorNumber = 1;
    smart.cylinderLow = 0x4F;
    smart.cylinderHigh = 0xC2;
    smart.driveHead = 0xA0;
    smart.command = 0xB0;
    uint8_t cdb[FWPlatformAtaCdbLength];
    FWPlatformAtaBuildCdb(smart, true, cdb);
    // std::equal reads as many bytes from the expected array as cdb holds, so the array needs at
    // least FWPlatformAtaCdbLength entries.
    const uint8_t readData[] = {0x85, 0x08, 0x0E, 0, 0xD0, 0, 0x01, 0, 0x01, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0};
    EXPECT_TRUE(std::equal(std::begin(cdb), std::end(cdb), std::begin(readData)));

    smart.features = 0xDA;
    FWPlatformAtaBuildCdb(smart, false, cdb);
    const uint8_t returnStatus[] = {0x85, 0x06, 0x20, 0, 0xDA, 0,    0x01, 0,
                                    0x01, 0,    0x4F, 0, 0xC2, 0xA0, 0xB0, 0};
    EXPECT_TRUE(std::equal(std::begin(cdb), std::end(cdb), std::begin(returnStatus)));
}

TEST(PlatformDisk, DriveRegistersFromSenseData) {
    struct Case {
        const char* what;
        std::vector<uint8_t> sense;
        bool found;
        uint8_t senseKey;
        uint8_t cylinderLow, cylinderHigh, status;
    };
    // The ATA registers must be found after another descriptor and in the fixed format too. A
    // descriptor cut short, sense data without ATA registers, an aborted command and empty input
    // all give found false.
    const Case cases[] = {
        {"descriptor format, drive OK",
         {0x72, 0x01, 0x00, 0x1D, 0,    0,    0,    0x0E, 0x09, 0x0C, 0x00,
          0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x4F, 0x00, 0xC2, 0xA0, 0x50},
         true,
         0x01,
         0x4F,
         0xC2,
         0x50},
        {"descriptor format, threshold exceeded",
         {0x72, 0x01, 0x00, 0x1D, 0,    0,    0,    0x0E, 0x09, 0x0C, 0x00,
          0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF4, 0x00, 0x2C, 0xA0, 0x50},
         true,
         0x01,
         0xF4,
         0x2C,
         0x50},
        {"descriptor after an information descriptor",
         {0x72, 0x01, 0x00, 0x1D, 0,    0,    0,    0x1A, 0x00, 0x0A, 0x80, 0,    0,    0,    0,    0,   0, 0,
          0,    0,    0x09, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x4F, 0x00, 0xC2, 0xA0, 0x50},
         true,
         0x01,
         0x4F,
         0xC2,
         0x50},
        {"descriptor cut short",
         {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 0x0E, 0x09, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x4F},
         false,
         0x01,
         0,
         0,
         0},
        {"descriptor format without ATA registers",
         {0x72, 0x05, 0x20, 0x00, 0, 0, 0, 0x00},
         false,
         0x05,
         0,
         0,
         0},
        {"fixed format, drive OK",
         {0x70, 0x00, 0x01, 0x00, 0x50, 0xA0, 0x01, 0x0A, 0x00, 0x01, 0x4F, 0xC2, 0x00, 0x1D, 0, 0, 0, 0},
         true,
         0x01,
         0x4F,
         0xC2,
         0x50},
        {"fixed format, aborted command",
         {0x70, 0x00, 0x0B, 0x04, 0x51, 0xA0, 0x01, 0x0A, 0x00, 0x01, 0x4F, 0xC2, 0x00, 0x00, 0, 0, 0, 0},
         false,
         0x0B,
         0,
         0,
         0},
        {"nothing", {}, false, 0x00, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FWPlatformAtaRegisters registers;
        // 0xFF is no expected key, so every case shows that senseKey is written even when no
        // registers are found, including 0 for empty sense data.
        uint8_t senseKey = 0xFF;
        EXPECT_EQ(FWPlatformAtaRegistersFromSense(c.sense.data(), c.sense.size(), registers, senseKey),
                  c.found);
        EXPECT_EQ(senseKey, c.senseKey);
        if (c.found) {
            EXPECT_EQ(registers.cylinderLow, c.cylinderLow);
            EXPECT_EQ(registers.cylinderHigh, c.cylinderHigh);
            // The drive's status byte comes back in registers.command, the same field
            // RecordedDrive::SendCommand fills with 0x50.
            EXPECT_EQ(registers.command, c.status);
            EXPECT_EQ(registers.sectorNumber, 0x01);
            EXPECT_EQ(registers.driveHead, 0xA0);
        }
    }
}

}  // namespace
