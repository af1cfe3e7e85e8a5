// The restore wizard's file tree and its selection: filling the tree from the scanned archive,
// the snapshot dates, and ticking directories, files and versions.
#include "VelsumRestoreTree.h"

#include <wx/choice.h>
#include <wx/imaglist.h>
#include <wx/statusbr.h>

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
    m_selection.clear();
    m_snapshotDates = VelsumRestoreSnapshotDates(*rule);
    for (const auto& file : rule->GetTargetFiles()) {
        const std::string path = file->GetPath();
        const wxTreeItemId directory = GetDirectoryItem(path);
        const wxTreeItemId fileItem =
            m_tree->AppendItem(directory, wxStringFromStd(FWFileGetNamePart(path)), VelsumRestoreImageFile,
                               -1, new VelsumRestoreItemData(file.get(), nullptr));
        m_itemsByPath[path] = fileItem;
        // The newest version on top.
        for (const auto& version : file->GetFileVersions()) {
            const wxTreeItemId versionItem =
                m_tree->PrependItem(fileItem, VersionText(*version), VelsumRestoreImageVersion, -1,
                                    new VelsumRestoreItemData(nullptr, version.get()));
            m_itemsByPath[VelsumRestoreVersionKey(path, *version)] = versionItem;
        }
    }
    const wxTreeItemId root = m_tree->GetRootItem();
    if (root.IsOk()) {
        m_tree->SetItemText(root, wxStringFromStd(rule->GetSourceDirectory()));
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

wxTreeItemId VelsumRestoreWizard::GetDirectoryItem(const std::string& path) {
    const std::string directory = VelsumRestoreDirectoryKey(path);
    const auto found = m_itemsByPath.find(directory);
    if (found != m_itemsByPath.end()) {
        return found->second;
    }
    m_itemsByPath.emplace(directory, wxTreeItemId());
    wxTreeItemId item;
    if (directory.empty()) {
        item = m_tree->AddRoot(wxString(), VelsumRestoreImageFolder);
    } else {
        const wxString text =
            wxStringFromStd(FWFileAddSeparator(FWFileGetNamePart(FWFileRemoveSeparator(directory))));
        item = m_tree->AppendItem(GetDirectoryItem(directory), text, VelsumRestoreImageFolder);
    }
    m_itemsByPath[directory] = item;
    return item;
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
            if (tick) {
                for (const auto& file : GetRule()->GetTargetFiles()) {
                    if (HasPrefix(file->GetPath(), prefix)) {
                        SelectFileVersion(file.get(), snapshot);
                        UpdateFileChecks(file.get());
                    }
                }
            } else {
                for (auto entry = m_selection.lower_bound(prefix);
                     entry != m_selection.end() && HasPrefix(entry->first, prefix);) {
                    const std::string key = entry->first;
                    entry = m_selection.erase(entry);
                    const auto fileItem = m_itemsByPath.find(key);
                    if (fileItem == m_itemsByPath.end()) {
                        continue;
                    }
                    if (auto* fileData =
                            static_cast<VelsumRestoreItemData*>(m_tree->GetItemData(fileItem->second))) {
                        UpdateFileChecks(fileData->m_file);
                    }
                }
            }
            break;
        }
        case 1:
            if (data == nullptr || data->m_file == nullptr) {
                return;
            }
            if (tick) {
                SelectFileVersion(data->m_file, snapshot);
            } else {
                m_selection.erase(data->m_file->GetPath());
            }
            UpdateFileChecks(data->m_file);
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
            UpdateFileChecks(fileData->m_file);
            break;
        }
        default:
            break;
    }
    FormatSelection();
}

void VelsumRestoreWizard::SelectFileVersion(ArchiveFile* file, int64_t snapshot) {
    if (ArchiveFileVersion* version = VelsumRestoreVersionAt(*file, snapshot)) {
        m_selection[file->GetPath()] = version;
    }
}

void VelsumRestoreWizard::UpdateFileChecks(ArchiveFile* file) {
    const std::string key = file->GetPath();
    const auto selected = m_selection.find(key);
    ArchiveFileVersion* version = selected != m_selection.end() ? selected->second : nullptr;
    const auto fileItem = m_itemsByPath.find(key);
    if (fileItem != m_itemsByPath.end()) {
        const bool ticked = version != nullptr;
        if (IsTicked(m_tree->GetItemImage(fileItem->second)) != ticked) {
            m_tree->SetItemImage(fileItem->second,
                                 ticked ? VelsumRestoreImageFileTicked : VelsumRestoreImageFile);
            UpdateDirectoryChecks(key);
            m_selectedFiles += ticked ? 1 : -1;
        }
    }
    for (const auto& each : file->GetFileVersions()) {
        const auto versionItem = m_itemsByPath.find(VelsumRestoreVersionKey(key, *each));
        if (versionItem != m_itemsByPath.end()) {
            m_tree->SetItemImage(versionItem->second, each.get() == version ? VelsumRestoreImageVersionTicked
                                                                            : VelsumRestoreImageVersion);
        }
    }
}

void VelsumRestoreWizard::UpdateDirectoryChecks(const std::string& path) {
    const std::string directory = VelsumRestoreDirectoryKey(path);
    const auto item = m_itemsByPath.find(directory);
    if (item == m_itemsByPath.end() || !item->second.IsOk()) {
        return;
    }
    const bool ticked = VelsumRestoreHasSelectionBelow(m_selection, directory);
    const bool changed = IsTicked(m_tree->GetItemImage(item->second)) != ticked;
    m_tree->SetItemImage(item->second, ticked ? VelsumRestoreImageFolderTicked : VelsumRestoreImageFolder);
    if (path.empty() || !changed) {
        return;
    }
    UpdateDirectoryChecks(directory);
    if (!directory.empty()) {
        m_selectedDirectories += ticked ? 1 : -1;
    }
}

void VelsumRestoreWizard::FormatSelection() {
    if (m_statusBar != nullptr) {
        m_statusBar->SetStatusText(
            wxStringFromStd(VelsumRestoreFormatSelection(m_selectedDirectories, m_selectedFiles)), 0);
    }
}
