// What the sources of ArchiveRule share beyond its interface.
#pragma once

#include <string>

#include "FWBaseType.h"
#include "FWDirectory.h"

class ArchiveProfile;

namespace ArchiveRuleParts {

// The place that internal errors and raised settings name, as the engine's messages know it.
inline const char* const kSourceName = "classes/ArchiveRule";
inline const char* const kCurrentEntry = ".";
inline const char* const kParentEntry = "..";

// What runs and restores write into the archive's lock file while they hold it.
inline const char* const kRunLockHolder = "run";
inline const char* const kRestoreLockHolder = "restore";
// The operation a failure of the lock names.
inline const char* const kLockOperation = "lock";

bool IsGmt(const FWVariable<FWFileTimeType>& timeType);

// The run's settings come from the current profile; a run without one (a tool, a test) takes a
// new profile's defaults instead of reading through a null pointer.
const ArchiveProfile& CurrentProfile();

// A version file's name as the writer gives it, without testing the times it holds.
bool IsVersionFileName(const std::string& name);

}  // namespace ArchiveRuleParts
