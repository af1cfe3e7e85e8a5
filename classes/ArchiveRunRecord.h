// Which runs of an archive did not end well: cancelled, killed, still going, failed (a source not
// there, a file refused), or with a file left unread (a locked one skipped). Such a run did not
// look at every file, so a file it did not reach held, as of its date, what the last run that read
// it found. The archive folder keeps this beside its rule and statistics in a small file of its
// own: a run is added when it starts and taken out when it ends well, so a run killed stays.
//
// The file is one line with the time of the last run that ended well (0: none, "-": not known),
// then one line per run that did not, oldest first: its time, the last run before it that ended
// well ("-" where that is not known), and 1 where it listed the whole source (so a file it did not
// find was not there), else 0. Times are decimal seconds since 1970. A file that is missing,
// damaged or too large, or that another account could have written, tells nothing: no run is
// known, and the dates give what each version tells on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FWBaseType.h"

class ArchiveRunRecord {
public:
    // A time the record does not know.
    static constexpr FWTime Unknown = -1;
    // The file's name is the product's with this.
    static constexpr const char* FileExtension = ".runs";
    // Runs beyond this many that did not end well drop the oldest: their dates fall back to what
    // each version tells on its own.
    static constexpr size_t MostRuns = 4096;
    // Room for the file: any larger one tells nothing.
    static constexpr size_t MostBytes = 128 * 1024;

    // Reads the file at path in the open archive folder, one of the archive's own files (its trust
    // rule as root). False, and the record empty, where it tells nothing.
    bool Load(int folderFd, const std::string& folderPath, const std::string& path);
    // Writes the file whole or not at all, through a private temporary; raises.
    void Save(int folderFd, const std::string& path) const;
    // The text of the file, and the record of a text (false and empty where it is damaged).
    std::string Text() const;
    bool Parse(const std::string& text);

    // The run at runTime starts and counts as not ended well until End says otherwise. Where the
    // record knows no run yet, lastWell is the last run before it that ended well (0: none before
    // it, Unknown: not known).
    void Begin(FWTime runTime, FWTime lastWell);
    // The run at runTime ended: well (every file it found was read) or not; where not, whether
    // it listed the whole source all the same.
    void End(FWTime runTime, bool well, bool listed);

    // The last run at or before the run at runTime that ended well: runTime itself where it did,
    // Unknown where the record does not tell (a run it does not name).
    FWTime LastWellAt(FWTime runTime) const;
    // The last run at or before the run at runTime that listed the whole source: a file that is
    // new since did not stand in the source then. Unknown where the record does not tell.
    FWTime LastListedAt(FWTime runTime) const;
    // Where the first run at or after the moment did not end well, nor any run back to the last
    // one before the moment that did: that run's time, from which on a file that no later run up
    // to the moment found stands as the last of them that found it. Else the moment itself.
    int64_t ReachBack(int64_t moment) const;

private:
    struct Run {
        FWTime time;
        FWTime lastWell;
        bool listed;
    };
    FWTime lastWell_ = Unknown;
    std::vector<Run> runs_;  // by time
};
