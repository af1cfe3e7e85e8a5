// What a new archive is given beside the profile's archives: a source, a name and an archive
// directory that none of them uses yet; and the entry that already holds an archive directory.
#pragma once

#include <string>

class ArchiveProfile;
class ArchiveRule;
class ArchiveRuleGroup;

// The entry of the profile whose archive directory is directory, as "the archive '<name>' of the
// task '<task>'"; empty when none is.
std::string VelsumEntryOfArchiveDirectory(const ArchiveProfile& profile, const std::string& directory);

// The first source proposal beside archives under archiveRoot
// (ArchiveRule::GetSourceDirectoryProposals, folders that hold something) that no archive of the
// profile backs up; else the documents folder (ArchiveRule::GetDefaultSourceDirectory) where it
// exists and is as free; else empty: only a folder that exists and no archive uses.
std::string VelsumProposeSourceDirectory(const ArchiveProfile* profile, const std::string& archiveRoot);
// Quick Start's source: as VelsumProposeSourceDirectory, but also the documents folder that does
// not exist yet (Quick Start offers to make it).
std::string VelsumProposeFirstSourceDirectory(const ArchiveProfile* profile, const std::string& archiveRoot);

// Gives the new rule of the task its source (VelsumProposeSourceDirectory), a name after the
// source's last part, and its default archive directory. The name gets " 2", " 3", ... while an
// entry of the profile has it, or its directory is an entry's or already holds an archive.
// Without a source to propose the rule is left empty for the user to fill in.
void VelsumProposeNewArchive(ArchiveRule& rule, const ArchiveProfile* profile, const ArchiveRuleGroup* task,
                             const std::string& archiveRoot);
