// The import of a version-1 archive: its marker file's name carries the archive's last status and
// the time of its last run.
#include "ArchiveRule.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "ArchiveGlobals.h"
#include "FWDirectory.h"
#include "FWFileSystem.h"
#include "FWStringUtils.h"
#include "FWTime.h"

namespace {

// The marker's name: "Velsum_", the last run as eight hexadecimal digits of a DOS date-time in
// local time, "_", the status digit and ".vlm".
constexpr size_t kMarkerTimeOffset = 7;
constexpr size_t kMarkerTimeDigits = 8;
constexpr size_t kMarkerStatusOffset = 16;
constexpr char kMarkerSuccess = '1';
constexpr char kMarkerFailure = '2';
constexpr int kHexadecimal = 16;

}  // namespace

std::string ArchiveRule::FindVersion1Marker() const {
    // An empty directory would list the current one.
    if (targetDirectory_.empty()) {
        return std::string();
    }
    const std::string directory = FWFileAddSeparator(targetDirectory_);
    FWDirectory listing(directory, FWFileTimeType::Broken);
    listing.SetKindsOnly(true);
    for (bool more = listing.First(); more; more = listing.Next()) {
        const std::string name = listing.GetName();
        if (listing.GetStat().isFile && FWWildcardMatch(ArchiveVersion1MarkerPattern, name)) {
            return directory + name;
        }
    }
    return std::string();
}

bool ArchiveRule::ContainsBackupData() const {
    FWNotification ignored;
    if (FWFileExists(ignored, GetRuleFilePath())) {
        return true;
    }
    const std::string marker = FindVersion1Marker();
    return !marker.empty() && FWFileExists(ignored, marker);
}

bool ArchiveRule::ImportVersion1Archive() {
    const std::string marker = FindVersion1Marker();
    if (marker.empty()) {
        return false;
    }
    // The pattern fixes the name's length, so every offset lies inside it.
    const std::string name = FWFileGetNamePart(marker);
    if (name[kMarkerStatusOffset] == kMarkerSuccess) {
        status_ = ArchiveRuleStatus::Success;
    } else if (name[kMarkerStatusOffset] == kMarkerFailure) {
        status_ = ArchiveRuleStatus::Failure;
    }
    // Digits that are no DOS date-time leave the time as it was, rather than a made-up one.
    const char* digits = name.data() + kMarkerTimeOffset;
    uint32_t dosDateTime = 0;
    const auto parsed = std::from_chars(digits, digits + kMarkerTimeDigits, dosDateTime, kHexadecimal);
    if (parsed.ec == std::errc() && parsed.ptr == digits + kMarkerTimeDigits) {
        const FWTime time = FWFileTimeFromDosDateTime(dosDateTime, false);
        if (time >= 0) {
            timeStamp_ = time;
        }
    }
    enabled_ = false;
    smart_ = false;
    name_ = FWFileGetNamePart(FWFileRemoveSeparator(targetDirectory_));
    return true;
}
