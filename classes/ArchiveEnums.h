// The data model's enumerations. Files store them by value name, through the descriptions that
// the schema registration adds to the class registry under "FW" followed by the type name.
#pragma once

#include <cstdint>

#include "FWDirectory.h"
#include "FWEnum.h"

// The outcome of an archive's last run.
enum class ArchiveRuleStatus : int32_t {
    Success = 0,
    Failure = 1,
    UserInterrupt = 2,
    Disabled = 3,
    Unknown = 4,
};
FW_DECLARE_ENUM_TEXT(ArchiveRuleStatus)

// When a task runs on schedule.
enum class ArchiveScanMode : int32_t {
    Interval = 0,
    OnRequest = 1,
    TimeOfDay = 2,
};
FW_DECLARE_ENUM_TEXT(ArchiveScanMode)

// When a scheduled task run mails its report.
enum class ArchiveSMTPNotification : int32_t {
    Never = 0,
    OnError = 1,
    Always = 2,
};
FW_DECLARE_ENUM_TEXT(ArchiveSMTPNotification)

// Whether the last backup pass wrote a new version of a scanned source file.
enum class ArchiveFileStatus : int32_t {
    Scanned = 0,
    Archived = 1,
};
FW_DECLARE_ENUM_TEXT(ArchiveFileStatus)

// The value names of each enumeration, indexed by value: what the registration gives the
// registry and what the files hold. FWFileTimeType's are the framework type's, stored the same way.
inline constexpr const char* ArchiveRuleStatusNames[] = {"Success", "Failure", "User Interrupt", "Disabled",
                                                         "Unknown"};
inline constexpr const char* ArchiveScanModeNames[] = {"Interval", "On Request", "Time-Of-Day"};
inline constexpr const char* ArchiveSMTPNotificationNames[] = {
    "Never Send E-Mail Notifications", "Send E-Mail on Error(s) Only", "Always Send E-Mail When Finished"};
inline constexpr const char* ArchiveFileStatusNames[] = {"Scanned", "Archived"};
inline constexpr const char* ArchiveFileTimeTypeNames[] = {"Auto", "GMT", "Local", "Broken"};
