// Statistics files come from the backup disk: every input is loaded as one, merged twice into
// tables with and without a time frame, read over the intervals between its rows in every mode
// and written out again. Framework exceptions are the reader's way to refuse an input; anything
// the sanitizers report is a fault.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "FWException.h"
#include "FWStatistics.h"
#include "fuzz_input.h"

namespace {

// Enough rows to cross every branch of the readers without making each input slow.
constexpr size_t MaxReadRows = 64;
constexpr uint32_t TimeFrames[] = {0, 3600, 365 * 86400};
constexpr FWStatisticsMode Modes[] = {FWStatisticsMode::Level, FWStatisticsMode::Amount,
                                      FWStatisticsMode::Average};

FWTime Middle(FWTime a, FWTime b) {
    return static_cast<FWTime>((static_cast<__int128>(a) + b) / 2);
}

// Every column over the intervals between neighbouring rows, their middles and beyond the ends.
void ReadAll(const FWStatistics& table) {
    std::vector<FWTime> times;
    for (const auto& row : table.GetRows()) {
        if (times.size() == MaxReadRows) {
            break;
        }
        times.push_back(row.first);
    }
    std::vector<int64_t> values;
    FWTime previous = table.GetFirstTime();
    for (FWTime time : times) {
        table.GetValues(values, previous, time);
        table.GetValues(values, Middle(previous, time), time);
        table.GetValues(values, previous, Middle(previous, time));
        table.GetValues(values, time, previous);
        previous = time;
    }
    table.GetValues(values, table.GetFirstTime(), table.GetLastTime());
    table.GetValues(values, table.GetLastTime(),
                    Middle(table.GetLastTime(), std::numeric_limits<FWTime>::max()));
    table.GetValues(values, Middle(std::numeric_limits<FWTime>::min(), table.GetFirstTime()),
                    table.GetFirstTime());
}

FuzzInputFile& Input() {
    static FuzzInputFile input;
    return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FWStatistics loaded;
    try {
        loaded.Load(Input().Write(data, size));
    } catch (const FWException&) {
        return 0;
    }
    std::vector<std::string> names;
    for (int column = 0; column < loaded.GetColumnCount(); ++column) {
        names.push_back(loaded.GetColumnName(column));
    }
    for (FWStatisticsMode mode : Modes) {
        loaded.SetColumnMode(names, mode);
        ReadAll(loaded);
        for (uint32_t timeFrame : TimeFrames) {
            FWStatistics table;
            table.SetTimeFrame(timeFrame);
            table.Merge(loaded);
            table.Merge(loaded);
            ReadAll(table);
            std::string text;
            table.Export(text, timeFrame);
        }
    }
    return 0;
}
