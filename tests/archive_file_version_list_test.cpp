// A file's version list through random changes: its order, the version it gives at each moment
// and the one walk that tells which moments give each version.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ArchiveFileVersion.h"
#include "ArchiveFileVersionList.h"

namespace {

std::string Describe(const ArchiveFileVersionList& list) {
    std::string text;
    for (const ArchiveFileVersion* version : list) {
        text += " [" + std::to_string(version->GetTimeStamp().ValueOr(-1)) + "," +
                std::to_string(version->GetValidThru().ValueOr(-1)) +
                (version->GetFoundAfter() != 0 ? " after " + std::to_string(version->GetFoundAfter()) : "") +
                "]";
    }
    return text;
}

const ArchiveFileVersion* Pick(const ArchiveFileVersionList& list, size_t place) {
    auto at = list.begin();
    std::advance(at, static_cast<std::ptrdiff_t>(place));
    return *at;
}

// What the list must hold after every change; the first fault found, empty for none.
std::string Fault(const ArchiveFileVersionList& list, int64_t lastMoment) {
    const ArchiveFileVersion* before = nullptr;
    for (const ArchiveFileVersion* version : list) {
        if (before != nullptr && version->IsOlderThan(*before)) {
            return "out of order";
        }
        before = version;
    }
    // No version stands for a moment up to the last run of a version before it in the order (a
    // copy put back under an older TimeStamp was found only after that run), but where it was
    // made at that very run.
    for (int64_t moment = -1; moment <= lastMoment; ++moment) {
        const ArchiveFileVersion* given = list.At(moment);
        if (given == nullptr) {
            continue;
        }
        // Nor for one at or before the run before the one that first found it, where recorded.
        if (given->GetFoundAfter() != 0 && moment <= given->GetFoundAfter()) {
            return "moment " + std::to_string(moment) + " given to a version found after " +
                   std::to_string(given->GetFoundAfter());
        }
        const bool madeThen = !given->IsDatedAhead() && given->GetTimeStamp().ValueOr(0) == moment;
        for (const ArchiveFileVersion* earlier : list) {
            if (earlier == given) {
                break;
            }
            const int64_t end = earlier->GetValidThru().ValueOr(0);
            if (moment < end || (moment == end && !madeThen)) {
                return "moment " + std::to_string(moment) +
                       " given to a version found after one of its end " + std::to_string(end);
            }
        }
    }
    std::string fault;
    list.ForEachGiven([&](const ArchiveFileVersion& version, const ArchiveFileVersionList::Given& given) {
        const int64_t end = version.GetValidThru().ValueOr(0);
        const std::pair<int64_t, bool> moments[] = {
            {version.GetTimeStamp().ValueOr(0), given.made},
            {end, given.lastRun},
            {end - 1, given.secondBefore},
        };
        for (const auto& [moment, walked] : moments) {
            if ((list.At(moment) == &version) != walked && fault.empty()) {
                fault = "the walk and the version at moment " + std::to_string(moment) + " disagree";
            }
        }
    });
    return fault;
}

// Random lists of a few versions on a small clock, changed as the runs and the purges change
// them: versions inserted (ties of ValidThru, copies of a content made before, some dated ahead,
// some without a ValidThru), found again (Retime), and taken out (Erase). After every change the
// list stands in IsOlderThan order, no version stands for a moment before the last run of one
// before it, and the one walk gives each version at exactly the moments (made, last run, the
// second before) at which At gives it. Some versions record the run after which they were first
// found (some of those records impossible, at or after their ValidThru): no version stands for a
// moment up to a record it holds.
TEST(VersionList, KeepsItsOrderAndItsWalkAgreesWithTheVersionAtEachMoment) {
    constexpr int kLists = 4000;
    constexpr int kChanges = 12;
    constexpr int64_t kClock = 12;
    std::mt19937 random(20261216);
    const auto time = [&random]() { return static_cast<FWTime>(random() % kClock); };
    int failed = 0;
    std::string first;
    int inserts = 0;
    int retimes = 0;
    int erases = 0;
    for (int list = 0; list < kLists; ++list) {
        ArchiveFileVersionList versions;
        std::vector<FWTime> made;
        std::string story;
        for (int change = 0; change < kChanges; ++change) {
            const unsigned what = random() % 8;
            if (what <= 3 || versions.empty()) {
                auto version = std::make_unique<ArchiveFileVersion>();
                // Now and then a copy of a content made before, or one without a ValidThru.
                version->SetTimeStamp(what == 3 && !made.empty() ? made[random() % made.size()] : time());
                if (what != 2) {
                    version->SetValidThru(time());
                }
                if (random() % 2 == 0) {
                    version->SetFoundAfter(time());
                }
                made.push_back(version->GetTimeStamp().ValueOr(0));
                story += " insert";
                versions.Insert(std::move(version));
                ++inserts;
            } else if (what <= 5) {
                const ArchiveFileVersion* found = Pick(versions, random() % versions.size());
                story += " retime";
                versions.Retime(*found, time());
                ++retimes;
            } else {
                const ArchiveFileVersion* gone = Pick(versions, random() % versions.size());
                story += " erase";
                EXPECT_NE(versions.Erase(*gone), nullptr);
                ++erases;
            }
            const std::string fault = Fault(versions, kClock);
            if (!fault.empty() && failed++ == 0) {
                first =
                    "list " + std::to_string(list) + " (" + story + " ):" + Describe(versions) + ": " + fault;
            }
        }
    }
    EXPECT_EQ(failed, 0) << "first: " << first;
    // Every kind of change came often.
    EXPECT_GT(inserts, kLists * kChanges / 4);
    EXPECT_GT(retimes, kLists * kChanges / 8);
    EXPECT_GT(erases, kLists * kChanges / 8);
}

// A version as the archive scan reads it: TimeStamp, ValidThru and the recorded run after which it
// was first found (0: none).
std::unique_ptr<ArchiveFileVersion> Version(FWTime timeStamp, FWTime validThru, FWTime foundAfter) {
    auto version = std::make_unique<ArchiveFileVersion>();
    version->SetTimeStamp(timeStamp);
    version->SetValidThru(validThru);
    version->SetFoundAfter(foundAfter);
    return version;
}

// Histories whose runs were at 1, 3, 5, ... with contents made at even times (A at 0, B at 2 or 4,
// C at 10): the versions kept, and the content each run's date gives ("-": none). A copy put back
// under its old stamp gives no date at or before the run before the one that found it, whatever
// stood between (a version a limit dropped, runs that found no file); a record that cannot be
// (at or after the version's last run) is none, and the older rule holds.
TEST(VersionList, ARecordedPreviousRunBoundsTheDatesACopyGives) {
    struct Kept {
        const char* content;
        FWTime timeStamp;
        FWTime validThru;
        FWTime foundAfter;
    };
    struct RecordCase {
        const char* name;
        std::vector<Kept> kept;
        std::vector<FWTime> runs;
        const char* given;  // one character a run
    };
    const RecordCase cases[] = {
        {"keep 1 of A, B, C, D, A put back", {{"A", 0, 9, 7}}, {1, 3, 5, 7, 9}, "----A"},
        {"keep 3 of A, B, A back, B back, A back, C",
         {{"B", 2, 7, 5}, {"A", 0, 10, 7}, {"C", 10, 11, 9}},
         {1, 3, 5, 7, 9, 11},
         "---BAC"},
        {"A, deleted, B, A back, deleted, A back",
         {{"A", 0, 1, 0}, {"B", 4, 5, 3}, {"A", 0, 7, 5}, {"A", 0, 11, 9}},
         {1, 3, 5, 7, 9, 11},
         "A-BA-A"},
        {"A, deleted, A back", {{"A", 0, 1, 0}, {"A", 0, 5, 3}}, {1, 3, 5}, "A-A"},
        {"moved in under an old stamp after the first run", {{"M", 0, 3, 1}}, {1, 3}, "-M"},
        {"without a record: the older rule", {{"M", 0, 3, 0}}, {1, 3}, "MM"},
        {"a record at the last run that found it is none", {{"M", 0, 3, 3}}, {1, 3}, "MM"},
        {"a record after that run is none", {{"M", 0, 3, 5}}, {1, 3}, "MM"},
        {"made at the end of the one before, found after that run: the one before keeps it",
         {{"A", 0, 5, 0}, {"B", 5, 7, 5}},
         {5, 7},
         "AB"},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveFileVersionList versions;
        std::map<const ArchiveFileVersion*, char> contents;
        for (const Kept& kept : c.kept) {
            contents[&versions.Insert(Version(kept.timeStamp, kept.validThru, kept.foundAfter))] =
                kept.content[0];
        }
        std::string given;
        for (const FWTime run : c.runs) {
            const ArchiveFileVersion* version = versions.At(run);
            given += version != nullptr ? contents[version] : '-';
        }
        EXPECT_EQ(given, c.given) << Describe(versions);
        EXPECT_EQ(Fault(versions, 12), "") << Describe(versions);
    }
}

}  // namespace
