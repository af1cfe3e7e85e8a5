// The service program's work: its program log, and the scheduler loop that watches the profile
// file, reloads it when it changed and runs the due tasks once a second.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ArchiveProfile.h"
#include "FWDirectoryWatch.h"
#include "FWException.h"
#include "FWTime.h"

// The program's name, version and build status followed by the event (" starting",
// " shutting down").
std::string VelsumServiceLogLine(const std::string& event);
// Makes the data folder, makes it the current directory and opens the program log there,
// without a tail in memory, then writes the start line. A folder that cannot be made or entered
// leaves the current directory as it was, and the log opens there.
void VelsumServiceOpenLog();
// Writes the shut-down line and closes the log.
void VelsumServiceCloseLog();

class VelsumServiceLoop {
public:
    using ReportFunction = std::function<void(const FWException&)>;

    // A delayed loop runs no task during this many seconds after it began.
    static constexpr FWTime StartDelaySeconds = 30;
    static constexpr int64_t PassMilliseconds = 1000;

    // report receives every error. delayed: the loop runs under the service manager.
    VelsumServiceLoop(ReportFunction report, bool delayed);
    VelsumServiceLoop(const VelsumServiceLoop&) = delete;
    VelsumServiceLoop& operator=(const VelsumServiceLoop&) = delete;
    // Deletes the profile; ArchiveCurrentProfile is null afterwards.
    ~VelsumServiceLoop();

    // Passes until the cancel flag is set (false) or an error ends the loop (true; the error is
    // reported).
    bool Run();
    // The profile part of a pass: loads the profile when none is loaded or the file changed,
    // logs it and refreshes the status of the due entries. An error reading, parsing or applying
    // the file is reported and the pass goes on with the profile as far as it was filled.
    void CheckProfile();
    const ArchiveProfile* GetProfile() const { return profile_.get(); }

private:
    void LoadProfile();
    void DropProfile();

    ReportFunction report_;
    bool delayed_;
    std::string profilePath_;
    std::string profileName_;
    std::unique_ptr<ArchiveProfile> profile_;
    // The state of the file when the profile was read.
    FWFileChangeStamp stamp_;
    FWTime startTime_ = 0;
    FWDirectoryWatch watch_;
};
