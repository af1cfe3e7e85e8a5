// Times the dates the Restore wizard offers (ArchiveRestoreDates) over an archive held in memory:
// every file with one version a run, the runs an hour apart, each content made at the run before
// and ending where the next was made, as the backup leaves them.
//   velsum_bench_dates [<files> <versions>]...      default: the three shapes below
// Prints per shape the versions, the dates offered and the best of three times in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"
#include "ArchiveRestoreChoice.h"
#include "ArchiveRule.h"

namespace {

constexpr int64_t kFirstRun = 1700000000;  // on the two-second grid of version names
constexpr int64_t kHour = 3600;
constexpr int kRepeats = 3;

// Many files of few versions, many of many, and a year of hourly runs with the thinning off.
const std::pair<int, int> kShapes[] = {{100000, 2}, {1000, 1000}, {10, 8760}};

void Fill(ArchiveRule& rule, int files, int versions) {
    ArchiveRule::FileList& list = rule.GetTargetFiles();
    for (int file = 0; file < files; ++file) {
        auto archived = std::make_unique<ArchiveFile>();
        archived->SetPath("dir" + std::to_string(file / 1000) + "/file" + std::to_string(file) + ".txt");
        for (int run = 0; run < versions; ++run) {
            auto version = std::make_unique<ArchiveFileVersion>();
            version->SetTimeStamp(kFirstRun + (run - 1) * kHour);
            version->SetValidThru(kFirstRun + run * kHour);
            version->SetSize(1);
            version->SetZipped(false);
            archived->AddVersion(std::move(version));
        }
        list.push_back(std::move(archived));
    }
    rule.SetTimeStamp(kFirstRun + (versions - 1) * kHour);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<int, int>> shapes(std::begin(kShapes), std::end(kShapes));
    if (argc > 1) {
        shapes.clear();
        for (int at = 1; at + 1 < argc; at += 2) {
            shapes.emplace_back(std::atoi(argv[at]), std::atoi(argv[at + 1]));
        }
    }
    std::printf("%10s %10s %12s %10s %12s\n", "files", "versions", "all", "dates", "best_ms");
    for (const auto& [files, versions] : shapes) {
        ArchiveRule rule;
        Fill(rule, files, versions);
        double best = 0;
        size_t dates = 0;
        for (int repeat = 0; repeat < kRepeats; ++repeat) {
            const auto start = std::chrono::steady_clock::now();
            dates = ArchiveRestoreDates(rule).size();
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            best = repeat == 0 ? took.count() : std::min(best, took.count());
        }
        std::printf("%10d %10d %12lld %10zu %12.1f\n", files, versions,
                    static_cast<long long>(files) * versions, dates, best);
    }
    return 0;
}
