// What a new archive is given beside the profile's archives: a source, a name and an archive
// directory that none of them uses yet; a new task's name that no task has; and the entry that
// already holds an archive directory.
#pragma once

#include <string>

class ArchiveProfile;
class ArchiveRule;
class ArchiveRuleGroup;
class ArchiveRuleProxy;

// The entry of the profile whose archive directory is directory, as "the archive '<name>' of the
// task '<task>'"; empty when none is.
std::string VelsumEntryOfArchiveDirectory(const ArchiveProfile& profile, const std::string& directory);

// The first source proposal beside archives under archiveRoot
// (ArchiveRule::GetSourceDirectoryProposals, folders that hold something) that neither lies in nor
// holds the source of an archive of the profile, also through a link; else the documents folder
// (ArchiveRule::GetDefaultSourceDirectory) where it exists and is as free; else empty: only a
// folder that exists and whose files no archive backs up yet.
std::string VelsumProposeSourceDirectory(const ArchiveProfile* profile, const std::string& archiveRoot);
// Quick Start's source: as VelsumProposeSourceDirectory, but also the documents folder that does
// not exist yet (Quick Start offers to make it).
std::string VelsumProposeFirstSourceDirectory(const ArchiveProfile* profile, const std::string& archiveRoot);

// Gives the new rule of the task its source (VelsumProposeSourceDirectory), its name
// (VelsumProposeArchiveName) and its default archive directory. Without a source to propose the
// rule is left empty for the user to fill in.
void VelsumProposeNewArchive(ArchiveRule& rule, const ArchiveProfile* profile, const ArchiveRuleGroup* task,
                             const std::string& archiveRoot);
// The name proposed to a new archive of the task with the source: the source's last part, with
// " 2", " 3", ... while an entry of the profile other than own has it, or its default directory is
// an entry's or already holds an archive. Raises without a task, as the default directory does.
std::string VelsumProposeArchiveName(const std::string& source, const ArchiveProfile* profile,
                                     const ArchiveRuleGroup* task, const ArchiveRuleProxy* own);
// Whether the name is one VelsumProposeArchiveName may give for the source: its last part, alone or
// with a number from 2 up, or empty for an empty source.
bool VelsumIsProposedArchiveName(const std::string& name, const std::string& source);
// The name of a new task: base, or the first of "base 2", "base 3", ... that no task of the
// profile has.
std::string VelsumProposeTaskName(const ArchiveProfile* profile, const std::string& base);
