#include "ArchiveRunRecord.h"

#include <algorithm>
#include <iterator>

#include "ArchiveFolder.h"
#include "FWException.h"
#include "FWFileSystem.h"

namespace {

constexpr char LineEnd = '\n';
constexpr char Separator = ' ';
constexpr const char* UnknownText = "-";
// No more digits than a time can have.
constexpr size_t MostDigits = 18;

std::string TimeText(FWTime time) {
    return time == ArchiveRunRecord::Unknown ? std::string(UnknownText) : std::to_string(time);
}

// A decimal number without sign, or the text of Unknown; false for anything else.
bool ParseTime(const std::string& text, FWTime& time) {
    if (text == UnknownText) {
        time = ArchiveRunRecord::Unknown;
        return true;
    }
    if (text.empty() || text.size() > MostDigits) {
        return false;
    }
    FWTime value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    time = value;
    return true;
}

}  // namespace

bool ArchiveRunRecord::Load(int folderFd, const std::string& folderPath, const std::string& path) {
    *this = ArchiveRunRecord();
    try {
        return Parse(ArchiveReadOwnFile(folderFd, folderPath, path, MostBytes));
    } catch (const FWException&) {
        // Missing, too large or not to be trusted: as an archive that never kept one.
        return false;
    }
}

void ArchiveRunRecord::Save(int folderFd, const std::string& path) const {
    FWFileWriteAtomicallyAt(folderFd, path, Text());
}

std::string ArchiveRunRecord::Text() const {
    std::string text = TimeText(lastWell_) + LineEnd;
    for (const Run& run : runs_) {
        text += std::to_string(run.time) + Separator + TimeText(run.lastWell) + Separator +
                (run.listed ? '1' : '0') + LineEnd;
    }
    return text;
}

bool ArchiveRunRecord::Parse(const std::string& text) {
    ArchiveRunRecord read;
    size_t begin = 0;
    bool first = true;
    while (begin < text.size()) {
        const size_t end = text.find(LineEnd, begin);
        if (end == std::string::npos) {
            break;  // a line cut short: the file is damaged
        }
        const std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (first) {
            if (!ParseTime(line, read.lastWell_)) {
                break;
            }
            first = false;
            continue;
        }
        const size_t separator = line.find(Separator);
        const size_t flag = line.size() < 2 ? 0 : line.size() - 2;
        Run run{0, Unknown, !line.empty() && line.back() == '1'};
        if (separator == std::string::npos || flag <= separator || line[flag] != Separator ||
            (line.back() != '0' && line.back() != '1') || !ParseTime(line.substr(0, separator), run.time) ||
            run.time == Unknown ||
            !ParseTime(line.substr(separator + 1, flag - separator - 1), run.lastWell) ||
            (!read.runs_.empty() && read.runs_.back().time >= run.time) || read.runs_.size() >= MostRuns) {
            first = true;  // damaged
            break;
        }
        read.runs_.push_back(run);
    }
    if (first || begin != text.size()) {
        *this = ArchiveRunRecord();
        return false;
    }
    *this = std::move(read);
    return true;
}

void ArchiveRunRecord::Begin(FWTime runTime, FWTime lastWell) {
    // The record goes on from its own last run that ended well. A run it does not name (one that
    // did not start, or could not write it) read no file: that one stays the last.
    if (lastWell_ != Unknown) {
        lastWell = lastWell_ < runTime ? lastWell_ : Unknown;
    }
    const auto at = std::lower_bound(runs_.begin(), runs_.end(), runTime,
                                     [](const Run& run, FWTime time) { return run.time < time; });
    if (at != runs_.end() && at->time == runTime) {
        at->lastWell = lastWell;
    } else {
        runs_.insert(at, Run{runTime, lastWell, false});
    }
    if (runs_.size() > MostRuns) {
        runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(runs_.size() - MostRuns));
    }
}

void ArchiveRunRecord::End(FWTime runTime, bool well, bool listed) {
    if (!well) {
        // It stays as Begin listed it.
        for (Run& run : runs_) {
            run.listed = run.time == runTime ? listed : run.listed;
        }
        return;
    }
    runs_.erase(
        std::remove_if(runs_.begin(), runs_.end(), [runTime](const Run& run) { return run.time == runTime; }),
        runs_.end());
    lastWell_ = std::max(lastWell_, runTime);
}

FWTime ArchiveRunRecord::LastWellAt(FWTime runTime) const {
    if (lastWell_ != Unknown && runTime == lastWell_) {
        return runTime;
    }
    for (const Run& run : runs_) {
        if (run.time == runTime) {
            return run.lastWell;
        }
    }
    return Unknown;
}

FWTime ArchiveRunRecord::LastListedAt(FWTime runTime) const {
    if (lastWell_ != Unknown && runTime == lastWell_) {
        return runTime;
    }
    const auto at =
        std::find_if(runs_.begin(), runs_.end(), [runTime](const Run& run) { return run.time == runTime; });
    if (at == runs_.end() || at->lastWell == Unknown) {
        return Unknown;
    }
    // The runs since the last one that ended well are all listed: the latest of them that listed
    // the source, else that one.
    for (auto run = std::make_reverse_iterator(std::next(at));
         run != runs_.rend() && run->time > at->lastWell; ++run) {
        if (run->listed) {
            return run->time;
        }
    }
    return at->lastWell;
}

int64_t ArchiveRunRecord::ReachBack(int64_t moment) const {
    const auto at = std::lower_bound(runs_.begin(), runs_.end(), moment,
                                     [](const Run& run, int64_t time) { return run.time < time; });
    if (at != runs_.end() && at->lastWell != Unknown && at->lastWell < moment) {
        return at->lastWell;
    }
    return moment;
}
