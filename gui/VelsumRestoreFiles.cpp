/*
 * Builds a directory tree over the archive's flat file list and keeps the version chosen for each
 * file by its place in that list. Assign walks the list once, and NodeOf makes each directory node
 * after its parents. Choose and ChooseBelow write into m_choices and pass the net change in chosen
 * files to AddChosen, which keeps chosenBelow and m_chosenDirectories in step up the parent chain.
 * GetSelection reads the choices back by path, and ReduceList reads them by position, so it needs
 * the same list that Assign saw.
 */
#include "VelsumRestoreFiles.h"

#include <iterator>

#include "ArchiveFile.h"

void VelsumRestoreFiles::Clear() {
    m_directories.clear();
    m_index.clear();
    m_choices.clear();
    m_fileDirectories.clear();
    m_chosenDirectories = 0;
    m_runs = ArchiveRunRecord();
}

void VelsumRestoreFiles::Assign(const ArchiveRule::FileList& files, const ArchiveRunRecord& runs) {
    Clear();
    m_runs = runs;
    m_choices.assign(files.size(), nullptr);
    m_fileDirectories.reserve(files.size());
    // The files of one directory stand together: the last directory found serves most of them.
    size_t last = None;
    std::string lastKey;
    size_t index = 0;
    for (const auto& file : files) {
        const std::string& path = file->GetPath();
        const size_t slash = path.rfind('/');
        // The key is the path up to and including its last slash, so "a/b/c.txt" gives "a/b/", and
        // "c.txt", with no slash, gives "" for the root.
        const size_t keyLength = slash == std::string::npos ? 0 : slash + 1;
        if (last == None || lastKey.compare(0, std::string::npos, path, 0, keyLength) != 0) {
            lastKey.assign(path, 0, keyLength);
            last = NodeOf(lastKey);
        }
        // index is the file's place in the list, the same place that m_choices and
        // m_fileDirectories use for it.
        m_directories[last].entries.push_back({file.get(), index++});
        m_fileDirectories.push_back(static_cast<uint32_t>(last));
    }
}

size_t VelsumRestoreFiles::NodeOf(const std::string& key) {
    const auto found = m_index.find(key);
    if (found != m_index.end()) {
        return found->second;
    }
    // The root first, so that it is node 0.
    const size_t parent = key.empty() ? None : NodeOf(VelsumRestoreDirectoryKey(key));
    // The recursion has already made every ancestor, so a node's number is always larger than its
    // parent's: "a/b/" takes "a/" as its parent, and "a/" takes "".
    const size_t node = m_directories.size();
    m_directories.push_back(Directory{key, parent, {}, 0});
    m_index.emplace(key, node);
    if (parent != None) {
        m_directories[parent].entries.push_back({nullptr, node});
    }
    return node;
}

size_t VelsumRestoreFiles::FindDirectory(const std::string& key) const {
    const auto found = m_index.find(key);
    return found == m_index.end() ? None : found->second;
}

void VelsumRestoreFiles::AddChosen(size_t directory, ptrdiff_t change) {
    if (change == 0) {
        return;
    }
    for (size_t node = directory; node != None; node = m_directories[node].parent) {
        Directory& entry = m_directories[node];
        const bool before = entry.chosenBelow != 0;
        entry.chosenBelow = static_cast<size_t>(static_cast<ptrdiff_t>(entry.chosenBelow) + change);
        // m_chosenDirectories changes only when a count passes between zero and nonzero, and the
        // root is never counted.
        if (node != 0 && before != (entry.chosenBelow != 0)) {
            m_chosenDirectories += before ? -1 : 1;
        }
    }
}

void VelsumRestoreFiles::Choose(size_t file, const ArchiveFileVersion* version) {
    const ArchiveFileVersion*& choice = m_choices[file];
    // change is -1, 0 or 1. Swapping one version for another gives 0 and leaves every count as it
    // is.
    const ptrdiff_t change = (version != nullptr ? 1 : 0) - (choice != nullptr ? 1 : 0);
    choice = version;
    AddChosen(m_fileDirectories[file], change);
}

void VelsumRestoreFiles::ChooseBelow(size_t directory, bool tick, int64_t snapshot) {
    // The reach back depends only on the snapshot, so it is worked out once for the whole walk.
    const int64_t since = m_runs.ReachBack(snapshot);
    std::vector<size_t> pending = {directory};
    while (!pending.empty()) {
        const size_t node = pending.back();
        pending.pop_back();
        ptrdiff_t change = 0;
        for (const Entry& entry : m_directories[node].entries) {
            if (entry.file == nullptr) {
                pending.push_back(entry.index);
                continue;
            }
            const ArchiveFileVersion*& choice = m_choices[entry.index];
            const ArchiveFileVersion* version = tick ? entry.file->GetVersionAt(snapshot, since) : nullptr;
            // Ticking never clears a choice: a file with no version at the snapshot keeps what it
            // had and adds nothing to change.
            if (tick && version == nullptr) {
                continue;
            }
            change += (version != nullptr ? 1 : 0) - (choice != nullptr ? 1 : 0);
            choice = version;
        }
        // Each node sends only its own files' change up its parent chain, so the files of a
        // subdirectory are counted once, when that subdirectory is popped.
        AddChosen(node, change);
    }
}

VelsumRestoreSelectionMap VelsumRestoreFiles::GetSelection() const {
    VelsumRestoreSelectionMap selection;
    for (const Directory& directory : m_directories) {
        for (const Entry& entry : directory.entries) {
            if (entry.file != nullptr && m_choices[entry.index] != nullptr) {
                selection.emplace(entry.file->GetPath(), m_choices[entry.index]);
            }
        }
    }
    return selection;
}

void VelsumRestoreFiles::ReduceList(ArchiveRule::FileList& files) const {
    size_t index = 0;
    // index counts every element, erased ones too, so it stays the file's place in the list as
    // Assign saw it.
    for (auto file = files.begin(); file != files.end(); ++index) {
        const ArchiveFileVersion* chosen = index < m_choices.size() ? m_choices[index] : nullptr;
        if (chosen == nullptr) {
            file = files.erase(file);
            continue;
        }
        (*file)->KeepOnly(*chosen);
        ++file;
    }
}
