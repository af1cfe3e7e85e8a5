// Fixtures of the report view's tests: a controller over a temporary data folder with one task
// whose archive holds the statistics file tests/data/report/Velsum.stat, a fixed clock, and disks
// that answer SMART commands from recorded blocks.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "ArchiveGlobals.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "ArchiveRuleProxy.h"
#include "FWException.h"
#include "FWSmartInfo.h"
#include "FWTime.h"
#include "VelsumData.h"
#include "VelsumReportText.h"
#include "fw_temp_tree.h"
#include "gui_recording_view.h"

// The time the fixture's summaries are made at: 15 May 2026 12:00:00 UTC. The fixture's rows lie
// on 1 and 15 April (a month before), 8 May (a week before), 14 May 18:00 and 15 May 06:00.
constexpr FWTime kReportNow = 1778846400;
inline const std::string kReportFixtureDirectory = std::string(VELSUM_TEST_DATA) + "report/";

// The engine's clock stands at kReportNow while the object lives.
class ScopedReportClock {
public:
    ScopedReportClock() : previous_(ArchiveClock) {
        ArchiveClock = [] { return kReportNow; };
    }
    ~ScopedReportClock() { ArchiveClock = previous_; }
    ScopedReportClock(const ScopedReportClock&) = delete;
    ScopedReportClock& operator=(const ScopedReportClock&) = delete;

private:
    ArchiveClockFunction previous_;
};

// A controller over a data folder of its own in a temporary tree.
class ReportProfile {
public:
    ReportProfile() {
        static const bool registered = (ArchiveRegisterClasses(), true);
        (void)registered;
        data = std::make_unique<VelsumData>(&view);
    }

    // A saved task "Work" with an archive of the name (source home/<name>/, archive
    // backup/<name>/) whose status is Success; with statistics, the fixture's statistics file is
    // copied into the archive directory. The archive stays the current one.
    void AddArchive(const std::string& name, bool statistics) {
        if (!data->m_ruleGroupsCursor->HasCurrentObject()) {
            ASSERT_TRUE(data->NewTask());
        }
        ASSERT_TRUE(data->NewArchive());
        data->OpenArchive();
        tree.MakeDirectory("home/" + name);
        ArchiveRule* rule = Rule();
        ASSERT_NE(rule, nullptr);
        rule->SetName(name);
        rule->SetSourceDirectory(Source(name));
        rule->SetTargetDirectory(Archive(name));
        rule->SetStatus(ArchiveRuleStatus::Success);
        ASSERT_TRUE(data->SaveChanges()) << ::testing::PrintToString(view.boxes);
        if (statistics) {
            std::filesystem::copy_file(kReportFixtureDirectory + "Velsum.stat",
                                       Archive(name) + "Velsum.stat");
        }
        data->OpenArchive();
        ASSERT_NE(Rule(), nullptr) << ::testing::PrintToString(view.boxes);
    }

    std::string Source(const std::string& name) const { return tree.Path("home/" + name + "/"); }
    std::string Archive(const std::string& name) const { return tree.Path("backup/" + name + "/"); }
    ArchiveRule* Rule() const { return data->m_ruleCursor->GetCurrentObject<ArchiveRule>(); }
    ArchiveRuleProxy* Entry() const {
        return data->m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>();
    }

    // The task stays selected, no archive entry is (the archive stays open).
    void SelectTaskOnly() {
        data->m_ruleProxiesCursor->Navigate(data->m_ruleProxiesCursor->GetCount());
        ASSERT_FALSE(data->m_ruleProxiesCursor->HasCurrentObject());
    }
    // Neither task nor archive entry is selected (the archive stays open).
    void SelectProfileOnly() {
        data->m_ruleGroupsCursor->Navigate(data->m_ruleGroupsCursor->GetCount());
        ASSERT_FALSE(data->m_ruleGroupsCursor->HasCurrentObject());
        ASSERT_FALSE(data->m_ruleProxiesCursor->HasCurrentObject());
    }

    TempTree tree;
    ScopedEnvironment config{"XDG_CONFIG_HOME", tree.Path("config")};
    ScopedEnvironment home{"HOME", tree.Path("home")};
    ScopedEnvironment services{"FW_SERVICE_ROOT", tree.Path("services")};
    RecordingView view;
    std::unique_ptr<VelsumData> data;
};

// The summary of the fixture's statistics at kReportNow in the C locale and UTC; the status line
// only with a status.
inline std::string FixtureSummary(const std::string& status) {
    std::string text =
        "Summary date/time:            05/15/26 12:00:00\n"
        "\n"
        "First execution date/time:    04/01/26 12:00:00\n"
        "Last execution date/time:     05/15/26 06:00:00\n";
    if (!status.empty()) {
        text += "Last execution status:        " + status + "\n";
    }
    text +=
        "\n"
        "Source Files Total:             10.00 MB in 120 files\n"
        "Source File Size Average:       85.33 KB\n"
        "\n"
        "Archive Files Total:             5.00 MB in 150 files\n"
        "Archive File Size Average:      34.13 KB\n"
        "\n"
        "Archive Repository Growth:\n"
        "    last day                    +1.00 MB\n"
        "    last week                   +2.00 MB\n"
        "    last month                  +3.00 MB\n";
    return text;
}

// ---- Disks that answer from recorded blocks ----

// The model text as an IDENTIFY block stores it: two characters a word, the first in the high byte.
inline FWSmartBuffer RecordedIdentity(const std::string& model) {
    FWSmartBuffer identity{};
    std::string padded = model;
    padded.resize(40, ' ');
    for (size_t at = 0; at < padded.size(); at += 2) {
        identity[54 + at] = static_cast<uint8_t>(padded[at + 1]);
        identity[54 + at + 1] = static_cast<uint8_t>(padded[at]);
    }
    return identity;
}

// Two attributes: Reallocated Sector Count (prefailure, 100/100, threshold 36, raw 0) and
// Power On Time (online, raw 1234 hours).
inline FWSmartBuffer RecordedValues() {
    FWSmartBuffer values{};
    const uint8_t entries[2][12] = {
        {5, 0x33, 0x00, 100, 100, 0, 0, 0, 0, 0, 0, 0},
        {9, 0x32, 0x00, 99, 99, 0xD2, 0x04, 0, 0, 0, 0, 0},
    };
    for (size_t entry = 0; entry < 2; ++entry) {
        for (size_t byte = 0; byte < 12; ++byte) {
            values[2 + 12 * entry + byte] = entries[entry][byte];
        }
    }
    return values;
}

inline FWSmartBuffer RecordedThresholds() {
    FWSmartBuffer thresholds{};
    thresholds[2] = 5;
    thresholds[3] = 36;
    thresholds[14] = 9;
    return thresholds;
}

// The report FWSmartInfo gives for a RecordedDisk of the model.
inline std::string RecordedReport(const std::string& model) {
    return "Drive Model:         " + model +
           "\n"
           "Firmware Version:    \n"
           "Serial Number:       \n"
           "Acoustic Management: Disabled\n"
           "S.M.A.R.T.:          Enabled\n"
           "Drive Status:        OK\n"
           "Smart Attributes:\n"
           "ID  Fl Name                               Value Worst Thres Count\n"
           "  5 PO Reallocated Sector Count             100   100    36     0\n"
           "  9  O Power On Time (Hours)                                 1234\n"
           "    P  = Prefail (Value below threshold predicts imminent data loss)\n"
           "     O = Online (Always updated while drive is running)\n";
}

// A healthy ATA disk of the model; failAfter > 0 makes the request of that number raise, as a
// device that goes away in the middle does.
class RecordedDisk : public FWSmartDevice {
public:
    RecordedDisk(std::string model, int failAfter, int* openDevices)
        : model_(std::move(model)), failAfter_(failAfter), openDevices_(openDevices) {
        ++*openDevices_;
    }
    ~RecordedDisk() override { --*openDevices_; }

    bool ReadData(const FWSmartRegisters& registers, FWSmartBuffer& buffer) override {
        Count();
        if (registers.command == 0xEC) {
            buffer = RecordedIdentity(model_);
        } else if (registers.command == 0xB0 && registers.features == 0xD0) {
            buffer = RecordedValues();
        } else if (registers.command == 0xB0 && registers.features == 0xD1) {
            buffer = RecordedThresholds();
        } else {
            return false;
        }
        return true;
    }
    bool SendCommand(FWSmartRegisters& registers) override {
        Count();
        registers.cylinderLow = 0x4F;
        registers.cylinderHigh = 0xC2;
        return true;
    }

private:
    void Count() {
        if (++requests_ == failAfter_) {
            FWSmartRaiseUnreadable(__FILE__, __LINE__, "/dev/sdz",
                                   "the disk did not answer (Input/output error)");
        }
    }

    std::string model_;
    int failAfter_;
    int* openDevices_;
    int requests_ = 0;
};

// Disks by path prefix: a path finds the first entry whose prefix begins it. A disk without a
// model cannot be opened (as a disk without rights, a virtual or an NVMe disk).
struct RecordedDrive {
    std::string prefix;
    std::string device;  // what FWFileGetPhysicalDrive gives; empty for none
    std::string model;   // empty: Open raises "Operation not permitted"
    int failAfter = 0;
};

class RecordedDrives {
public:
    explicit RecordedDrives(std::vector<RecordedDrive> drives) : drives_(std::move(drives)) {}

    VelsumDriveAccess Access() {
        VelsumDriveAccess access;
        access.physicalDrive = [this](const std::string& path) {
            const RecordedDrive* drive = Find(path);
            return drive != nullptr ? drive->device : std::string();
        };
        access.open = [this](FWSmartInfo& info, const std::string& path) {
            const RecordedDrive* drive = Find(path);
            if (drive == nullptr || drive->device.empty()) {
                FWSmartRaiseUnreadable(__FILE__, __LINE__, path, "it lies on no local disk");
            }
            if (drive->model.empty()) {
                FWSmartRaiseUnreadable(__FILE__, __LINE__, drive->device,
                                       "the disk cannot be opened (Operation not permitted)");
            }
            info.Open(std::make_unique<RecordedDisk>(drive->model, drive->failAfter, &openDevices));
        };
        return access;
    }

    int openDevices = 0;

private:
    const RecordedDrive* Find(const std::string& path) const {
        for (const RecordedDrive& drive : drives_) {
            if (path.compare(0, drive.prefix.size(), drive.prefix) == 0) {
                return &drive;
            }
        }
        return nullptr;
    }

    std::vector<RecordedDrive> drives_;
};

// The text of the exception that action raises; empty when it raises none.
template <class Action>
std::string FailureText(Action action) {
    try {
        action();
    } catch (const FWException& error) {
        return error.GetText();
    }
    return std::string();
}

inline const std::string kSmartAdvice =
    "\nVelsum reads a disk's SMART data only from ATA drives reachable through the\n"
    "kernel's SCSI pass-through; NVMe drives, virtual disks and network file\n"
    "systems have none.\n";

// The note of a disk (or a path on none) whose SMART data cannot be read, and why.
inline std::string UnreadableNote(const std::string& disk, const std::string& why) {
    return "No SMART data can be read for " + disk + ": " + why + kSmartAdvice;
}

// What the system gives for the disk under the path: its report where it answers, else the failure
// with the advice (no rights, a virtual or an NVMe disk).
inline std::string SystemSmartNote(const std::string& path) {
    std::string report;
    const std::string failure = FailureText([&] {
        FWSmartInfo info;
        info.Open(path);
        info.Update();
        report = info.GetReport();
    });
    return failure.empty() ? report : failure + kSmartAdvice;
}
