#include "VelsumServiceLoop.h"

#include <exception>
#include <typeinfo>

#include "ArchiveGlobals.h"
#include "FWBaseType.h"
#include "FWDynamicInfo.h"
#include "FWFileSystem.h"
#include "FWIniParser.h"
#include "FWLogStream.h"
#include "FWParsedContext.h"
#include "FWStream.h"
#include "FWStringUtils.h"
#include "FWThread.h"

namespace {

const char* const StartingEvent = " starting";
const char* const ShuttingDownEvent = " shutting down";
const char* const LogExtension = ".log";
const char* const ProfileFileVersion = "2.1";
const char* const ConfigLine = "Config:";
const char* const ConfigLinePrefix = "    ";
constexpr int32_t Utf8CodePage = 65001;

// The profile's settings of the program log and of path names.
void ApplyProfile(const ArchiveProfile& profile) {
    ArchiveApplyLogSettings(profile);
    FWFileCodePage = profile.GetCodePage().IsNull() ? Utf8CodePage
                                                    : static_cast<int32_t>(profile.GetCodePage().GetValue());
}

}  // namespace

std::string VelsumServiceLogLine(const std::string& event) {
    return ArchiveLogLine(event);
}

void VelsumServiceOpenLog() {
    const std::string dataDirectory = ArchiveProfile::GetDataDirectory();
    FWNotification status;
    // The log opens in the data folder, so it must exist first; failures are not reported.
    if (ArchiveProfile::MakeDataDirectory(status)) {
        FWFileSetCurrentDirectory(dataDirectory);
    }
    FWGlobalLog.Open(FWRuntimeInfo().GetValue("ProductName") + LogExtension, false);
    FWGlobalLog.m_tailLimit = 0;
    FWGlobalLog.WriteText(VelsumServiceLogLine(StartingEvent));
}

void VelsumServiceCloseLog() {
    FWGlobalLog.WriteText(VelsumServiceLogLine(ShuttingDownEvent));
    if (FWGlobalLog.IsOpen()) {
        FWGlobalLog.Close();
    }
}

VelsumServiceLoop::VelsumServiceLoop(ReportFunction report, bool delayed)
    : report_(std::move(report)),
      delayed_(delayed),
      profilePath_(ArchiveProfile::GetProfilePath()),
      profileName_(FWFileGetNamePart(profilePath_)) {
    ArchiveCurrentProfile = nullptr;
    startTime_ = ArchiveClock();
    // A data folder that is missing now is watched once it exists.
    watch_.Open(FWFileGetAbsolutePath(ArchiveProfile::GetDataDirectory()));
}

VelsumServiceLoop::~VelsumServiceLoop() {
    DropProfile();
}

bool VelsumServiceLoop::Run() {
    for (;;) {
        if (ArchiveCancelFlag) {
            return false;
        }
        try {
            CheckProfile();
            FWSleep(PassMilliseconds);
            if (delayed_ && ArchiveClock() <= startTime_ + StartDelaySeconds) {
                continue;
            }
            profile_->RunScheduledGroups(nullptr);
        } catch (const FWException& e) {
            report_(e);
            return true;
        } catch (const std::exception& e) {
            report_(FWEUnhandledException(__FILE__, __LINE__, FWTypeName(typeid(e)) + " " + e.what()));
            return true;
        } catch (...) {
            report_(FWEUnhandledException(__FILE__, __LINE__, "unspecified"));
            return true;
        }
    }
}

void VelsumServiceLoop::CheckProfile() {
    // The watch is read in every pass, so that old changes do not pile up.
    if (watch_.HasChanged(profileName_) && profile_ && FWFileGetChangeStamp(profilePath_) != stamp_) {
        DropProfile();
    }
    if (!profile_) {
        LoadProfile();
    }
}

void VelsumServiceLoop::LoadProfile() {
    profile_ = std::make_unique<ArchiveProfile>();
    ArchiveCurrentProfile = profile_.get();
    try {
        // Taken before reading: a file that fails to load is read again only once it changed.
        stamp_ = FWFileGetChangeStamp(profilePath_);
        std::string text;
        FWIniParser parser(ProfileFileVersion);
        try {
            text = FWFile(profilePath_, FWFileMode::Read, false).ReadAll(false);
            parser.ReadObject(profile_.get(), text);
        } catch (const FWException& e) {
            // The log says which file could not be read or parsed, and why in the window's words.
            ArchiveRaiseSettingsProblem(profilePath_, e);
        }
        ApplyProfile(*profile_);
        FWGlobalLog.WriteText(ConfigLine);
        FWGlobalLog.Write(parser.WriteObject(profile_.get()), ConfigLinePrefix);
        if (!stamp_.exists && text.empty()) {
            FWGlobalLog.WriteText(
                FWFormatLine("No profile at %s: nothing to run until one is saved.", profilePath_));
        }
    } catch (const FWException& e) {
        report_(e);
    }
    FWGlobalLog.WriteText(ArchiveStatusCheckStartedLine);
    profile_->RefreshDueRuleProxies();
    FWGlobalLog.WriteText(ArchiveStatusCheckDoneLine);
}

void VelsumServiceLoop::DropProfile() {
    ArchiveCurrentProfile = nullptr;
    profile_.reset();
}
