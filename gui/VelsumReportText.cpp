/*
 * Builds the report texts from the controller's selection without touching any window.
 * VelsumBuildReport is the entry point. With no current archive it gives nothing; in the SMART
 * mode it formats both directories through the drive access. Otherwise it loads the statistics of
 * the most specific selection into the caller's table. It then formats the summary from the newest
 * row and from the rows a day, a week and a month back, adding any load error after it.
 */
#include "VelsumReportText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "ArchiveGlobals.h"
#include "ArchiveProfile.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWSmartInfo.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"
#include "VelsumData.h"

namespace {

constexpr double kKilobyte = 1024.0;

struct SizeUnit {
    double size;
    const char* name;
};

// Ordered largest first: VelsumFormatSize takes the first unit the magnitude reaches.
constexpr SizeUnit kSizeUnits[] = {
    {1099511627776.0, " TB"},
    {1073741824.0, " GB"},
    {1048576.0, " MB"},
    {kKilobyte, " KB"},
};

// Day and week are fixed spans of seconds; the month goes through FWTimeAddMonths, as months
// differ in length.
constexpr int64_t kDaySeconds = 86400;
constexpr int64_t kWeekSeconds = 604800;

// Why a disk may give none, in the words of the README, in lines that fit the page's width.
constexpr char kSmartAdvice[] =
    "\nVelsum reads a disk's SMART data only from ATA drives reachable through the\n"
    "kernel's SCSI pass-through; NVMe drives, virtual disks and network file\n"
    "systems have none.\n";
constexpr char kSameDevice[] = "Same device as source (see above)\n";
constexpr char kNoData[] = "No data collected yet";

// The values of one row, by column.
struct SummaryColumns {
    int sourceCount;
    int sourceSize;
    int archiveCount;
    int archiveSize;
};

// Cells are 64-bit: a kilobyte sum of an archive of 4 TiB or more does not fit 32 bits.
double Cell(const FWStatistics& table, FWStatistics::RowPosition row, int column) {
    return static_cast<double>(table.At(row->second, column));
}

// The first row not before the time; the newest row when every row is older.
FWStatistics::RowPosition RowFrom(const FWStatistics& table, FWTime time) {
    const FWStatistics::RowPosition found = table.FindRow(time);
    // The fallback takes the row before end, so the table must have at least one row;
    // VelsumFormatSummary checks this before any call.
    return found != table.GetRows().end() ? found : std::prev(table.GetRows().end());
}

// The cursor's current object, null when it has none.
template <class T>
T* CurrentOf(const FWObjectCursor& cursor) {
    return cursor.HasCurrentObject() ? cursor.GetCurrentObject<T>() : nullptr;
}

}  // namespace

VelsumDriveAccess VelsumSystemDriveAccess() {
    VelsumDriveAccess drives;
    drives.physicalDrive = [](const std::string& path) { return FWFileGetPhysicalDrive(path); };
    drives.open = [](FWSmartInfo& info, const std::string& path) { info.Open(path); };
    return drives;
}

std::string VelsumFormatSize(double bytes, const char* format) {
    const double magnitude = std::fabs(bytes);
    // For -2097152 with "%+7.2f", the magnitude skips TB and GB and reaches MB, giving "  -2.00
    // MB"; a magnitude under 1024 ends at " B".
    for (const SizeUnit& unit : kSizeUnits) {
        if (magnitude >= unit.size) {
            return FWFormat(format, bytes / unit.size) + unit.name;
        }
    }
    return FWFormat(format, bytes) + " B";
}

std::string VelsumFormatSummary(FWStatistics& table, FWTime now, const std::optional<std::string>& status,
                                const FWStringConverter& converter) {
    // The column indices are looked up before the empty check, so they are taken even for a table
    // that then gives kNoData.
    const SummaryColumns columns = {
        table.GetColumn(ArchiveKeySourceCount),
        table.GetColumn(ArchiveKeySourceSize),
        table.GetColumn(ArchiveKeyArchiveCount),
        table.GetColumn(ArchiveKeyArchiveSize),
    };
    if (table.GetRowCount() == 0) {
        return kNoData;
    }
    const FWStatistics::RowPosition last = std::prev(table.GetRows().end());
    // With a newest row of 3072 KB archived and 1024 KB in the first row of the last day, the
    // day's growth is 2048 KB, shown as "  +2.00 MB". A table whose rows are all older than a day
    // uses the newest row, giving zero.
    const FWStatistics::RowPosition day = RowFrom(table, FWTimeAddSeconds(now, -kDaySeconds, true));
    const FWStatistics::RowPosition week = RowFrom(table, FWTimeAddSeconds(now, -kWeekSeconds, true));
    const FWStatistics::RowPosition month = RowFrom(table, FWTimeAddMonths(now, -1, true));

    const double sourceCount = Cell(table, last, columns.sourceCount);
    const double archiveCount = Cell(table, last, columns.archiveCount);
    // The sums are kilobytes; the product is taken in double, so large archives give no integer
    // overflow.
    const double sourceBytes = Cell(table, last, columns.sourceSize) * kKilobyte;
    const double archiveBytes = Cell(table, last, columns.archiveSize) * kKilobyte;
    const auto growth = [&](FWStatistics::RowPosition since) {
        return VelsumFormatSize(archiveBytes - Cell(table, since, columns.archiveSize) * kKilobyte, "%+7.2f");
    };
    const auto date = [&](FWTime time) { return converter.FormatDateTime(time, "%c", false); };

    std::string text;
    text += "Summary date/time:            " + date(now) + "\n\n";
    text += "First execution date/time:    " + date(table.GetFirstTime()) + "\n";
    text += "Last execution date/time:     " + date(table.GetLastTime()) + "\n";
    if (status) {
        text += "Last execution status:        " + *status + "\n";
    }
    text += "\n";
    text += "Source Files Total:           " + VelsumFormatSize(sourceBytes, "%7.2f") + " in " +
            converter.FromDouble(sourceCount) + " files\n";
    // A count of zero divides by one, so an empty source shows "   0.00 B" instead of a division
    // by zero.
    text += "Source File Size Average:     " +
            VelsumFormatSize(sourceBytes / std::max(sourceCount, 1.0), "%7.2f") + "\n";
    text += "\n";
    text += "Archive Files Total:          " + VelsumFormatSize(archiveBytes, "%7.2f") + " in " +
            converter.FromDouble(archiveCount) + " files\n";
    text += "Archive File Size Average:    " +
            VelsumFormatSize(archiveBytes / std::max(archiveCount, 1.0), "%7.2f") + "\n";
    text += "\n";
    text += "Archive Repository Growth:\n";
    text += "    last day                  " + growth(day) + "\n";
    text += "    last week                 " + growth(week) + "\n";
    text += "    last month                " + growth(month) + "\n";
    return text;
}

std::string VelsumFormatSmartNote(const std::string& path, const VelsumDriveAccess& drives) {
    // Any FWException from open, Update or GetReport lands in the catch, whose text then carries
    // the advice on which drives have SMART data.
    try {
        FWSmartInfo info;
        drives.open(info, path);
        info.Update();
        std::string report = info.GetReport();
        info.Close();
        return report;
    } catch (const FWException& error) {
        return error.GetText() + kSmartAdvice;
    }
}

std::string VelsumFormatDirectories(const std::string& sourceDirectory, const std::string& archiveDirectory,
                                    const VelsumDriveAccess& drives) {
    // Each path's device is looked up once. Two empty results, where neither path has a device,
    // count as the same device, so the archive's note is not read.
    const bool sameDevice = drives.physicalDrive(sourceDirectory) == drives.physicalDrive(archiveDirectory);
    return "Source Directory: " + sourceDirectory + "\n\n" + VelsumFormatSmartNote(sourceDirectory, drives) +
           "\n\n" + "Archive Directory: " + archiveDirectory + "\n\n" +
           (sameDevice ? std::string(kSameDevice) : VelsumFormatSmartNote(archiveDirectory, drives));
}

std::string VelsumLoadSummaryStatistics(VelsumData& data, FWStatistics& table) {
    // The selection's table is copied into table and then cleared; the error is read after
    // loading, so it tells this load's failures.
    const auto take = [&table](auto& owner) {
        owner.LoadStatistics();
        table = owner.GetStatistics();
        owner.GetStatistics().Clear();
        return owner.GetStatisticsError();
    };
    // Archive entry first, then task, then profile: the first cursor with a current object
    // decides.
    if (auto* proxy = CurrentOf<ArchiveRuleProxy>(*data.m_ruleProxiesCursor)) {
        return take(*proxy);
    }
    if (auto* group = CurrentOf<ArchiveRuleGroup>(*data.m_ruleGroupsCursor)) {
        return take(*group);
    }
    if (auto* profile = CurrentOf<ArchiveProfile>(*data.m_profileCursor)) {
        // The controller keeps ArchiveCurrentProfile on the cursor's profile.
        return take(ArchiveCurrentProfile != nullptr ? *ArchiveCurrentProfile : *profile);
    }
    // With nothing selected, table keeps its old rows and no error is given.
    return std::string();
}

std::optional<std::string> VelsumSummaryStatus(VelsumData& data) {
    auto* rule = CurrentOf<ArchiveRule>(*data.m_ruleCursor);
    // A current rule alone is not enough: without a selected archive entry (a task or the
    // profile), there is no status line.
    if (rule == nullptr || !data.m_ruleProxiesCursor->HasCurrentObject()) {
        return std::nullopt;
    }
    return rule->GetStatus().ToString(FWStringConverter::Local());
}

std::optional<std::string> VelsumBuildReport(VelsumData& data, int mode, FWStatistics& statistics, FWTime now,
                                             const VelsumDriveAccess& drives) {
    auto* rule = CurrentOf<ArchiveRule>(*data.m_ruleCursor);
    if (rule == nullptr) {
        return std::nullopt;
    }
    if (mode == VelsumReportSmart) {
        return VelsumFormatDirectories(rule->GetSourceDirectory(), rule->GetTargetDirectory(), drives);
    }
    const std::string error = VelsumLoadSummaryStatistics(data, statistics);
    // An error with no rows gives the error alone, not "No data collected yet"; an error with some
    // rows still shows the summary, with the error after it.
    if (!error.empty() && statistics.GetRowCount() == 0) {
        return error;
    }
    const std::string summary =
        VelsumFormatSummary(statistics, now, VelsumSummaryStatus(data), FWStringConverter::Local());
    return error.empty() ? summary : summary + "\n" + error + "\n";
}
