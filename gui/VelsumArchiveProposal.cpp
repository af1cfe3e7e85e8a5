#include "VelsumArchiveProposal.h"

#include <vector>

#include "ArchiveProfile.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWFileSystem.h"

namespace {

// Names tried after the first: " 2" up to this number.
constexpr int kLastNameNumber = 999;

// Calls visit(task, entry) for every entry of the profile.
template <class Visit>
void ForEachEntry(const ArchiveProfile& profile, Visit visit) {
    for (const auto& task : profile.GetRuleGroups()) {
        for (const auto& entry : task->GetRuleProxies()) {
            visit(*task, *entry);
        }
    }
}

std::vector<std::string> ArchiveDirectories(const ArchiveProfile* profile) {
    std::vector<std::string> directories;
    if (profile != nullptr) {
        for (const std::string& directory : profile->GetTargetDirectories()) {
            if (!directory.empty()) {
                directories.push_back(directory);
            }
        }
    }
    return directories;
}

// The source directories of the profile's archives, as their settings files say.
std::vector<std::string> SourceDirectories(const ArchiveProfile* profile) {
    std::vector<std::string> sources;
    if (profile == nullptr) {
        return sources;
    }
    ForEachEntry(*profile, [&sources](const ArchiveRuleGroup&, const ArchiveRuleProxy& entry) {
        if (std::string(entry.GetTargetDirectory()).empty()) {
            return;
        }
        ArchiveRule rule;
        rule.LoadFromProxy(entry);
        if (rule.LoadRuleFile() && !std::string(rule.GetSourceDirectory()).empty()) {
            sources.push_back(rule.GetSourceDirectory());
        }
    });
    return sources;
}

// Whether one of the two folders is or holds the other; false for an empty one.
bool Overlap(const std::string& one, const std::string& other) {
    return !one.empty() && !other.empty() && (FWFileIsInTree(one, other) || FWFileIsInTree(other, one));
}

// Whether the folder is, holds or lies in one of the folders, by their texts or, where both
// exist, as resolved: a folder reached through a link is the folder itself.
bool OverlapsAny(const std::vector<std::string>& folders, const std::string& folder) {
    const std::string own = FWFileAddSeparator(folder);
    const std::string realOwn = FWFileRealPath(own);
    for (const std::string& known : folders) {
        const std::string other = FWFileAddSeparator(known);
        if (Overlap(own, other) || Overlap(realOwn, FWFileRealPath(other))) {
            return true;
        }
    }
    return false;
}

bool ContainsPath(const std::vector<std::string>& paths, const std::string& path) {
    for (const std::string& known : paths) {
        if (FWFilePathsEqual(FWFileAddSeparator(known), FWFileAddSeparator(path))) {
            return true;
        }
    }
    return false;
}

// Whether an entry of the profile other than own has the name.
bool NameInUse(const ArchiveProfile* profile, const ArchiveRuleProxy* own, const std::string& name) {
    bool used = false;
    if (profile != nullptr) {
        ForEachEntry(*profile, [&](const ArchiveRuleGroup&, const ArchiveRuleProxy& entry) {
            used = used || (&entry != own && std::string(entry.GetName()) == name);
        });
    }
    return used;
}

// base, or the first of "base 2", "base 3", ... that is not in use.
template <class InUse>
std::string FirstFreeName(const std::string& base, InUse inUse) {
    std::string name = base;
    for (int number = 2; number <= kLastNameNumber && inUse(name); ++number) {
        name = base + " " + std::to_string(number);
    }
    return name;
}

// The name given to an archive of the source: the source's last part.
std::string BaseName(const std::string& source) {
    return FWFileGetNamePart(FWFileRemoveSeparator(source));
}

// The first proposal that no archive of the profile backs up, neither lying in nor holding the
// source of one. Where none is left, the documents folder (ArchiveRule::GetDefaultSourceDirectory:
// an empty one is no proposal) when it neither holds nor lies in an archive's source or an
// archive, it does not hold the archives' root, and it exists or, with toMake, is still to be
// made; else empty.
std::string ProposeSource(const ArchiveProfile* profile, const std::string& archiveRoot, bool toMake) {
    const std::vector<std::string> used = SourceDirectories(profile);
    const std::vector<std::string> archives = ArchiveDirectories(profile);
    for (const std::string& proposal : ArchiveRule::GetSourceDirectoryProposals(archiveRoot, archives)) {
        if (!OverlapsAny(used, proposal)) {
            return proposal;
        }
    }
    const std::string documents = ArchiveRule::GetDefaultSourceDirectory(archiveRoot);
    if (documents.empty() || OverlapsAny(used, documents) || OverlapsAny(archives, documents) ||
        (!archiveRoot.empty() && FWFileIsInTree(documents, FWFileAddSeparator(archiveRoot)))) {
        return std::string();
    }
    FWNotification ignored;
    return toMake || FWFileDirectoryExists(ignored, documents) ? documents : std::string();
}

}  // namespace

std::string VelsumEntryOfArchiveDirectory(const ArchiveProfile& profile, const std::string& directory) {
    std::string holder;
    ForEachEntry(profile, [&](const ArchiveRuleGroup& task, const ArchiveRuleProxy& entry) {
        const std::string own = entry.GetTargetDirectory();
        if (holder.empty() && !own.empty() && !directory.empty() &&
            FWFilePathsEqual(FWFileAddSeparator(own), FWFileAddSeparator(directory))) {
            holder = "the archive '" + std::string(entry.GetName()) + "' of the task '" +
                     std::string(task.GetName()) + "'";
        }
    });
    return holder;
}

std::string VelsumProposeSourceDirectory(const ArchiveProfile* profile, const std::string& archiveRoot) {
    return ProposeSource(profile, archiveRoot, false);
}

std::string VelsumProposeFirstSourceDirectory(const ArchiveProfile* profile, const std::string& archiveRoot) {
    return ProposeSource(profile, archiveRoot, true);
}

void VelsumProposeNewArchive(ArchiveRule& rule, const ArchiveProfile* profile, const ArchiveRuleGroup* task,
                             const std::string& archiveRoot) {
    const std::string source = VelsumProposeSourceDirectory(profile, archiveRoot);
    if (source.empty()) {
        // Nothing is left to propose: the user chooses, and the page's checks say what is missing.
        return;
    }
    rule.SetSourceDirectory(source);
    rule.SetName(VelsumProposeArchiveName(source, profile, task, nullptr));
    // Without a task this raises, as the default directory does.
    rule.SetTargetDirectory(rule.GetDefaultTargetDirectory(task));
}

std::string VelsumProposeArchiveName(const std::string& source, const ArchiveProfile* profile,
                                     const ArchiveRuleGroup* task, const ArchiveRuleProxy* own) {
    const std::vector<std::string> archives = ArchiveDirectories(profile);
    ArchiveRule probe;
    const auto inUse = [&](const std::string& name) {
        probe.SetName(name);
        probe.SetTargetDirectory(probe.GetDefaultTargetDirectory(task));
        return NameInUse(profile, own, name) || ContainsPath(archives, probe.GetTargetDirectory()) ||
               probe.ContainsBackupData();
    };
    return FirstFreeName(BaseName(source), inUse);
}

std::string VelsumProposeTaskName(const ArchiveProfile* profile, const std::string& base) {
    return FirstFreeName(base, [profile](const std::string& name) {
        if (profile == nullptr) {
            return false;
        }
        for (const auto& task : profile->GetRuleGroups()) {
            if (std::string(task->GetName()) == name) {
                return true;
            }
        }
        return false;
    });
}

bool VelsumIsProposedArchiveName(const std::string& name, const std::string& source) {
    const std::string base = BaseName(source);
    if (name == base) {
        return true;
    }
    const std::string prefix = base + " ";
    if (base.empty() || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    const std::string number = name.substr(prefix.size());
    if (number.empty() || number.size() > std::to_string(kLastNameNumber).size() || number[0] == '0' ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const int value = std::stoi(number);
    return value >= 2 && value <= kLastNameNumber;
}
