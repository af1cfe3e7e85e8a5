/*
 * Keeps a table of 64-bit cells in which rows_ maps each row time to a slot of rowValues_, while
 * the column vectors and columnIndex_ tie names to column numbers. Slots of dropped rows wait in
 * freeRows_ to be reused. GetValue reads a column over an interval by its mode: it interpolates
 * levels, prorates amounts and time-weights averages. Merge uses GetValues and AddRow to split
 * this table's rows at the other table's times before adding its values. Export and ReadText write
 * and parse the ";"-separated text, and LoadText parses into a separate table that replaces this
 * one only on success.
 */
#include "FWStatistics.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "FWException.h"
#include "FWFileSystem.h"
#include "FWSaturate.h"
#include "FWStream.h"
#include "FWStringConverter.h"

namespace {

const char* const DateHeader = "Date";
const char* const DayNumberFormat = "s";
// ReadText steps over a line end by adding 2, so it relies on this being two characters.
const char* const LineEnd = "\r\n";
const char FieldSeparator = ';';
constexpr int64_t SecondsPerDay = 86400;
// Day number of 1970-01-01 counted from 30 December 1899.
constexpr int64_t DayNumberOf1970 = 25569;

// b - a of two times or values: 128 bits, so that no difference of 64-bit numbers overflows.
__int128 Difference(int64_t a, int64_t b) {
    return static_cast<__int128>(b) - a;
}

// value * part / whole, truncated toward zero, for |value| and part below 2^64 and 0 < whole.
// The product is formed on magnitudes in 128 unsigned bits, where it cannot overflow.
__int128 Prorate(__int128 value, __int128 part, __int128 whole) {
    using Wide = unsigned __int128;
    // Negating in unsigned arithmetic is defined for any value. Example: value -7, part 1 and
    // whole 2 give magnitude 7, then 7 / 2 = 3, so the result is -3, rounded toward zero rather
    // than down to -4.
    const Wide magnitude = value < 0 ? -static_cast<Wide>(value) : static_cast<Wide>(value);
    const __int128 quotient =
        static_cast<__int128>(magnitude * static_cast<Wide>(part) / static_cast<Wide>(whole));
    return value < 0 ? -quotient : quotient;
}

// time - seconds, stopping at the lowest time instead of wrapping round to the highest.
FWTime Cutoff(FWTime time, uint32_t seconds) {
    // Example: time = lowest + 5 with seconds 10 returns the lowest time.
    return time < std::numeric_limits<FWTime>::min() + static_cast<int64_t>(seconds)
               ? std::numeric_limits<FWTime>::min()
               : time - static_cast<int64_t>(seconds);
}

// Calls field(number, begin, end) for each ";"-separated field of line [begin, end).
template <class Field>
void ForEachField(const std::string& text, size_t begin, size_t end, Field field) {
    // Each pass calls field once. A line without separators, even an empty one, yields the single
    // field 0, and a trailing separator yields a last empty field. Example: "Date;a;b" gives 0
    // "Date", 1 "a", 2 "b".
    for (int number = 0;; ++number) {
        const auto separator = std::find(text.begin() + static_cast<std::ptrdiff_t>(begin),
                                         text.begin() + static_cast<std::ptrdiff_t>(end), FieldSeparator);
        // With no separator left, find returns the range end, so fieldEnd equals end and the loop
        // stops after this field.
        const size_t fieldEnd = static_cast<size_t>(separator - text.begin());
        field(number, begin, fieldEnd);
        if (fieldEnd == end) {
            return;
        }
        begin = fieldEnd + 1;
    }
}

}  // namespace

// readFormat_, writeFormat_ and timeFrame_ are left as they are.
void FWStatistics::Clear() {
    columnIndex_.clear();
    columnNames_.clear();
    columnModes_.clear();
    freeRows_.clear();
    rows_.clear();
    rowValues_.clear();
}

FWTime FWStatistics::GetFirstTime() const {
    // A row at time 0 reads the same as no rows at all.
    return rows_.empty() ? 0 : rows_.begin()->first;
}

FWTime FWStatistics::GetLastTime() const {
    return rows_.empty() ? 0 : rows_.rbegin()->first;
}

int FWStatistics::GetColumn(const std::string& name) {
    const auto found = columnIndex_.find(name);
    if (found != columnIndex_.end()) {
        return found->second;
    }
    return AddColumn(name, FWStatisticsMode::Level);
}

int FWStatistics::GetColumn(const std::string& name, FWStatisticsMode mode) {
    const auto found = columnIndex_.find(name);
    if (found == columnIndex_.end()) {
        return AddColumn(name, mode);
    }
    // A level cannot be read as an amount: the two tables do not describe the same thing.
    if (columnModes_[static_cast<size_t>(found->second)] != mode) {
        FW_THROW(FWEInternal, FWLocation(__FILE__, __LINE__));
    }
    return found->second;
}

void FWStatistics::SetColumnMode(const std::vector<std::string>& names, FWStatisticsMode mode) {
    for (const std::string& name : names) {
        // Unlike GetColumn with a mode, this overwrites the mode of an existing column without
        // raising; its stored values stay as they are.
        columnModes_[static_cast<size_t>(GetColumn(name))] = mode;
    }
}

int FWStatistics::AddColumn(const std::string& name, FWStatisticsMode mode) {
    // The new column's number is the count before the append, so numbers run from 0 without gaps.
    const int column = GetColumnCount();
    columnNames_.push_back(name);
    columnModes_.push_back(mode);
    // Free and unreachable rows too, so that a reused slot has one value per column.
    for (std::vector<int64_t>& row : rowValues_) {
        row.push_back(0);
    }
    // A name already present now maps to the new column. The old column keeps its cells but can no
    // longer be found by name, so Merge and Export pass it over.
    columnIndex_[name] = column;
    return column;
}

const std::string& FWStatistics::GetColumnName(int column) const {
    FW_CHECK(column >= 0 && column < GetColumnCount());
    return columnNames_[static_cast<size_t>(column)];
}

FWStatisticsMode FWStatistics::GetColumnMode(int column) const {
    FW_CHECK(column >= 0 && column < GetColumnCount());
    return columnModes_[static_cast<size_t>(column)];
}

int FWStatistics::GetRow(FWTime time) {
    // lower_bound serves both as the exact-match test and as the insertion hint for AddRow.
    const auto found = rows_.lower_bound(time);
    if (found != rows_.end() && found->first == time) {
        return found->second;
    }
    return AddRow(time, found);
}

int FWStatistics::AddRow(FWTime time) {
    return AddRow(time, rows_.lower_bound(time));
}

int FWStatistics::AddRow(FWTime time, Rows::iterator hint) {
    if (timeFrame_ != 0) {
        // The newest row older than the cutoff stays, so that values at the start of the time
        // frame can still be interpolated. Only older rows go; hint lies after them, since the
        // cutoff is never after the time.
        auto keep = rows_.lower_bound(Cutoff(time, timeFrame_));
        // Example: rows at 10, 20 and 30, a time frame of 15 and a new row at 40 give a cutoff of
        // 25. lower_bound finds 30, keep steps back to 20, and only the row at 10 is freed.
        if (keep != rows_.begin()) {
            --keep;
            for (auto row = rows_.begin(); row != keep;) {
                // The freed slot keeps its old values until NewSlot hands it out again and zeroes
                // it.
                freeRows_.insert(row->second);
                row = rows_.erase(row);
            }
        }
    }
    return PlaceRow(time, hint);
}

int FWStatistics::PlaceRow(FWTime time, Rows::iterator hint) {
    // Re-adding an existing time reuses its slot, so the caller gets the same slot number back
    // with every cell set to 0.
    if (hint != rows_.end() && hint->first == time) {
        std::vector<int64_t>& values = rowValues_[static_cast<size_t>(hint->second)];
        std::fill(values.begin(), values.end(), 0);
        return hint->second;
    }
    const int slot = NewSlot();
    rows_.emplace_hint(hint, time, slot);
    return slot;
}

int FWStatistics::NewSlot() {
    if (!freeRows_.empty()) {
        // freeRows_ is ordered, so the lowest free slot is reused first.
        const int slot = *freeRows_.begin();
        freeRows_.erase(freeRows_.begin());
        // AddColumn extended free slots too, so the row already has one cell per column; assign
        // zeroes them all.
        rowValues_[static_cast<size_t>(slot)].assign(columnNames_.size(), 0);
        return slot;
    }
    rowValues_.emplace_back(columnNames_.size(), 0);
    return static_cast<int>(rowValues_.size() - 1);
}

int64_t& FWStatistics::At(int slot, int column) {
    FW_CHECK(slot >= 0 && static_cast<size_t>(slot) < rowValues_.size());
    FW_CHECK(column >= 0 && column < GetColumnCount());
    return rowValues_[static_cast<size_t>(slot)][static_cast<size_t>(column)];
}

int64_t FWStatistics::At(int slot, int column) const {
    FW_CHECK(slot >= 0 && static_cast<size_t>(slot) < rowValues_.size());
    FW_CHECK(column >= 0 && column < GetColumnCount());
    return rowValues_[static_cast<size_t>(slot)][static_cast<size_t>(column)];
}

int64_t FWStatistics::GetValue(RowPosition position, FWTime from, FWTime to, int column) const {
    FW_CHECK(column >= 0 && column < GetColumnCount());
    const auto value = [this, column](RowPosition row) {
        return rowValues_[static_cast<size_t>(row->second)][static_cast<size_t>(column)];
    };
    switch (columnModes_[static_cast<size_t>(column)]) {
        // Level ignores from: it is the value at time to.
        case FWStatisticsMode::Level: {
            if (rows_.empty()) {
                return 0;
            }
            // to lies after the newest row, so the newest level holds on.
            if (position == rows_.end()) {
                return value(std::prev(position));
            }
            // An exact hit returns that row, and a time before the oldest row takes the oldest
            // row's level.
            if (position->first == to || position == rows_.begin()) {
                return value(position);
            }
            const RowPosition before = std::prev(position);
            const int64_t x = value(before);
            // Linear interpolation between the two rows around to. Example: 100 at time 10 and 200
            // at time 20, read at 15, give 100 + 100 * 5 / 10 = 150.
            return FWSaturate(x + Prorate(Difference(x, value(position)), Difference(before->first, to),
                                          Difference(before->first, position->first)));
        }
        case FWStatisticsMode::Amount: {
            if (from >= to) {
                return 0;
            }
            // Each row's amount accrued evenly since the row before it; the oldest row's since from.
            __int128 sum = 0;
            // With no rows, position is also begin, so the single pass sees amount 0 and previous
            // == from and returns 0.
            for (RowPosition row = position;; --row) {
                // Past the newest row nothing has accrued, so that pass adds 0 and only moves the
                // walk to the newest row.
                const bool atEnd = row == rows_.end();
                const FWTime current = atEnd ? to : row->first;
                const int64_t amount = atEnd ? 0 : value(row);
                const FWTime previous = row == rows_.begin() ? from : std::prev(row)->first;
                const __int128 span = Difference(previous, current);
                // A row ending within the interval counts whole; a row ending after to counts only
                // the share of its span up to to.
                sum += current <= to ? amount : Prorate(amount, Difference(previous, to), span);
                if (previous < from) {
                    // Example: 100 at time 10 and 50 at time 20, read over (15, 18]. The row at 20
                    // adds 50 * 8 / 10 = 40 and loses 50 * 5 / 10 = 25 for the part before 15,
                    // giving 15.
                    sum -= Prorate(amount, Difference(previous, from), span);
                }
                if (previous <= from) {
                    // previous <= from means the whole interval is covered. The oldest row always
                    // has previous == from, so the walk ends there at the latest.
                    return FWSaturate(sum);
                }
            }
        }
        default: {
            // An average read past the newest row is 0, not the newest value.
            if (from >= to || position == rows_.end()) {
                return 0;
            }
            __int128 weighted = 0;
            for (RowPosition row = position;; --row) {
                // Each row's value stands for the span since the row before it, clipped to [from,
                // to]; the oldest row's value reaches back to from.
                const FWTime current = std::min(row->first, to);
                const FWTime previous = row == rows_.begin() ? from : std::prev(row)->first;
                // The spans add up to at most to - from, so the sum stays within 128 bits.
                weighted += value(row) * Difference(std::max(previous, from), current);
                if (previous <= from) {
                    // Example: 4 at time 10 and 8 at time 20, averaged over (5, 15], weigh 8 * 5 +
                    // 4 * 5 = 60, and 60 / 10 = 6.
                    return FWSaturate(weighted / Difference(from, to));
                }
            }
        }
    }
}

int FWStatistics::GetValues(std::vector<int64_t>& values, FWTime from, FWTime to) const {
    values.resize(columnNames_.size());
    // One lookup serves every column, since all columns share the row times.
    const RowPosition position = FindRow(to);
    for (int column = 0; column < GetColumnCount(); ++column) {
        values[static_cast<size_t>(column)] = GetValue(position, from, to, column);
    }
    return GetColumnCount();
}

void FWStatistics::Merge(const FWStatistics& other) {
    // Merging changes rows_ and rowValues_ while other is read, so a table merged into itself is
    // read from a copy.
    if (&other == this) {
        const FWStatistics copy(other);
        Merge(copy);
        return;
    }
    // Maps each column of other to this table's column; a column reached by no name stays -1 and
    // is skipped. GetColumn raises FWEInternal for a shared name of another mode before any
    // existing cell changes.
    std::vector<int> target(other.columnNames_.size(), -1);
    for (const auto& [name, column] : other.columnIndex_) {
        target[static_cast<size_t>(column)] =
            GetColumn(name, other.columnModes_[static_cast<size_t>(column)]);
    }

    // Only the rows of the other table that can survive this table's time frame take part.
    const FWTime latest = std::max(GetLastTime(), other.GetLastTime());
    RowPosition start = other.rows_.begin();
    // Example: newest time 100 and time frame 30 start at other's first row at or after 70. That
    // is then stepped back one row, matching the row AddRow keeps for interpolation.
    if (timeFrame_ != 0 && latest > static_cast<int64_t>(timeFrame_)) {
        start = other.rows_.lower_bound(latest - static_cast<int64_t>(timeFrame_));
        if (start != other.rows_.begin()) {
            --start;
        }
    }
    // Other has no rows to merge; the columns added above stay.
    if (start == other.rows_.end()) {
        return;
    }

    // Give this table a row at each time of the other, splitting the row after it.
    std::vector<int64_t> before;
    std::vector<int64_t> after;
    for (RowPosition row = start; row != other.rows_.end(); ++row) {
        const FWTime time = row->first;
        // Times already present here need no split.
        const auto next = rows_.lower_bound(time);
        if (next != rows_.end() && next->first == time) {
            continue;
        }
        // Before this table's oldest row there is nothing to split, so the new row starts as
        // zeros.
        if (next == rows_.begin()) {
            AddRow(time, next);
            continue;
        }
        // before holds this table's values over (previous row, time]: the interpolated level, the
        // amount accrued up to time and the average there. It must be read while next still holds
        // its unsplit values. Past the newest row it reads the newest level, amount 0 and average
        // 0.
        GetValues(before, std::prev(next)->first, time);
        if (next != rows_.end()) {
            // The rest of next's span, (time, next], becomes next's new values, so amounts are
            // divided between the two rows in proportion to time.
            GetValues(after, time, next->first);
            rowValues_[static_cast<size_t>(next->second)] = after;
        }
        // AddRow returns a zeroed slot, which then takes the values read above.
        const int slot = AddRow(time, next);
        rowValues_[static_cast<size_t>(slot)] = before;
    }

    // The time frame may have dropped the first of the new rows: start at the first row left.
    std::vector<int64_t> values;
    auto row = rows_.lower_bound(start->first);
    // The first interval is empty, so only Level columns take the other table's value there;
    // Amount and Average read 0.
    FWTime previous = row == rows_.end() ? 0 : row->first;
    for (; row != rows_.end(); ++row) {
        // Each row then gains what other holds over the span since this table's previous row:
        // levels add at each time, and each span's amount is counted once.
        other.GetValues(values, previous, row->first);
        std::vector<int64_t>& cells = rowValues_[static_cast<size_t>(row->second)];
        for (size_t column = 0; column < target.size(); ++column) {
            if (target[column] >= 0) {
                int64_t& cell = cells[static_cast<size_t>(target[column])];
                // The sum is formed in 128 bits, so it cannot overflow before FWSaturate narrows
                // it.
                cell = FWSaturate(static_cast<__int128>(cell) + values[column]);
            }
        }
        previous = row->first;
    }
}

std::string FWStatistics::WriteDate(FWTime time) const {
    const FWStringConverter& neutral = FWStringConverter::Neutral();
    if (writeFormat_.empty()) {
        // Example: 172800 gives "172800".
        return neutral.FromInt64(time, 10);
    }
    if (writeFormat_ == DayNumberFormat) {
        // The fraction of a day is dropped: 172800 seconds is day 25571.
        return neutral.FromInt64(time / SecondsPerDay + DayNumberOf1970, 10);
    }
    return neutral.FormatDateTime(time, writeFormat_, true);
}

FWTime FWStatistics::ReadDate(const std::string& field) const {
    const FWStringConverter& neutral = FWStringConverter::Neutral();
    if (readFormat_.empty()) {
        return neutral.ToInt64(field, 10);
    }
    if (readFormat_ == DayNumberFormat) {
        // Adding 0.5 before the conversion, which drops the fraction, rounds positive times to the
        // nearest second. Example: "25570.5" is 1.5 days, 129600 seconds.
        const double seconds = (neutral.ToDouble(field) - DayNumberOf1970) * SecondsPerDay + 0.5;
        // Converting a double that does not fit is undefined; such a date is no date.
        constexpr double Limit = 9.2e18;
        // 9.2e18 lies just below 2^63. The negated test also turns NaN into 0, since every
        // comparison with NaN is false.
        if (!(std::fabs(seconds) < Limit)) {
            return 0;
        }
        return static_cast<FWTime>(seconds);
    }
    return neutral.ParseDateTime(field, readFormat_, true);
}

void FWStatistics::Export(std::string& text, int64_t span) const {
    auto first = rows_.begin();
    if (span != 0 && !rows_.empty()) {
        const FWTime newest = rows_.rbegin()->first;
        // With the newest time at most span, every row lies within the span and all are exported.
        if (newest > span) {
            // Rows from newest - span + 1 to newest are kept, so newest 100 and span 30 keep rows
            // 71 to 100. The 128 bits keep the subtraction from overflowing; a negative span makes
            // cutoff exceed newest and exports no rows.
            const __int128 cutoff = static_cast<__int128>(newest) - span + 1;
            first = cutoff > newest ? rows_.end() : rows_.lower_bound(static_cast<FWTime>(cutoff));
        }
    }

    // Columns that are zero in every exported row are left out; names come in byte order.
    std::vector<bool> used(columnNames_.size(), false);
    for (auto row = first; row != rows_.end(); ++row) {
        const std::vector<int64_t>& cells = rowValues_[static_cast<size_t>(row->second)];
        for (size_t column = 0; column < cells.size(); ++column) {
            used[column] = used[column] || cells[column] != 0;
        }
    }
    std::vector<size_t> columns;
    text = DateHeader;
    // Columns shadowed by a later column of the same name are not in columnIndex_ and are never
    // written.
    for (const auto& [name, column] : columnIndex_) {
        if (used[static_cast<size_t>(column)]) {
            columns.push_back(static_cast<size_t>(column));
            text += FieldSeparator;
            text += name;
        }
    }
    text += LineEnd;

    const FWStringConverter& neutral = FWStringConverter::Neutral();
    for (auto row = first; row != rows_.end(); ++row) {
        const std::vector<int64_t>& cells = rowValues_[static_cast<size_t>(row->second)];
        text += WriteDate(row->first);
        for (size_t column : columns) {
            text += FieldSeparator;
            text += neutral.FromInt64(cells[column], 10);
        }
        text += LineEnd;
    }
}

void FWStatistics::ReadText(const std::string& text, const std::string& path) {
    Clear();
    const FWStringConverter& neutral = FWStringConverter::Neutral();
    size_t lineBegin = 0;
    for (bool header = true;; header = false) {
        // Without a further line end, find gives npos and the line runs to the end of the text.
        const size_t lineEnd = std::min(text.find(LineEnd, lineBegin), text.size());
        if (header) {
            ForEachField(text, lineBegin, lineEnd, [&](int number, size_t begin, size_t end) {
                // Field 0 is the date header, so numbers up to FWStatisticsMaxColumns are columns:
                // a header of 1026 fields raises at field 1025.
                if (number > static_cast<int>(FWStatisticsMaxColumns)) {
                    FW_THROW(FWESizeExceeded, path);
                }
                if (number > 0) {
                    // Every column starts as Level, since the text stores no modes. Of two equal
                    // names, the later column is the one found by name.
                    AddColumn(text.substr(begin, end - begin), FWStatisticsMode::Level);
                }
            });
        } else {
            // Set by field 0 and used only for the rest of the same line. No row is placed in
            // between, so rowValues_ is not reallocated while the pointer is held.
            std::vector<int64_t>* cells = nullptr;
            ForEachField(text, lineBegin, lineEnd, [&](int number, size_t begin, size_t end) {
                const std::string field = text.substr(begin, end - begin);
                if (number == 0) {
                    // A date given twice keeps the later line's values.
                    const FWTime time = ReadDate(field);
                    const auto hint = rows_.lower_bound(time);
                    // Every row has a cell per column, however short its line: a few bytes of
                    // file must not claim gigabytes.
                    if ((hint == rows_.end() || hint->first != time) &&
                        (rowValues_.size() + 1) * columnNames_.size() > FWStatisticsMaxCells) {
                        FW_THROW(FWESizeExceeded, path);
                    }
                    // PlaceRow skips the time frame, so a load keeps every row of the file.
                    cells = &rowValues_[static_cast<size_t>(PlaceRow(time, hint))];
                } else if (number <= GetColumnCount()) {
                    (*cells)[static_cast<size_t>(number - 1)] = neutral.ToInt64(field, 10);
                }
            });
        }
        // A line end that ends the text starts no further line.
        if (lineEnd + 2 >= text.size()) {
            // Example: "Date;a\r\n5;1\r\n" has 13 bytes; the second line ends at 11, and 11 + 2
            // reaches 13, so reading stops. Text without a final line end stops at its last line,
            // where lineEnd is the size.
            return;
        }
        lineBegin = lineEnd + 2;
    }
}

void FWStatistics::Save(const std::string& path) const {
    std::string text;
    // With timeFrame_ as the span, only the rows of the last time frame are written, or all rows
    // when it is 0.
    Export(text, timeFrame_);
    FWFileWriteAtomically(path, text);
}

void FWStatistics::Save(int directory, const std::string& path) const {
    std::string text;
    Export(text, timeFrame_);
    FWFileWriteAtomicallyAt(directory, path, text);
}

void FWStatistics::Load(const std::string& path) {
    FWFile file(path, FWFileMode::Read, true);
    std::string text;
    // A failed read raises here, before the table is touched.
    if (!file.Read(text, FWStatisticsMaxFileSize, -1)) {
        file.RaiseStatus(__FILE__, __LINE__);
    }
    LoadText(text, path);
}

void FWStatistics::Load(int directory, const std::string& path) {
    LoadText(FWFileReadAt(directory, path, FWStatisticsMaxFileSize - 1), path);
}

void FWStatistics::LoadText(const std::string& text, const std::string& path) {
    // The size test comes before any parsing.
    if (text.size() >= FWStatisticsMaxFileSize) {
        FW_THROW(FWESizeExceeded, path);
    }
    // Read aside and taken over only whole, so that a failure leaves this table as it was.
    FWStatistics loaded;
    // The formats and time frame are carried over because ReadDate uses readFormat_, and the move
    // below would otherwise lose all three.
    loaded.readFormat_ = readFormat_;
    loaded.writeFormat_ = writeFormat_;
    loaded.timeFrame_ = timeFrame_;
    // Any exception here leaves this table untouched; only the move below replaces it.
    loaded.ReadText(text, path);
    *this = std::move(loaded);
}
