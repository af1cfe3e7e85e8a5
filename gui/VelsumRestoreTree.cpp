// The restore wizard's file tree and its selection: filling the tree from the scanned archive,
// the snapshot dates, and ticking directories, files and versions.
#include "VelsumRestoreTree.h"

#include <wx/choice.h>
#include <wx/imaglist.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <cstdint>
#include <iterator>

#include "ArchiveFile.h"
#include "ArchiveRule.h"
#include "FWFileSystem.h"
#include "FWStringConverter.h"
#include "VelsumRestoreWizard.h"
#include "wxFWString.h"
#include "wxImageRegistry.h"

namespace {

const wxSize kImageSize(32, 16);
const char* const kImageNames[] = {"uncheckfolder", "checkfolder",  "uncheckfile",
                                   "checkfile",     "uncheckclock", "checkclock"};
const char* const kLatestEntry = "latest version available (includes deleted files)";
constexpr int kDecimal = 10;

int Kind(int image) {
    return image / 2;
}
bool IsTicked(int image) {
    return (image & 1) != 0;
}
bool HasPrefix(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A date-time in the user's locale; empty for an unset one.
std::string DateText(const FWDateTime& time) {
    return time.IsNull() ? std::string() : FWStringConverter::Local().FormatDateTime(time.GetValue(), false);
}

wxString VersionText(const ArchiveFileVersion& version) {
    const FWInteger size = version.GetSize();
    return wxStringFromStd(
        DateText(version.GetTimeStamp()) + " (" +
        (size.IsNull() ? std::string() : FWStringConverter::Local().FromLong(size.GetValue(), kDecimal)) +
        "KB, valid until " + DateText(version.GetValidThru()) + ")");
}

}  // namespace

VelsumRestoreTreeCtrl::VelsumRestoreTreeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position,
                                             const wxSize& size, long style, const wxString& name)
    : wxGenericTreeCtrl(parent, id, position, size, style, wxDefaultValidator, name) {
    auto* images = new wxImageList(kImageSize.GetWidth(), kImageSize.GetHeight(), true);
    for (const char* imageName : kImageNames) {
        images->Add(wxGetImageRegistry().GetBitmap(imageName, kImageSize));
    }
    AssignImageList(images);
    m_checkBoxWidth = kImageSize.GetWidth() / 2;
}

void VelsumRestoreWizard::FillTree() {
    ArchiveRule* rule = GetRule();
    m_tree->Freeze();
    m_tree->DeleteAllItems();
    m_itemsByPath.clear();
    m_directories.clear();
    m_directoryIndex.clear();
    m_selection.clear();
    m_snapshotDates = VelsumRestoreSnapshotDates(*rule);
    // The files of one directory stand together: the last directory found serves most of them.
    size_t last = SIZE_MAX;
    std::string lastKey;
    for (const auto& file : rule->GetTargetFiles()) {
        const std::string& path = file->GetPath();
        const size_t slash = path.rfind('/');
        const size_t keyLength = slash == std::string::npos ? 0 : slash + 1;
        if (last == SIZE_MAX || lastKey.compare(0, std::string::npos, path, 0, keyLength) != 0) {
            lastKey.assign(path, 0, keyLength);
            last = DirectoryNodeOf(lastKey);
        }
        m_directories[last].entries.push_back({file.get(), 0});
    }
    if (!m_directories.empty()) {
        const wxTreeItemId root =
            m_tree->AddRoot(wxStringFromStd(rule->GetSourceDirectory()), VelsumRestoreImageFolder);
        m_directories[0].item = root;
        m_itemsByPath[std::string()] = root;
        m_tree->SetItemHasChildren(root, true);
        m_tree->Expand(root);
    }

    m_snapshotChoice->Clear();
    m_snapshotChoice->Append(kLatestEntry);
    for (const std::string& text : VelsumRestoreSnapshotTexts(m_snapshotDates)) {
        m_snapshotChoice->Append(wxStringFromStd(text));
    }
    m_snapshotChoice->SetSelection(m_snapshotDates.empty() ? 0 : 1);

    m_tree->Thaw();
    m_selectedDirectories = 0;
    m_selectedFiles = 0;
    FormatSelection();
}

size_t VelsumRestoreWizard::DirectoryNodeOf(const std::string& key) {
    const auto found = m_directoryIndex.find(key);
    if (found != m_directoryIndex.end()) {
        return found->second;
    }
    // The root first, so that it is node 0.
    const size_t parent = key.empty() ? SIZE_MAX : DirectoryNodeOf(VelsumRestoreDirectoryKey(key));
    const size_t node = m_directories.size();
    m_directories.push_back(DirectoryNode{key, wxTreeItemId(), {}});
    m_directoryIndex.emplace(key, node);
    if (parent != SIZE_MAX) {
        m_directories[parent].entries.push_back({nullptr, node});
    }
    return node;
}

void VelsumRestoreWizard::OnTreeExpanding(wxTreeEvent& event) {
    const wxTreeItemId item = event.GetItem();
    if (item.IsOk() && m_tree->GetChildrenCount(item, false) == 0) {
        AddChildItems(item);
    }
    event.Skip();
}

void VelsumRestoreWizard::AddChildItems(const wxTreeItemId& item) {
    auto* data = static_cast<VelsumRestoreItemData*>(m_tree->GetItemData(item));
    if (data != nullptr) {
        if (data->m_file == nullptr) {
            return;
        }
        // The newest version on top.
        const ArchiveFile& file = *data->m_file;
        const std::string path = file.GetPath();
        const auto selected = m_selection.find(path);
        for (const auto& version : file.GetFileVersions()) {
            const bool ticked = selected != m_selection.end() && selected->second == version.get();
            const wxTreeItemId versionItem =
                m_tree->PrependItem(item, VersionText(*version),
                                    ticked ? VelsumRestoreImageVersionTicked : VelsumRestoreImageVersion, -1,
                                    new VelsumRestoreItemData(nullptr, version.get()));
            m_itemsByPath[VelsumRestoreVersionKey(path, *version)] = versionItem;
        }
        return;
    }
    const auto node = m_directoryIndex.find(GetItemPath(item));
    if (node == m_directoryIndex.end()) {
        return;
    }
    for (const DirectoryNode::Entry& entry : m_directories[node->second].entries) {
        if (entry.file == nullptr) {
            DirectoryNode& directory = m_directories[entry.directory];
            const bool ticked = VelsumRestoreHasSelectionBelow(m_selection, directory.key);
            directory.item = m_tree->AppendItem(
                item,
                wxStringFromStd(FWFileAddSeparator(FWFileGetNamePart(FWFileRemoveSeparator(directory.key)))),
                ticked ? VelsumRestoreImageFolderTicked : VelsumRestoreImageFolder);
            m_tree->SetItemHasChildren(directory.item, true);
            m_itemsByPath[directory.key] = directory.item;
            continue;
        }
        const std::string path = entry.file->GetPath();
        const bool ticked = m_selection.count(path) != 0;
        const wxTreeItemId fileItem =
            m_tree->AppendItem(item, wxStringFromStd(FWFileGetNamePart(path)),
                               ticked ? VelsumRestoreImageFileTicked : VelsumRestoreImageFile, -1,
                               new VelsumRestoreItemData(entry.file, nullptr));
        m_tree->SetItemHasChildren(fileItem, !entry.file->GetFileVersions().empty());
        m_itemsByPath[path] = fileItem;
    }
}

std::string VelsumRestoreWizard::GetItemPath(const wxTreeItemId& item) const {
    const wxTreeItemId parent = m_tree->GetItemParent(item);
    if (!parent.IsOk()) {
        return std::string();
    }
    return GetItemPath(parent) + wxStringToStd(m_tree->GetItemText(item));
}

void VelsumRestoreWizard::OnTreeLeftDown(wxMouseEvent& event) {
    const wxPoint point = event.GetPosition();
    int flags = 0;
    const wxTreeItemId item = m_tree->HitTest(point, flags);
    if (item.IsOk() && (flags & wxTREE_HITTEST_ONITEMICON) != 0) {
        int rightFlags = 0;
        const wxTreeItemId right =
            m_tree->HitTest(point + wxPoint(m_tree->GetCheckBoxWidth(), 0), rightFlags);
        if (right == item && (rightFlags & wxTREE_HITTEST_ONITEMICON) != 0) {
            ToggleItem(item);
            return;
        }
    }
    event.Skip();
}

int64_t VelsumRestoreWizard::GetSnapshot() const {
    const int entry = m_snapshotChoice->GetSelection();
    if (entry <= 0 || static_cast<size_t>(entry) > m_snapshotDates.size()) {
        return VelsumRestoreLatest;
    }
    return *std::next(m_snapshotDates.rbegin(), entry - 1);
}

void VelsumRestoreWizard::ToggleItem(const wxTreeItemId& item) {
    const int64_t snapshot = GetSnapshot();
    const int image = m_tree->GetItemImage(item);
    const bool tick = !IsTicked(image);
    auto* data = static_cast<VelsumRestoreItemData*>(m_tree->GetItemData(item));
    switch (Kind(image)) {
        case 0: {
            const std::string prefix = GetItemPath(item);
            // One pass over the files, then one redraw of the items that exist; the pointer
            // says so while a large archive takes its moment.
            const wxBusyCursor busy;
            m_tree->Freeze();
            auto hint = m_selection.lower_bound(prefix);
            if (tick) {
                for (const auto& file : GetRule()->GetTargetFiles()) {
                    std::string path = file->GetPath();
                    if (!HasPrefix(path, prefix)) {
                        continue;
                    }
                    if (ArchiveFileVersion* version = VelsumRestoreVersionAt(*file, snapshot)) {
                        // Files come in path order: each goes in after the one before.
                        hint = std::next(m_selection.insert_or_assign(hint, std::move(path), version));
                    }
                }
            } else {
                while (hint != m_selection.end() && HasPrefix(hint->first, prefix)) {
                    hint = m_selection.erase(hint);
                }
            }
            for (const auto& [path, fileItem] : m_itemsByPath) {
                auto* fileData = HasPrefix(path, prefix)
                                     ? static_cast<VelsumRestoreItemData*>(m_tree->GetItemData(fileItem))
                                     : nullptr;
                if (fileData != nullptr && fileData->m_file != nullptr) {
                    UpdateFileTicks(*fileData->m_file);
                }
            }
            UpdateDirectoryTicks();
            m_tree->Thaw();
            break;
        }
        case 1:
            if (data == nullptr || data->m_file == nullptr) {
                return;
            }
            if (!tick) {
                m_selection.erase(data->m_file->GetPath());
            } else if (ArchiveFileVersion* version = VelsumRestoreVersionAt(*data->m_file, snapshot)) {
                m_selection[data->m_file->GetPath()] = version;
            }
            UpdateFileTicks(*data->m_file);
            UpdateDirectoryTicks();
            break;
        case 2: {
            auto* fileData =
                static_cast<VelsumRestoreItemData*>(m_tree->GetItemData(m_tree->GetItemParent(item)));
            if (data == nullptr || data->m_version == nullptr || fileData == nullptr ||
                fileData->m_file == nullptr) {
                return;
            }
            if (tick) {
                m_selection[fileData->m_file->GetPath()] = data->m_version;
            } else {
                m_selection.erase(fileData->m_file->GetPath());
            }
            UpdateFileTicks(*fileData->m_file);
            UpdateDirectoryTicks();
            break;
        }
        default:
            break;
    }
    FormatSelection();
}

void VelsumRestoreWizard::SetTick(const wxTreeItemId& item, int image) {
    if (m_tree->GetItemImage(item) != image) {
        m_tree->SetItemImage(item, image);
    }
}

void VelsumRestoreWizard::UpdateFileTicks(const ArchiveFile& file) {
    const std::string& path = file.GetPath();
    const auto fileItem = m_itemsByPath.find(path);
    if (fileItem == m_itemsByPath.end()) {
        return;
    }
    const auto selected = m_selection.find(path);
    const ArchiveFileVersion* version = selected != m_selection.end() ? selected->second : nullptr;
    SetTick(fileItem->second, version != nullptr ? VelsumRestoreImageFileTicked : VelsumRestoreImageFile);
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = m_tree->GetFirstChild(fileItem->second, cookie); child.IsOk();
         child = m_tree->GetNextChild(fileItem->second, cookie)) {
        auto* data = static_cast<VelsumRestoreItemData*>(m_tree->GetItemData(child));
        if (data != nullptr && data->m_version != nullptr) {
            SetTick(child,
                    data->m_version == version ? VelsumRestoreImageVersionTicked : VelsumRestoreImageVersion);
        }
    }
}

void VelsumRestoreWizard::UpdateDirectoryTicks() {
    m_selectedDirectories = 0;
    for (const DirectoryNode& directory : m_directories) {
        const bool ticked = VelsumRestoreHasSelectionBelow(m_selection, directory.key);
        if (ticked && !directory.key.empty()) {
            ++m_selectedDirectories;
        }
        if (directory.item.IsOk()) {
            SetTick(directory.item, ticked ? VelsumRestoreImageFolderTicked : VelsumRestoreImageFolder);
        }
    }
    m_selectedFiles = static_cast<int>(m_selection.size());
}

void VelsumRestoreWizard::FormatSelection() {
    if (m_statusBar != nullptr) {
        m_statusBar->SetStatusText(
            wxStringFromStd(VelsumRestoreFormatSelection(m_selectedDirectories, m_selectedFiles)), 0);
    }
}
