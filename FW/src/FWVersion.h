// The running program's version variables and the product's information.
#pragma once

#include <mutex>
#include <string>

#include "FWDynamicInfo.h"
#include "FWTime.h"

// A program's version table, compiled in by the build. A null text is a value the table lacks.
struct FWVersionResource {
    const char* productName;
    const char* productVersion;
    const char* originalFileName;
    const char* fileVersion;
    const char* legalCopyright;
    bool debug;
    bool preRelease;
};

// Each program defines its own (see velsum_version_resource in CMake); others get a
// table without a file name.
extern const FWVersionResource FWProgramVersionResource;

class FWVersion : public FWDynamicVariables {
public:
    FWVersion();

    // Stores the version table of the program at path; an empty path is the running program.
    // Only the running program's table can be read here: another file changes nothing.
    void ReadVersionInfo(const std::string& path);
    void InitProductInfo();

    FWTime GetStartTime() const { return startTime_; }
    // The update check's thread writes the message while the GUI reads it.
    std::string GetUpdateMessage() const;
    void SetUpdateMessage(const std::string& message);

    // Stores the values of a version table, as ReadVersionInfo does for a program.
    void StoreVersionResource(const FWVersionResource& resource);

private:
    FWTime startTime_ = 0;
    mutable std::mutex updateMessageLock_;
    std::string updateMessage_;
};

// The process-wide version variables, built on first use.
FWVersion& FWGetVersion();

// The system's version text: kernel and distribution.
std::string FWOSVersionText();
