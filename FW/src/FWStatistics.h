// A small time series: named 64-bit integer columns, one row per point in time, and a
// ";"-separated text format of its own (the archive's statistics file).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FWTime.h"

// How a column's values read over time. Any other value reads as Average.
enum class FWStatisticsMode : int {
    Level = 0,    // the level reached at the row's time
    Amount = 1,   // what accrued since the previous row
    Average = 2,  // a level to be averaged over time
};

class FWStatistics {
public:
    // Row time to row slot, oldest first.
    using Rows = std::map<FWTime, int>;
    using RowPosition = Rows::const_iterator;

    FWStatistics() = default;
    FWStatistics(const FWStatistics&) = default;
    FWStatistics& operator=(const FWStatistics&) = default;
    FWStatistics(FWStatistics&&) = default;
    FWStatistics& operator=(FWStatistics&&) = default;
    ~FWStatistics() = default;

    // Empty: dates are decimal seconds since 1970. "s": day numbers from 30 December 1899.
    // Anything else: a date order (read) or an strftime format (write), in UTC.
    void SetReadFormat(const std::string& format) { readFormat_ = format; }
    void SetWriteFormat(const std::string& format) { writeFormat_ = format; }
    const std::string& GetReadFormat() const { return readFormat_; }
    const std::string& GetWriteFormat() const { return writeFormat_; }

    // 0 keeps every row. Rows are dropped only by later AddRow calls.
    void SetTimeFrame(uint32_t seconds) { timeFrame_ = seconds; }
    uint32_t GetTimeFrame() const { return timeFrame_; }

    // Removes columns, rows and free slots; the formats and the time frame stay.
    void Clear();

    // Time of the oldest or newest row; 0 without rows.
    FWTime GetFirstTime() const;
    FWTime GetLastTime() const;

    // The column's number; a missing column is added as Level.
    int GetColumn(const std::string& name);
    // The column's number; a missing column is added with the mode. An existing column of
    // another mode raises FWEInternal.
    int GetColumn(const std::string& name, FWStatisticsMode mode);
    // Gives each named column the mode, adding the missing ones.
    void SetColumnMode(const std::vector<std::string>& names, FWStatisticsMode mode);
    // Appends a column of zeros; the name then names the new column.
    int AddColumn(const std::string& name, FWStatisticsMode mode);
    int GetColumnCount() const { return static_cast<int>(columnNames_.size()); }
    // Raise FWEInternal for a number outside the columns.
    const std::string& GetColumnName(int column) const;
    FWStatisticsMode GetColumnMode(int column) const;

    // The slot of the row at exactly that time, added by AddRow when missing.
    int GetRow(FWTime time);
    // A row of zeros at the time (an existing row there is zeroed); first drops the rows that
    // the time frame leaves behind and reuses their slots. Returns the row's slot.
    int AddRow(FWTime time);
    int GetRowCount() const { return static_cast<int>(rows_.size()); }
    const Rows& GetRows() const { return rows_; }
    // The first row whose time is not before the time.
    RowPosition FindRow(FWTime time) const { return rows_.lower_bound(time); }
    // A cell by row slot and column number; FWEInternal outside the table.
    int64_t& At(int slot, int column);
    int64_t At(int slot, int column) const;

    // The column's value over the interval (from, to] by its mode; position is FindRow(to).
    int64_t GetValue(RowPosition position, FWTime from, FWTime to, int column) const;
    // Every column's value over (from, to]; returns the number of columns.
    int GetValues(std::vector<int64_t>& values, FWTime from, FWTime to) const;

    // Adds the other table's columns and rows: levels are interpolated and amounts split in
    // proportion to time where the rows of the two tables interleave.
    void Merge(const FWStatistics& other);

    // The text of the rows of the last span seconds (all rows when span is 0).
    void Export(std::string& text, int64_t span) const;
    // Writes the rows within the time frame; raises the failure of the write.
    void Save(const std::string& path) const;
    // Replaces columns (all Level) and rows by those of the file. A failed read raises and leaves
    // the table unchanged; so does, with FWESizeExceeded, a file of FWStatisticsMaxFileSize
    // bytes or more, of more than FWStatisticsMaxColumns columns, or of more than
    // FWStatisticsMaxCells cells (rows times columns).
    void Load(const std::string& path);
    // The same for the file named by path's name part in the open directory, for a folder that
    // another user may own: a link there is refused (FWFileLinkRefused, raised), never followed.
    void Save(int directory, const std::string& path) const;
    void Load(int directory, const std::string& path);
    // Takes the text of the file at path, read by the caller, over as Load describes.
    void LoadText(const std::string& text, const std::string& path);

private:
    int AddRow(FWTime time, Rows::iterator hint);
    // The row at the time without applying the time frame: an existing row is zeroed.
    int PlaceRow(FWTime time, Rows::iterator hint);
    int NewSlot();
    // Raises FWESizeExceeded naming path when the text exceeds the table limits.
    void ReadText(const std::string& text, const std::string& path);
    FWTime ReadDate(const std::string& field) const;
    std::string WriteDate(FWTime time) const;

    std::string readFormat_;
    std::string writeFormat_;
    std::map<std::string, int> columnIndex_;
    std::vector<std::string> columnNames_;
    std::vector<FWStatisticsMode> columnModes_;
    std::set<int> freeRows_;
    uint32_t timeFrame_ = 0;
    Rows rows_;
    std::vector<std::vector<int64_t>> rowValues_;
};

// The smallest statistics file that Load refuses.
constexpr size_t FWStatisticsMaxFileSize = 10000001;
// The most columns, and cells (rows times columns), that Load takes. A line holds a cell for
// every column however few fields it has; with all its fields each cell costs at least its
// separator, so the cell limit refuses only files of short lines.
constexpr size_t FWStatisticsMaxColumns = 1024;
constexpr size_t FWStatisticsMaxCells = FWStatisticsMaxFileSize - 1;
