// The source directories proposed to a new archive: folders that exist and hold the user's files,
// never one that would hold the archive or lie in it.
#include <algorithm>
#include <string>
#include <vector>

#include "ArchiveRule.h"
#include "FWDirectory.h"
#include "FWFileSystem.h"

namespace {

const char* const kDocumentsFolderName = "Documents/";
// An archive's folder lies this deep at most in a folder that holds it: the task's, the archive's.
constexpr int kArchiveDepth = 2;

bool IsHidden(const std::string& name) {
    return name.empty() || name[0] == '.';
}

// The folder with a trailing separator when it exists and lists a visible entry.
bool HoldsSomething(const std::string& folder) {
    FWDirectory listing(folder, FWFileTimeType::Broken);
    listing.SetKindsOnly(true);
    listing.SetFollowLinks(false);
    for (bool more = listing.First(); more; more = listing.Next()) {
        if (!IsHidden(listing.GetName())) {
            return true;
        }
    }
    return false;
}

// Whether the folder, or a folder up to depth levels below it, is an archive: a task's folder
// under the archives' root holds archives one level down.
bool HoldsArchives(const std::string& folder, int depth) {
    ArchiveRule probe;
    probe.SetTargetDirectory(folder);
    if (probe.ContainsBackupData()) {
        return true;
    }
    if (depth == 0) {
        return false;
    }
    FWDirectory listing(folder, FWFileTimeType::Broken);
    listing.SetKindsOnly(true);
    listing.SetFollowLinks(false);
    for (bool more = listing.First(); more; more = listing.Next()) {
        const std::string name = listing.GetName();
        if (name != "." && name != ".." && !listing.GetStat().isFile &&
            HoldsArchives(folder + name + FWFileSeparator, depth - 1)) {
            return true;
        }
    }
    return false;
}

// The home folder's visible folders, sorted by name.
std::vector<std::string> VisibleFolders(const std::string& home) {
    std::vector<std::string> folders;
    FWDirectory listing(home, FWFileTimeType::Broken);
    listing.SetKindsOnly(true);
    listing.SetFollowLinks(false);
    for (bool more = listing.First(); more; more = listing.Next()) {
        if (!IsHidden(listing.GetName()) && !listing.GetStat().isFile) {
            folders.push_back(home + listing.GetName() + FWFileSeparator);
        }
    }
    std::sort(folders.begin(), folders.end(), FWFilePathLess);
    return folders;
}

}  // namespace

std::vector<std::string> ArchiveRule::GetSourceDirectoryProposals(const std::string& archiveRoot,
                                                                  const std::vector<std::string>& archives) {
    const std::string home = GetDefaultSourceDirectory();
    if (home.empty()) {
        return {};
    }
    const std::string root = archiveRoot.empty() ? archiveRoot : FWFileAddSeparator(archiveRoot);
    // Holds neither the archives' folder nor an archive, and lies in no archive.
    const auto apart = [&root, &archives](const std::string& folder) {
        if (!root.empty() && FWFileIsInTree(folder, root)) {
            return false;
        }
        for (const std::string& archive : archives) {
            const std::string directory = FWFileAddSeparator(archive);
            if (FWFileIsInTree(folder, directory) || FWFileIsInTree(directory, folder)) {
                return false;
            }
        }
        return true;
    };
    std::vector<std::string> proposals;
    if (apart(home)) {
        proposals.push_back(home);
    }
    const auto add = [&](const std::string& folder) {
        for (const std::string& known : proposals) {
            if (FWFilePathsEqual(known, folder)) {
                return;
            }
        }
        if (apart(folder) && HoldsSomething(folder) && !HoldsArchives(folder, kArchiveDepth)) {
            proposals.push_back(folder);
        }
    };
    const std::string documents = FWFileAddSeparator(FWFileGetSpecialFolder(FWSpecialFolderDocuments));
    if (!documents.empty()) {
        add(documents);
    }
    // Without user-dirs the documents folder is the home folder: "Documents" still comes first.
    add(home + kDocumentsFolderName);
    for (const std::string& folder : VisibleFolders(home)) {
        add(folder);
    }
    return proposals;
}

std::string ArchiveRule::GetDefaultSourceDirectory(const std::string& archiveRoot) {
    const std::vector<std::string> proposals = GetSourceDirectoryProposals(archiveRoot, {});
    if (!proposals.empty()) {
        return proposals.front();
    }
    const std::string home = GetDefaultSourceDirectory();
    if (home.empty()) {
        return home;
    }
    const std::string root = FWFileAddSeparator(archiveRoot);
    const std::string documents = FWFileAddSeparator(FWFileGetSpecialFolder(FWSpecialFolderDocuments));
    if (!FWFilePathsEqual(documents, home) && !FWFileIsInTree(documents, root)) {
        return documents;
    }
    const std::string fallback = home + kDocumentsFolderName;
    // Nothing inside the home folder is left to propose: the wizard's check then says why.
    return FWFileIsInTree(fallback, root) ? home : fallback;
}
