/*
 * Holds the program's version variables, a map of names to texts, filled from a weak resource
 * table and build constants, and runs update checks against them. FWCompareVersions orders dotted
 * version texts component by component. An update check builds a query URL from UpdateURL, fetches
 * it over HTTP and parses a "version:message" body. Each check takes a number from a counter under
 * updateMessageLock_, and only the latest check may store its message, so BeginUpdateCheck or
 * CancelUpdateChecks makes every earlier unfinished check drop its result. FWGetVersion hands out
 * one function-local static instance.
 */
#include "FWVersion.h"

#include <map>
#include <vector>

#include "FWBuildInfo.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWHTTPClient.h"
#include "FWHTTPMessage.h"
#include "FWStringUtils.h"
#include "FWURL.h"
#include "platform/FWPlatformSystem.h"

// Programs replace this table with their own; it lacks only the file name.
__attribute__((weak)) extern const FWVersionResource FWProgramVersionResource = {
    FW_BUILD_PRODUCT_NAME, FW_BUILD_PRODUCT_VERSION, nullptr, FW_BUILD_FILE_VERSION, FW_BUILD_LEGAL_COPYRIGHT,
    FW_BUILD_DEBUG,        FW_BUILD_PRERELEASE,
};

namespace {

// The default for names a resource table leaves null; the default table gives no file name, so
// "FileName" stays "UNSET" unless a program's table sets it.
const char Unset[] = "UNSET";

const char* const UpdateCheckFailed = "update check failed";
constexpr int64_t SecondsPerDay = 86400;
constexpr char VersionSeparator = '.';
constexpr char ReplySeparator = ':';

// Splits a version component into its leading digits without leading zeros and the rest.
void SplitComponent(const std::string& component, std::string& number, std::string& rest) {
    const size_t digitsEnd = std::min(component.find_first_not_of("0123456789"), component.size());
    const size_t significant = std::min(component.find_first_not_of('0'), digitsEnd);
    number = component.substr(significant, digitsEnd - significant);
    rest = component.substr(digitsEnd);
}

// Numbers compare by length first, then byte-wise, so "10" beats "9"; equal numbers fall back to
// the rest, so "2" < "2a" < "2b". The sign alone matters, not the size.
int CompareComponents(const std::string& a, const std::string& b) {
    std::string numberA;
    std::string restA;
    std::string numberB;
    std::string restB;
    SplitComponent(a, numberA, restA);
    SplitComponent(b, numberB, restB);
    if (numberA.size() != numberB.size()) {
        return numberA.size() < numberB.size() ? -1 : 1;
    }
    if (const int byNumber = numberA.compare(numberB); byNumber != 0) {
        return byNumber;
    }
    return restA.compare(restB);
}

}  // namespace

int FWCompareVersions(const std::string& a, const std::string& b) {
    std::vector<std::string> componentsA;
    std::vector<std::string> componentsB;
    FWSplit(a, componentsA, std::string(1, VersionSeparator));
    FWSplit(b, componentsB, std::string(1, VersionSeparator));
    // A missing component compares as an empty one, which equals any zero, so "1.0" equals "1"
    // while "1.0a" is greater.
    const size_t count = std::max(componentsA.size(), componentsB.size());
    for (size_t i = 0; i < count; ++i) {
        const std::string componentA = i < componentsA.size() ? componentsA[i] : std::string();
        const std::string componentB = i < componentsB.size() ? componentsB[i] : std::string();
        const int result = CompareComponents(componentA, componentB);
        if (result != 0) {
            // Normalised to -1 or 1 because the component comparison may return other values of
            // the same sign.
            return result < 0 ? -1 : 1;
        }
    }
    return 0;
}

FWVersion::FWVersion() {
    // Defaults that StoreVersionResource overwrites only for the fields the table sets.
    for (const char* name : {"ProductVersion", "ProductName", "LegalCopyright", "FileVersion", "FileName"}) {
        variables_[name] = Unset;
    }
    variables_["Status"] = "";
    ReadVersionInfo("");
    const std::string osVersion = FWOSVersionText();
    // The base of the "daysrunning" parameter.
    startTime_ = FWTimeNowMs() / 1000;
    InitProductInfo();
    variables_["OSVersion"] = osVersion;
}

void FWVersion::ReadVersionInfo(const std::string& path) {
    // Only an empty path or the running module's own path reads the table; any other path leaves
    // the variables unchanged.
    if (!path.empty() && path != FWFileGetModulePath()) {
        return;
    }
    StoreVersionResource(FWProgramVersionResource);
}

void FWVersion::StoreVersionResource(const FWVersionResource& resource) {
    const std::pair<const char*, const char*> values[] = {
        {"FileName", resource.originalFileName},
        {"FileVersion", resource.fileVersion},
        {"ProductName", resource.productName},
        {"LegalCopyright", resource.legalCopyright},
    };
    for (const auto& value : values) {
        if (value.second != nullptr) {
            variables_[value.first] = value.second;
        }
    }
    if (resource.productVersion != nullptr) {
        // A version "1.2" is stored as "V1.2".
        variables_["ProductVersion"] = std::string("V") + resource.productVersion;
    }
    if (resource.debug) {
        variables_["Status"] = "D";
    }
    if (resource.preRelease) {
        // Appended, so a debug pre-release reads "D (beta)" and a pre-release alone reads "
        // (beta)".
        variables_["Status"] += " (beta)";
    }
}

std::string FWVersion::GetUpdateMessage() const {
    const std::lock_guard<std::mutex> lock(updateMessageLock_);
    return updateMessage_;
}

void FWVersion::SetUpdateMessage(const std::string& message) {
    const std::lock_guard<std::mutex> lock(updateMessageLock_);
    updateMessage_ = message;
}

std::string FWVersion::BuildUpdateURL(const std::string& extra) const {
    FWURL url(GetValue("UpdateURL"));
    std::map<std::string, std::string> parameters;
    url.GetQuery(parameters);
    // Clamped at 0 for a clock set back; 200000 seconds of running give 2 days.
    const int64_t daysRunning = std::max<int64_t>(0, FWTimeNowMs() / 1000 - startTime_) / SecondsPerDay;
    // Parameters already in UpdateURL's query are kept except these four names, which are
    // replaced; the pairs are rewritten in name order and extra follows the query unencoded.
    parameters["version"] = GetValue("FileVersion");
    parameters["daysrunning"] = std::to_string(daysRunning);
    parameters["application"] = GetValue("FileName");
    parameters["os"] = GetValue("OSVersion");
    url.SetQuery(parameters);
    return url.ToString() + extra;
}

FWUpdateReply FWVersion::ReadUpdateReply(const std::string& response) const {
    FWHTTPMessage message;
    // A nonzero result from Parse is taken as failure.
    if (message.Parse(response)) {
        FW_THROW(FWEProtocolError, UpdateCheckFailed);
    }
    const int32_t status = message.GetStatus();
    if (status < 200 || status > 299) {
        // Trimmed, so an empty reason leaves just the status number.
        FW_THROW(FWEProtocolError, FWTrim(std::to_string(status) + " " + message.GetReason()));
    }
    const std::string body = message.GetBody();
    // Split at the first colon: "2.5.1: Fixes" gives version "2.5.1" and message " Fixes"; the
    // message keeps later colons and its spaces.
    const size_t separator = body.find(ReplySeparator);
    if (separator == std::string::npos) {
        FW_THROW(FWEProtocolError, UpdateCheckFailed);
    }
    FWUpdateReply reply;
    reply.version = FWTrim(body.substr(0, separator));
    reply.message = body.substr(separator + 1);
    // Newer only when the reply's version is strictly above the program's FileVersion.
    reply.newer = FWCompareVersions(GetValue("FileVersion"), reply.version) < 0;
    return reply;
}

bool FWVersion::ParseUpdateReply(const std::string& response) {
    return ParseUpdateReply(BeginUpdateCheck(), response);
}

bool FWVersion::ParseUpdateReply(uint64_t check, const std::string& response) {
    // Cleared first, so a reply that raises leaves no stale message from an earlier check.
    StoreUpdateMessage(check, std::string());
    const FWUpdateReply reply = ReadUpdateReply(response);
    StoreUpdateMessage(check, reply.message);
    return reply.newer;
}

std::string FWVersion::RequestUpdate(const std::string& extra, const std::string& proxy) const {
    FWGetSocketLibrary();
    return FWHTTPGet(BuildUpdateURL(extra), proxy, FWHTTPResponseLimit);
}

bool FWVersion::CheckForUpdate(const std::string& extra, const std::string& proxy,
                               std::string& message) const {
    // Returns the message to the caller and touches neither the stored message nor the counter.
    const FWUpdateReply reply = ReadUpdateReply(RequestUpdate(extra, proxy));
    message = reply.message;
    return reply.newer;
}

bool FWVersion::CheckForUpdate(const std::string& extra, const std::string& proxy) {
    // Numbered before the request, so a check overtaken by a later one while waiting does not
    // store its message.
    const uint64_t check = BeginUpdateCheck();
    return ParseUpdateReply(check, RequestUpdate(extra, proxy));
}

void FWVersion::CancelUpdateChecks() {
    // Bumping the counter alone makes every unfinished check's store fail its number test.
    BeginUpdateCheck();
}

uint64_t FWVersion::BeginUpdateCheck() {
    const std::lock_guard<std::mutex> lock(updateMessageLock_);
    return ++latestUpdateCheck_;
}

void FWVersion::StoreUpdateMessage(uint64_t check, const std::string& message) {
    const std::lock_guard<std::mutex> lock(updateMessageLock_);
    if (check == latestUpdateCheck_) {
        updateMessage_ = message;
    }
}

void FWVersion::InitProductInfo() {
    variables_["DownloadURL"] = FW_BUILD_DOWNLOAD_URL;
    variables_["HomePageURL"] = FW_BUILD_HOMEPAGE_URL;
    variables_["SupportURL"] = FW_BUILD_SUPPORT_URL;
    variables_["UpdateURL"] = FW_BUILD_UPDATE_URL;
    // Built from the same home page and support constants as the variables above.
    variables_["CompanyHTML"] = FWCompanyHTML(FW_BUILD_COMPANY_NAME, FW_BUILD_COMPANY_ADDRESS,
                                              FW_BUILD_HOMEPAGE_URL, FW_BUILD_SUPPORT_URL);
}

std::string FWCompanyHTML(const std::string& name, const std::string& address, const std::string& homePage,
                          const std::string& support) {
    const auto link = [](const std::string& target, const std::string& text) {
        return "<a href=\"" + target + "\">" + text + "</a>";
    };
    std::string html = "<html><body link=\"#8DC321\" vlink=\"#8DC321\" alink=\"#8DC321\"><p>";
    // Without a home page the name stands as plain text.
    html += homePage.empty() ? name : link(homePage, name);
    if (!address.empty()) {
        html += "<br>" + address;
    }
    html += "</p>";
    std::string lines;
    if (!homePage.empty()) {
        lines += "Home page: " + link(homePage, homePage);
    }
    if (!support.empty()) {
        // The line break goes in only when a home page line comes before.
        lines += (lines.empty() ? "" : "<br>") + std::string("Support: ") + link(support, support);
    }
    if (!lines.empty()) {
        html += "<p>" + lines + "</p>";
    }
    return html + "</body></html>";
}

FWVersion& FWGetVersion() {
    // Built on first call, which also reads the version table and the OS name.
    static FWVersion version;
    return version;
}

std::string FWOSVersionText() {
    std::string kernel;
    std::string release;
    FWPlatformKernel(kernel, release);
    // An empty kernel name falls back to "Linux"; the release and the distribution's name are
    // appended only when known.
    std::string text = kernel.empty() ? "Linux" : kernel;
    if (!release.empty()) {
        text += " " + release;
    }
    const std::string distribution = FWPlatformOSReleaseName();
    if (!distribution.empty()) {
        text += " (" + distribution + ")";
    }
    return text;
}
