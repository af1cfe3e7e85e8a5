// The texts of the report view, built without a window: the statistics summary of an archive, a
// task or the profile, and the SMART report of the disks under an archive's directories.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "FWStatistics.h"
#include "FWTime.h"

class FWSmartInfo;
class FWStringConverter;
class VelsumData;

// The report modes of the view.
constexpr int VelsumReportSummary = 0;
constexpr int VelsumReportSmart = 1;

// How the SMART report reaches the disks. The system's by default; tests give recorded drives.
struct VelsumDriveAccess {
    // The device of the disk that holds the path ("/dev/sda"); empty when there is none.
    std::function<std::string(const std::string& path)> physicalDrive;
    // Opens info on the disk that holds the path; raises FWException when it cannot.
    std::function<void(FWSmartInfo& info, const std::string& path)> open;
};

// FWFileGetPhysicalDrive and FWSmartInfo::Open(path).
VelsumDriveAccess VelsumSystemDriveAccess();

// The value printf-style with the format, in the largest binary unit (B, KB, MB, GB, TB) that
// its magnitude reaches: "%7.2f" and 1536 give "   1.50 KB".
std::string VelsumFormatSize(double bytes, const char* format);

// The summary of the table at the time now; columns the table lacks are added to it. status is the
// archive's status value name, given only for an archive (a task or the profile has none).
std::string VelsumFormatSummary(FWStatistics& table, FWTime now, const std::optional<std::string>& status,
                                const FWStringConverter& converter);

// The SMART report of the disk that holds the path, or why none can be read ("No SMART data can be
// read for <disk>: <why>") and from which drives Velsum reads it.
std::string VelsumFormatSmartNote(const std::string& path, const VelsumDriveAccess& drives);
// Both directories with the SMART report of their disks; the archive's disk only when it is not
// the source's.
std::string VelsumFormatDirectories(const std::string& sourceDirectory, const std::string& archiveDirectory,
                                    const VelsumDriveAccess& drives);

// Loads the statistics of the controller's most specific selection (archive entry, else task,
// else profile) into table and clears the selection's own table; table stays as it was when
// nothing is selected. Gives why statistics files could not be read, empty when all could.
std::string VelsumLoadSummaryStatistics(VelsumData& data, FWStatistics& table);
// The current archive's status value name while an archive entry is selected; else nothing.
std::optional<std::string> VelsumSummaryStatus(VelsumData& data);

// The text of a refresh in the mode, or nothing when the controller has no current archive.
// statistics is the view's table: a summary refresh loads it first.
std::optional<std::string> VelsumBuildReport(VelsumData& data, int mode, FWStatistics& statistics, FWTime now,
                                             const VelsumDriveAccess& drives);
