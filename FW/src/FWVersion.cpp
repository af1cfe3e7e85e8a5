#include "FWVersion.h"

#include "FWBuildInfo.h"
#include "FWFileSystem.h"
#include "platform/FWPlatformSystem.h"

// Programs replace this table with their own; it lacks only the file name.
__attribute__((weak)) extern const FWVersionResource FWProgramVersionResource = {
    FW_BUILD_PRODUCT_NAME, FW_BUILD_PRODUCT_VERSION, nullptr, FW_BUILD_FILE_VERSION, FW_BUILD_LEGAL_COPYRIGHT,
    FW_BUILD_DEBUG,        FW_BUILD_PRERELEASE,
};

namespace {

const char Unset[] = "UNSET";

const char CompanyHTMLTemplate[] =
    "<html><body link=\"#8DC321\" vlink=\"#8DC321\" alink=\"#8DC321\">"
    "<p><a href=\"[HomePageURL]\">" FW_BUILD_COMPANY_NAME "</a><br>" FW_BUILD_COMPANY_ADDRESS
    "</p>"
    "<p>Home page: <a href=\"[HomePageURL]\">[HomePageURL]</a><br>"
    "Support: <a href=\"[SupportURL]\">[SupportURL]</a></p>"
    "</body></html>";

}  // namespace

FWVersion::FWVersion() {
    for (const char* name : {"ProductVersion", "ProductName", "LegalCopyright", "FileVersion", "FileName"}) {
        variables_[name] = Unset;
    }
    variables_["Status"] = "";
    ReadVersionInfo("");
    const std::string osVersion = FWOSVersionText();
    startTime_ = FWTimeNowMs() / 1000;
    InitProductInfo();
    variables_["OSVersion"] = osVersion;
}

void FWVersion::ReadVersionInfo(const std::string& path) {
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
        variables_["ProductVersion"] = std::string("V") + resource.productVersion;
    }
    if (resource.debug) {
        variables_["Status"] = "D";
    }
    if (resource.preRelease) {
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

void FWVersion::InitProductInfo() {
    variables_["DownloadURL"] = FW_BUILD_DOWNLOAD_URL;
    variables_["HomePageURL"] = FW_BUILD_HOMEPAGE_URL;
    variables_["SupportURL"] = FW_BUILD_SUPPORT_URL;
    variables_["UpdateURL"] = FW_BUILD_UPDATE_URL;
    variables_["CompanyHTML"] = Expand(CompanyHTMLTemplate);
}

FWVersion& FWGetVersion() {
    static FWVersion version;
    return version;
}

std::string FWOSVersionText() {
    std::string kernel;
    std::string release;
    FWPlatformKernel(kernel, release);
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
