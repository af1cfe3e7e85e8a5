// The running program's version variables and the product's information.
#pragma once

#include <cstdint>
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

// What an update endpoint answered: its version, the text behind the first ":" (HTML for
// display), and whether that version is newer than the running program's.
struct FWUpdateReply {
    bool newer = false;
    std::string version;
    std::string message;
};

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

    // The update request: "UpdateURL" with "application", "daysrunning", "os" and "version" set
    // (other parameters of the endpoint kept), then extra appended unchanged.
    std::string BuildUpdateURL(const std::string& extra) const;
    // Reads an HTTP response of the endpoint. A status outside 200 to 299 raises FWEProtocolError
    // with the status and reason, a body without ":" FWEProtocolError "update check failed".
    // Touches nothing shared, so any thread may call it.
    FWUpdateReply ReadUpdateReply(const std::string& response) const;
    // ReadUpdateReply, and the stored update message emptied and then set to the reply's text.
    bool ParseUpdateReply(const std::string& response);

    // Asks the endpoint (through proxy when not empty) and hands the reply's text to the caller
    // in message; the stored update message is not touched. This is the form for a thread whose
    // caller reads the text once the thread has ended.
    bool CheckForUpdate(const std::string& extra, const std::string& proxy, std::string& message) const;
    // The same, keeping the text as the stored update message. A check stores only while no later
    // check has started and no CancelUpdateChecks came since it started, so an abandoned or
    // replaced check never overwrites the text of a newer one. Network failures leave the
    // stored message as it was.
    bool CheckForUpdate(const std::string& extra, const std::string& proxy);
    // Running checks will no longer store their reply.
    void CancelUpdateChecks();

    // Stores the values of a version table, as ReadVersionInfo does for a program.
    void StoreVersionResource(const FWVersionResource& resource);

private:
    // A number for a check that is about to start; only the latest one may store its reply.
    uint64_t BeginUpdateCheck();
    bool ParseUpdateReply(uint64_t check, const std::string& response);
    // The endpoint's raw response.
    std::string RequestUpdate(const std::string& extra, const std::string& proxy) const;
    void StoreUpdateMessage(uint64_t check, const std::string& message);

    FWTime startTime_ = 0;
    mutable std::mutex updateMessageLock_;
    std::string updateMessage_;
    uint64_t latestUpdateCheck_ = 0;
};

// Compares versions component by component ("." separated): the leading digits of each as a
// number, so "3.10" is above "3.9", then the rest of the component byte-wise. A missing
// component counts as "0". Negative, 0 or positive as a is below, equal to or above b.
int FWCompareVersions(const std::string& a, const std::string& b);

// The process-wide version variables, built on first use.
FWVersion& FWGetVersion();

// The about box's text on the maker: the name (linked to the home page when there is one), then
// the postal address, the home page and the support address, each only when it is set.
std::string FWCompanyHTML(const std::string& name, const std::string& address, const std::string& homePage,
                          const std::string& support);

// The system's version text: kernel and distribution.
std::string FWOSVersionText();
