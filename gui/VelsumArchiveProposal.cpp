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

// Whether the folder is, holds or lies in one of the folders.
bool OverlapsAny(const std::vector<std::string>& folders, const std::string& folder) {
    const std::string own = FWFileAddSeparator(folder);
    for (const std::string& known : folders) {
        const std::string other = FWFileAddSeparator(known);
        if (FWFileIsInTree(own, other) || FWFileIsInTree(other, own)) {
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

bool NameInUse(const ArchiveProfile* profile, const std::string& name) {
    bool used = false;
    if (profile != nullptr) {
        ForEachEntry(*profile, [&used, &name](const ArchiveRuleGroup&, const ArchiveRuleProxy& entry) {
            used = used || std::string(entry.GetName()) == name;
        });
    }
    return used;
}

// The first proposal that no archive of the profile backs up. Where none is left, the documents
// folder (ArchiveRule::GetDefaultSourceDirectory: an empty one is no proposal) when no archive
// backs it up, it neither holds nor lies in an archive, it does not hold the archives' root, and
// it exists or, with toMake, is still to be made; else empty.
std::string ProposeSource(const ArchiveProfile* profile, const std::string& archiveRoot, bool toMake) {
    const std::vector<std::string> used = SourceDirectories(profile);
    const std::vector<std::string> archives = ArchiveDirectories(profile);
    for (const std::string& proposal : ArchiveRule::GetSourceDirectoryProposals(archiveRoot, archives)) {
        if (!ContainsPath(used, proposal)) {
            return proposal;
        }
    }
    const std::string documents = ArchiveRule::GetDefaultSourceDirectory(archiveRoot);
    if (documents.empty() || ContainsPath(used, documents) || OverlapsAny(archives, documents) ||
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
    const std::string base = FWFileGetNamePart(FWFileRemoveSeparator(source));
    rule.SetSourceDirectory(source);
    rule.SetName(base);
    // Without a task this raises, as the default directory does.
    rule.SetTargetDirectory(rule.GetDefaultTargetDirectory(task));
    const std::vector<std::string> archives = ArchiveDirectories(profile);
    const auto inUse = [&](const std::string& name) {
        ArchiveRule probe;
        probe.SetTargetDirectory(rule.GetTargetDirectory());
        return NameInUse(profile, name) || ContainsPath(archives, rule.GetTargetDirectory()) ||
               probe.ContainsBackupData();
    };
    for (int number = 2; number <= kLastNameNumber && inUse(rule.GetName()); ++number) {
        rule.SetName(base + " " + std::to_string(number));
        rule.SetTargetDirectory(rule.GetDefaultTargetDirectory(task));
    }
}
