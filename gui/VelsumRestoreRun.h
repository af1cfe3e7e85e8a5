// The restore the restore wizard finishes with: the files left in the rule's TargetFiles go to
// the directory under a progress dialog that follows the run and can cancel it.
#pragma once

#include <string>

class ArchiveRule;

// privateDirectory: the user's own folder for restored files; when the directory is that folder
// it is made private before anything goes in.
void VelsumRestoreWithProgress(ArchiveRule& rule, const std::string& directory, bool replace, bool skipEqual,
                               bool keepTimeStamps, const std::string& privateDirectory);
