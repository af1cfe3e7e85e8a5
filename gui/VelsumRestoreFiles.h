// The restore wizard's files by directory, with the version chosen for each file, without a
// window. Ticking a directory of many files walks them once and allocates nothing: each file's
// choice is a place in an array, and each directory counts the chosen files in and below it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ArchiveRule.h"
#include "VelsumRestoreSelection.h"

class VelsumRestoreFiles {
public:
    static constexpr size_t None = SIZE_MAX;

    // An entry of a directory: a file, by its place in the file list, or (file null) the
    // directory of that node.
    struct Entry {
        ArchiveFile* file;
        size_t index;
    };
    struct Directory {
        // "" for the root, else the path ending with "/".
        std::string key;
        size_t parent;
        std::vector<Entry> entries;
        // Chosen files in this directory and below it.
        size_t chosenBelow;
    };

    // The directories of the list's files (node 0 is the root when there is a file), every
    // file without a choice. The list must stay as it is while this refers to it. The runs that
    // did not end well (ArchiveRule::GetRunRecord) tell what their dates give a file they did
    // not reach.
    void Assign(const ArchiveRule::FileList& files, const ArchiveRunRecord& runs = ArchiveRunRecord());
    void Clear();

    const std::vector<Directory>& GetDirectories() const { return m_directories; }
    // The node of the directory key, None when no file lies below it.
    size_t FindDirectory(const std::string& key) const;
    // The version chosen for the file at the place in the list, null when none.
    const ArchiveFileVersion* GetChoice(size_t file) const { return m_choices[file]; }
    // Chooses the version (null: none) for the file at the place in the list.
    void Choose(size_t file, const ArchiveFileVersion* version);
    // The version of the file at the snapshot (ArchiveFile::GetVersionAt, after the runs that
    // did not end well); null for none.
    const ArchiveFileVersion* VersionAt(const ArchiveFile& file, int64_t snapshot) const {
        return file.GetVersionAt(snapshot, m_runs.ReachBack(snapshot));
    }
    // Every file in and below the directory: ticked, its version at the snapshot (a file
    // without one keeps its choice); unticked, none.
    void ChooseBelow(size_t directory, bool tick, int64_t snapshot);
    bool HasChoiceBelow(size_t directory) const { return m_directories[directory].chosenBelow != 0; }
    size_t GetChosenFiles() const { return m_directories.empty() ? 0 : m_directories[0].chosenBelow; }
    // Directories other than the root with a chosen file below them.
    int GetChosenDirectories() const { return m_chosenDirectories; }
    // The chosen versions by path.
    VelsumRestoreSelectionMap GetSelection() const;
    // Leaves in the list it was assigned exactly the chosen files, each with its chosen version
    // only.
    void ReduceList(ArchiveRule::FileList& files) const;

private:
    // The node of the key, made with those above it.
    size_t NodeOf(const std::string& key);
    // Adds the change of chosen files to the directory and those above it.
    void AddChosen(size_t directory, ptrdiff_t change);

    std::vector<Directory> m_directories;
    std::unordered_map<std::string, size_t> m_index;
    std::vector<const ArchiveFileVersion*> m_choices;
    // The directory node of each file.
    std::vector<uint32_t> m_fileDirectories;
    int m_chosenDirectories = 0;
    ArchiveRunRecord m_runs;
};
