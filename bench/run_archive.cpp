// velsum_bench_run: one complete run of an archive, then its status, the run counters, the
// elapsed time and the peak resident memory. With --io-limit the archive runs as the one entry
// of a scheduled task with that I/O limit in bytes per second.
//   velsum_bench_run [--log <file>] [--io-limit <bytes/s>] <archive directory>
//   velsum_bench_run [--log <file>] [--io-limit <bytes/s>] --create <source> <archive> [--zip]
//   velsum_bench_run --profile <source> <archive> [--zip]
// --profile runs nothing: it writes the archive's Velsum.rule and, in the data folder
// ($XDG_CONFIG_HOME/Velsum), a profile with one task that runs the archive every hour (at once
// when it never ran), for the service program and the GUI program to run.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "ArchiveEnums.h"
#include "ArchiveGlobals.h"
#include "ArchiveProfile.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "FWBaseType.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWIniParser.h"
#include "FWLogStream.h"
#include "FWStatistics.h"
#include "FWTime.h"
#include "bench_util.h"

namespace {

std::string StatusText(const FWVariable<ArchiveRuleStatus>& status) {
    for (ArchiveRuleStatus value :
         {ArchiveRuleStatus::Success, ArchiveRuleStatus::Failure, ArchiveRuleStatus::UserInterrupt,
          ArchiveRuleStatus::Disabled, ArchiveRuleStatus::Unknown}) {
        if (status == FWVariable<ArchiveRuleStatus>(value)) {
            return FWEnumToString(value);
        }
    }
    return "?";
}

// The newest row time of the archive's statistics; 0 without a readable file.
FWTime LastStatisticsTime(const std::string& path) {
    FWStatistics table;
    try {
        table.Load(path);
    } catch (const FWException&) {
        return 0;
    }
    return table.GetLastTime();
}

// The run's counters as its statistics rows hold them: amounts summed over the rows after since,
// levels as the newest row has them. The counters themselves are handed to the rows as they go.
void PrintRunCounters(const std::string& path, FWTime since) {
    FWStatistics table;
    try {
        table.Load(path);
    } catch (const FWException& error) {
        std::printf("counters unavailable: %s\n", error.GetText().c_str());
        return;
    }
    const FWTime last = table.GetLastTime();
    for (int column = 0; column < table.GetColumnCount(); ++column) {
        const std::string& name = table.GetColumnName(column);
        int64_t value = 0;
        if (std::find(ArchiveStatisticsLevelKeys.begin(), ArchiveStatisticsLevelKeys.end(), name) !=
            ArchiveStatisticsLevelKeys.end()) {
            value = table.At(table.GetRow(last), column);
        } else {
            for (auto row = table.FindRow(since + 1); row != table.GetRows().end(); ++row) {
                value += table.At(row->second, column);
            }
        }
        std::printf("counter %s %lld\n", name.c_str(), static_cast<long long>(value));
    }
}

void SaveRule(const std::string& source, const std::string& archive, bool zip) {
    std::filesystem::create_directories(archive);
    ArchiveRule rule;
    rule.SetName("Bench");
    rule.SetSourceDirectory(WithSlash(source));
    rule.SetTargetDirectory(WithSlash(archive));
    rule.SetZipped(zip);
    rule.SaveRuleFile(false);
}

// The profile as the GUI program saves it: one interval task with the archive as its entry.
void SaveProfile(const std::string& archive) {
    ArchiveProfile profile;
    auto task = std::make_unique<ArchiveRuleGroup>();
    task->SetName("Bench");
    task->SetScanMode(ArchiveScanMode::Interval);
    task->SetScanInterval(3600);
    auto entry = std::make_unique<ArchiveRuleProxy>();
    entry->SetName("Bench");
    entry->SetTargetDirectory(WithSlash(archive));
    task->GetRuleProxies().push_back(std::move(entry));
    profile.GetRuleGroups().push_back(std::move(task));
    std::filesystem::create_directories(ArchiveProfile::GetDataDirectory());
    FWFileWriteAtomically(ArchiveProfile::GetProfilePath(), FWIniParser("2.1").WriteObject(&profile));
}

int Usage() {
    std::fprintf(stderr,
                 "usage: velsum_bench_run [--log <file>] [--io-limit <bytes/s>] <archive directory>\n"
                 "       velsum_bench_run [--log <file>] [--io-limit <bytes/s>] --create <source> <archive> "
                 "[--zip]\n"
                 "       velsum_bench_run --profile <source> <archive> [--zip]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string logPath;
    std::string source;
    std::string archive;
    bool create = false;
    bool profileOnly = false;
    bool zip = false;
    long long ioLimit = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--log" && i + 1 < argc) {
            logPath = argv[++i];
        } else if (arg == "--create" && i + 2 < argc) {
            create = true;
            source = argv[++i];
            archive = argv[++i];
        } else if (arg == "--profile" && i + 2 < argc) {
            create = true;
            profileOnly = true;
            source = argv[++i];
            archive = argv[++i];
        } else if (arg == "--io-limit" && i + 1 < argc) {
            ioLimit = std::atoll(argv[++i]);
        } else if (arg == "--zip") {
            zip = true;
        } else if (archive.empty() && !create) {
            archive = arg;
        } else {
            return Usage();
        }
    }
    if (archive.empty() || (zip && !create)) {
        return Usage();
    }

    try {
        ArchiveRegisterClasses();
        if (!logPath.empty()) {
            FWGlobalLog.Open(logPath, false);
        }
        if (create) {
            SaveRule(source, archive, zip);
        }
        if (profileOnly) {
            SaveProfile(archive);
            return 0;
        }
        const std::string statisticsPath = WithSlash(archive) + "Velsum.stat";
        const FWTime since = LastStatisticsTime(statisticsPath);
        const long baselineKb = PeakRssKb();

        ArchiveRunCounters.Clear();
        const long long startCpuMs = CpuMs();
        const long long startThreadCpuMs = CpuMs(RUSAGE_THREAD);
        const auto start = std::chrono::steady_clock::now();
        bool success = false;
        FWVariable<ArchiveRuleStatus> status;
        if (ioLimit < 0) {
            ArchiveRule rule;
            rule.SetTargetDirectory(WithSlash(archive));
            success = rule.Execute();
            status = rule.GetStatus();
        } else {
            // A never-run entry of an Interval task is due at once.
            ArchiveProfile profile;
            ArchiveCurrentProfile = &profile;
            ArchiveRuleGroup task;
            task.SetIOLimit(static_cast<int>(std::min<long long>(ioLimit, 2147483647)));
            task.GetRuleProxies().push_back(std::make_unique<ArchiveRuleProxy>());
            task.GetRuleProxies().back()->SetTargetDirectory(WithSlash(archive));
            task.RunScheduled(nullptr);
            status = task.GetRuleProxies().back()->GetStatus();
            success = status == FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Success);
            ArchiveCurrentProfile = nullptr;
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

        std::printf("status %s\n", status.IsNull() ? "null" : StatusText(status).c_str());
        std::printf("elapsed_ms %lld\n", static_cast<long long>(elapsed.count()));
        std::printf("cpu_ms %lld\n", CpuMs() - startCpuMs);
        std::printf("thread_cpu_ms %lld\n", CpuMs(RUSAGE_THREAD) - startThreadCpuMs);
        PrintRunCounters(statisticsPath, since);
        std::printf("baseline_rss_kb %ld\n", baselineKb);
        std::printf("peak_rss_kb %ld\n", PeakRssKb());
        FWGlobalLog.Close();
        return success ? 0 : 1;
    } catch (const FWException& error) {
        std::fprintf(stderr, "velsum_bench_run: %s\n", error.GetText().c_str());
        return 3;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velsum_bench_run: %s\n", error.what());
        return 3;
    }
}
