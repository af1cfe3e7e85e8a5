/*
 * Implements the framework object interface for the program's preferences. A new object takes its
 * backup directory from FWFileGetDefaultBackupRoot. Clone, Assign and IsEqual go through the full
 * field list in CopyPreferences and PreferencesEqual. Validate requires the two flags. Assign and
 * IsEqual accept any FWObject and raise FWEBadCast when it is not an ArchivePreferences.
 */
#include "ArchivePreferences.h"

#include "FWException.h"
#include "FWMountTable.h"

// GetClass returns whatever is stored here, and it starts null.
FWClass* ArchivePreferences::ClassInfo = nullptr;

namespace {

const char* const kClassName = "ArchivePreferences";

const ArchivePreferences& PreferencesOf(const FWObject* object) {
    // A null object also yields null from dynamic_cast, so it raises FWEBadCast like an object of
    // another class.
    const ArchivePreferences* preferences = dynamic_cast<const ArchivePreferences*>(object);
    if (preferences == nullptr) {
        FW_THROW(FWEBadCast, kClassName);
    }
    return *preferences;
}

}  // namespace

ArchivePreferences::ArchivePreferences() : backupDirectory_(GetDefaultBackupDirectory()) {}

std::unique_ptr<FWObject> ArchivePreferences::New() const {
    return std::make_unique<ArchivePreferences>();
}

std::unique_ptr<FWObject> ArchivePreferences::Clone() const {
    return std::make_unique<ArchivePreferences>(*this);
}

void ArchivePreferences::Assign(const FWObject* source) {
    const ArchivePreferences& other = PreferencesOf(source);
    // Self-assignment is skipped; copying onto itself would change nothing.
    if (&other != this) {
        CopyPreferences(other);
    }
}

bool ArchivePreferences::IsEqual(const FWObject* other) const {
    return PreferencesEqual(PreferencesOf(other));
}

// Unlike PreferencesOf, the casts give null for another class instead of raising.
FWObject* ArchivePreferences::Cast(FWObject* object) const {
    return dynamic_cast<ArchivePreferences*>(object);
}

const FWObject* ArchivePreferences::Cast(const FWObject* object) const {
    return dynamic_cast<const ArchivePreferences*>(object);
}

FWClass* ArchivePreferences::GetClass() const {
    return ClassInfo;
}

void ArchivePreferences::Validate(FWNotificationList& messages) const {
    // Only these two flags are required; the other settings pass Validate whatever they hold.
    if (confirmSave_.IsNull()) {
        messages.push_back(FWMessageValueRequired("Confirm Save"));
    }
    if (startMinimized_.IsNull()) {
        messages.push_back(FWMessageValueRequired("Start Minimized"));
    }
}

std::string ArchivePreferences::GetDefaultBackupDirectory() {
    return FWFileGetDefaultBackupRoot();
}

// A field added to the class must be added both here and in PreferencesEqual, or Assign and
// IsEqual would disagree about it.
void ArchivePreferences::CopyPreferences(const ArchivePreferences& other) {
    backupDirectory_ = other.backupDirectory_;
    confirmSave_ = other.confirmSave_;
    logFormHeight_ = other.logFormHeight_;
    logFormWidth_ = other.logFormWidth_;
    mainFormHeight_ = other.mainFormHeight_;
    mainFormWidth_ = other.mainFormWidth_;
    restoreDirectory_ = other.restoreDirectory_;
    startMinimized_ = other.startMinimized_;
    tipIndex_ = other.tipIndex_;
    treeViewWidth_ = other.treeViewWidth_;
}

bool ArchivePreferences::PreferencesEqual(const ArchivePreferences& other) const {
    return backupDirectory_ == other.backupDirectory_ && confirmSave_ == other.confirmSave_ &&
           logFormHeight_ == other.logFormHeight_ && logFormWidth_ == other.logFormWidth_ &&
           mainFormHeight_ == other.mainFormHeight_ && mainFormWidth_ == other.mainFormWidth_ &&
           restoreDirectory_ == other.restoreDirectory_ && startMinimized_ == other.startMinimized_ &&
           tipIndex_ == other.tipIndex_ && treeViewWidth_ == other.treeViewWidth_;
}
