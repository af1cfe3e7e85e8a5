// The restore wizard's file tree and its selection: filling the tree from the scanned archive,
// the snapshot dates, and ticking directories, files and versions.
#include "VelsumRestoreTree.h"

#include <wx/imaglist.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "ArchiveRestoreChoice.h"
#include "ArchiveRule.h"
#include "FWFileSystem.h"
#include "FWStringConverter.h"
#include "VelsumApplication.h"
#include "VelsumRestoreWizard.h"
#include "wxFWString.h"
#include "wxImageRegistry.h"

namespace {

// The left 16 pixels of each picture are the check box, the width that m_checkBoxWidth keeps.
const wxSize kImageSize(32, 16);
// The order matters: a picture's place is kind * 2 plus 1 when ticked, which matches
// VelsumRestoreImage.
const char* const kImageNames[] = {"uncheckfolder", "checkfolder",  "uncheckfile",
                                   "checkfile",     "uncheckclock", "checkclock"};
// Row 0 of the snapshot choice, which GetSnapshot reads as the latest.
const char* const kLatestEntry = "latest version available (includes deleted files)";
constexpr int kDecimal = 10;

// 0 is a folder, 1 a file, 2 a version. Picture 3 gives kind 1 with the low bit set, a ticked
// file.
int Kind(int image) {
    return image / 2;
}
bool IsTicked(int image) {
    return (image & 1) != 0;
}
bool HasPrefix(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Keys that move a list's choice.
bool MovesChoice(int key) {
    switch (key) {
        case WXK_UP:
        case WXK_DOWN:
        case WXK_PAGEUP:
        case WXK_PAGEDOWN:
        case WXK_HOME:
        case WXK_END:
        case WXK_NUMPAD_UP:
        case WXK_NUMPAD_DOWN:
        case WXK_NUMPAD_PAGEUP:
        case WXK_NUMPAD_PAGEDOWN:
        case WXK_NUMPAD_HOME:
        case WXK_NUMPAD_END:
            return true;
        default:
            return false;
    }
}

// A key typed into the field or the list (Shift too), without Alt or Ctrl: those belong to the page.
bool IsTyped(const wxKeyEvent& event) {
    const wxChar typed = event.GetUnicodeKey();
    return !event.HasModifiers() && typed != WXK_NONE && wxIsprint(typed);
}

// The date list. Typing finds the first row that begins with the keys typed (a pause starts a new
// search, a space goes on with it) and marks it only, as the arrows do, so that Escape still gives
// the date back; the toolkit's list takes every row its search finds as the date at once.
class SnapshotList : public wxVListBoxComboPopup {
public:
    bool Create(wxWindow* parent) override {
        if (!wxVListBoxComboPopup::Create(parent)) {
            return false;
        }
        // The handlers are bound here because the list's window exists only after Create.
        Bind(wxEVT_KEY_DOWN, &SnapshotList::OnListKeyDown, this);
        Bind(wxEVT_CHAR, &SnapshotList::OnListChar, this);
        return true;
    }
    // Each opening of the list starts a fresh search.
    void OnPopup() override {
        m_typed.clear();
        wxVListBoxComboPopup::OnPopup();
    }
    // A key in the closed field: a typed one changes nothing; Tab, Enter and the page's keys go on.
    void OnComboCharEvent(wxKeyEvent& event) override { event.Skip(!IsTyped(event)); }

private:
    using Clock = std::chrono::steady_clock;
    // As long as a list of the toolkit waits for the next key of one search.
    static constexpr std::chrono::milliseconds kSearchPause{1000};

    void OnListKeyDown(wxKeyEvent& event) {
        // Within a search a space is typed; else the list takes it as a click on the marked row.
        if (event.GetKeyCode() == WXK_SPACE && !event.HasModifiers() && Searching()) {
            Find(' ');
            return;
        }
        event.Skip();
    }
    void OnListChar(wxKeyEvent& event) {
        if (!IsTyped(event)) {
            event.Skip();
            return;
        }
        Find(event.GetUnicodeKey());
    }
    // A search goes on only while something is typed and less than a second has passed since the
    // last key.
    bool Searching() const { return !m_typed.empty() && Clock::now() - m_lastKey < kSearchPause; }
    // Case is ignored. The first matching row is marked through wxVListBox::SetSelection, which
    // moves the mark without taking the row as the date. With no match the bell rings, but the key
    // stays in m_typed, so more keys within the pause extend a search that has already failed.
    void Find(wxChar typed) {
        if (!Searching()) {
            m_typed.clear();
        }
        m_lastKey = Clock::now();
        m_typed += typed;
        const wxString wanted = m_typed.Lower();
        for (unsigned row = 0; row < GetCount(); ++row) {
            if (GetString(static_cast<int>(row)).Lower().StartsWith(wanted)) {
                wxVListBox::SetSelection(static_cast<int>(row));
                return;
            }
        }
        wxBell();
    }

    wxString m_typed;
    Clock::time_point m_lastKey;
};

void YieldToWindows() {
    if (ArchiveYieldCallback != nullptr) {
        ArchiveYieldCallback();
    }
}

// A date-time in the user's locale; empty for an unset one.
std::string DateText(const FWDateTime& time) {
    return time.IsNull() ? std::string() : FWStringConverter::Local().FormatDateTime(time.GetValue(), false);
}

wxString VersionText(const ArchiveFileVersion& version) {
    const FWInteger size = version.GetSize();
    // A size of 12 gives "<date> (12KB, valid until <date>)". A null size or date leaves its part
    // empty.
    return wxStringFromStd(
        DateText(version.GetTimeStamp()) + " (" +
        (size.IsNull() ? std::string() : FWStringConverter::Local().FromLong(size.GetValue(), kDecimal)) +
        "KB, valid until " + DateText(version.GetValidThru()) + ")");
}

}  // namespace

VelsumRestoreTreeCtrl::VelsumRestoreTreeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position,
                                             const wxSize& size, long style, const wxString& name)
    : wxGenericTreeCtrl(parent, id, position, size, style, wxDefaultValidator, name) {
    // The image list is built with masks, and AssignImageList hands it to the tree, which then
    // owns it.
    auto* images = new wxImageList(kImageSize.GetWidth(), kImageSize.GetHeight(), true);
    for (const char* imageName : kImageNames) {
        images->Add(wxGetImageRegistry().GetBitmap(imageName, kImageSize));
    }
    AssignImageList(images);
    m_checkBoxWidth = kImageSize.GetWidth() / 2;
}

VelsumSnapshotChoice::VelsumSnapshotChoice(wxWindow* parent, wxWindowID id, const wxSize& size,
                                           const wxString& name)
    : wxOwnerDrawnComboBox(parent, id, wxString(), wxDefaultPosition, size, 0, nullptr, wxCB_READONLY,
                           wxDefaultValidator, name) {
    SetPopupControl(new SnapshotList);
    Bind(wxEVT_KEY_DOWN, &VelsumSnapshotChoice::OnKeyDown, this);
    // The char hook sees Escape before the dialog does, which lets the open list be closed without
    // the dialog closing.
    Bind(wxEVT_CHAR_HOOK, &VelsumSnapshotChoice::OnCharHook, this);
}

void VelsumSnapshotChoice::OnCharHook(wxKeyEvent& event) {
    // Escape in the open list comes up through here to the dialog, which would close.
    if (IsPopupShown() && event.GetKeyCode() == WXK_ESCAPE) {
        Dismiss();
        return;
    }
    event.Skip();
}

void VelsumSnapshotChoice::OnKeyDown(wxKeyEvent& event) {
    // Only an unmodified key that moves the choice opens the list. Once the list is open, keys go
    // to the list instead.
    if (!IsPopupShown() && event.GetModifiers() == wxMOD_NONE && MovesChoice(event.GetKeyCode())) {
        Popup();
        return;
    }
    event.Skip();
}

void VelsumRestoreWizard::PrepareFiles() {
    VelsumTestReport("loading");
    ArchiveRule* rule = GetRule();
    // The steps run in order: the files, the dates, then their texts. After each step the engine
    // yields, and a cancel returns with the later members as they were before.
    m_files.Assign(rule->GetTargetFiles(), rule->GetRunRecord());
    YieldToWindows();
    if (ArchiveCancelFlag) {
        return;
    }
    m_snapshotDates = ArchiveRestoreDates(*rule);
    YieldToWindows();
    if (ArchiveCancelFlag) {
        return;
    }
    const std::vector<std::string> texts = VelsumRestoreSnapshotTexts(m_snapshotDates);
    m_snapshotTexts.Clear();
    // One more slot for the "latest" row that comes before the dates.
    m_snapshotTexts.reserve(texts.size() + 1);
    m_snapshotTexts.Add(kLatestEntry);
    // After a cancel there are fewer texts than dates. Row k still stands for the k-th newest
    // date, because the rows are added in the same newest-first order.
    for (size_t i = 0; i < texts.size() && !ArchiveCancelFlag; ++i) {
        if (i % VelsumRestoreTextsPerYield == 0) {
            YieldToWindows();
        }
        m_snapshotTexts.Add(wxStringFromStd(texts[i]));
    }
}

void VelsumRestoreWizard::FillTree() {
    ArchiveRule* rule = GetRule();
    m_tree->Freeze();
    // Only the root is made here. Directory, file and version items are added when their parent is
    // first expanded.
    m_tree->DeleteAllItems();
    m_itemsByPath.clear();
    // One item per directory node, each invalid until that directory's item is made.
    m_directoryItems.assign(m_files.GetDirectories().size(), wxTreeItemId());
    if (!m_directoryItems.empty()) {
        const wxTreeItemId root =
            m_tree->AddRoot(wxStringFromStd(rule->GetSourceDirectory()), VelsumRestoreImageFolder);
        m_directoryItems[0] = root;
        // The root's key is "", the same as the root node's key.
        m_itemsByPath[std::string()] = root;
        m_tree->SetItemHasChildren(root, true);
        m_tree->Expand(root);
    }

    m_snapshotChoice->Set(m_snapshotTexts);
    // With any dates, row 1, the newest date, is chosen; with none, row 0, the latest.
    m_snapshotChoice->SetSelection(m_snapshotDates.empty() ? 0 : 1);

    m_tree->Thaw();
    m_selectedDirectories = 0;
    m_selectedFiles = 0;
    FormatSelection();
}

void VelsumRestoreWizard::OnTreeExpanding(wxTreeEvent& event) {
    const wxTreeItemId item = event.GetItem();
    // An item is filled on its first expansion only. Once it has children it is never filled
    // again.
    if (item.IsOk() && m_tree->GetChildrenCount(item, false) == 0) {
        AddChildItems(item);
    }
    event.Skip();
}

void VelsumRestoreWizard::AddChildItems(const wxTreeItemId& item) {
    // Directory items carry no data, so a null here means a directory. Version items have a null
    // file and no children.
    auto* data = static_cast<VelsumRestoreItemData*>(m_tree->GetItemData(item));
    if (data != nullptr) {
        if (data->m_file == nullptr) {
            return;
        }
        // The newest version on top.
        const ArchiveFile& file = *data->m_file;
        const std::string path = file.GetPath();
        const ArchiveFileVersion* chosen = m_files.GetChoice(data->m_index);
        for (const ArchiveFileVersion* version : file.GetFileVersions()) {
            // Each version is prepended, so the last one in GetFileVersions ends on top.
            const wxTreeItemId versionItem = m_tree->PrependItem(
                item, VersionText(*version),
                chosen == version ? VelsumRestoreImageVersionTicked : VelsumRestoreImageVersion, -1,
                new VelsumRestoreItemData(nullptr, version, data->m_index));
            m_itemsByPath[VelsumRestoreVersionKey(path, *version)] = versionItem;
        }
        return;
    }
    // The item's path rebuilt from the item texts is the node's key. Directory items are named
    // with a trailing separator, so "" + "a/" + "b/" gives "a/b/".
    const size_t node = m_files.FindDirectory(GetItemPath(item));
    if (node == VelsumRestoreFiles::None) {
        return;
    }
    for (const VelsumRestoreFiles::Entry& entry : m_files.GetDirectories()[node].entries) {
        if (entry.file == nullptr) {
            const std::string& key = m_files.GetDirectories()[entry.index].key;
            const wxTreeItemId directoryItem = m_tree->AppendItem(
                item, wxStringFromStd(FWFileAddSeparator(FWFileGetNamePart(FWFileRemoveSeparator(key)))),
                m_files.HasChoiceBelow(entry.index) ? VelsumRestoreImageFolderTicked
                                                    : VelsumRestoreImageFolder);
            m_tree->SetItemHasChildren(directoryItem, true);
            m_directoryItems[entry.index] = directoryItem;
            m_itemsByPath[key] = directoryItem;
            continue;
        }
        const std::string path = entry.file->GetPath();
        const wxTreeItemId fileItem = m_tree->AppendItem(
            item, wxStringFromStd(FWFileGetNamePart(path)),
            m_files.GetChoice(entry.index) != nullptr ? VelsumRestoreImageFileTicked : VelsumRestoreImageFile,
            -1, new VelsumRestoreItemData(entry.file, nullptr, entry.index));
        // A file with no versions gets no expander.
        m_tree->SetItemHasChildren(fileItem, !entry.file->GetFileVersions().empty());
        m_itemsByPath[path] = fileItem;
    }
}

std::string VelsumRestoreWizard::GetItemPath(const wxTreeItemId& item) const {
    const wxTreeItemId parent = m_tree->GetItemParent(item);
    // The root's text, the source directory, is left out, so paths are relative and the root's
    // path is "".
    if (!parent.IsOk()) {
        return std::string();
    }
    return GetItemPath(parent) + wxStringToStd(m_tree->GetItemText(item));
}

void VelsumRestoreWizard::OnTreeLeftDown(wxMouseEvent& event) {
    const wxPoint point = event.GetPosition();
    int flags = 0;
    const wxTreeItemId item = m_tree->HitTest(point, flags);
    // A click on the icon is a tick only if a point one check box further right still falls on the
    // same icon. With a 32-pixel icon, a click 10 pixels in probes 26 and ticks. A click 20 pixels
    // in probes 36, lands past the icon, and is handled as a plain click.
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

void VelsumRestoreWizard::OnTreeKeyDown(wxKeyEvent& event) {
    const wxTreeItemId item = m_tree->GetFocusedItem();
    // Space with no modifier ticks the focused item; any other key keeps its usual meaning.
    if (event.GetKeyCode() == WXK_SPACE && event.GetModifiers() == wxMOD_NONE && item.IsOk()) {
        ToggleItem(item);
        return;
    }
    event.Skip();
}

int64_t VelsumRestoreWizard::GetSnapshot() const {
    const int entry = m_snapshotChoice->GetSelection();
    // Row 0 and "no row" (-1) mean the latest. Row k is the k-th newest date: with dates {100,
    // 200, 300}, row 1 gives 300 and row 3 gives 100.
    if (entry <= 0 || static_cast<size_t>(entry) > m_snapshotDates.size()) {
        return VelsumRestoreLatest;
    }
    return *std::next(m_snapshotDates.rbegin(), entry - 1);
}

void VelsumRestoreWizard::ToggleItem(const wxTreeItemId& item) {
    const int64_t snapshot = GetSnapshot();
    const int image = m_tree->GetItemImage(item);
    // A click always flips the tick that the item shows.
    const bool tick = !IsTicked(image);
    auto* data = static_cast<VelsumRestoreItemData*>(m_tree->GetItemData(item));
    switch (Kind(image)) {
        case 0: {
            const std::string prefix = GetItemPath(item);
            const size_t node = m_files.FindDirectory(prefix);
            if (node == VelsumRestoreFiles::None) {
                return;
            }
            // One pass over the files below, then one redraw of the items that exist.
            m_files.ChooseBelow(node, tick, snapshot);
            m_tree->Freeze();
            // Only items already made need redrawing, since an item made later reads its tick from
            // m_files. Directory items have no data and version items no file, so only file items
            // are updated here.
            for (const auto& [path, fileItem] : m_itemsByPath) {
                auto* fileData = HasPrefix(path, prefix)
                                     ? static_cast<VelsumRestoreItemData*>(m_tree->GetItemData(fileItem))
                                     : nullptr;
                if (fileData != nullptr && fileData->m_file != nullptr) {
                    UpdateFileTicks(*fileData->m_file, fileData->m_index);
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
                m_files.Choose(data->m_index, nullptr);
            } else if (const ArchiveFileVersion* version = m_files.VersionAt(*data->m_file, snapshot)) {
                m_files.Choose(data->m_index, version);
            }
            UpdateFileTicks(*data->m_file, data->m_index);
            UpdateDirectoryTicks();
            break;
        case 2: {
            auto* fileData =
                static_cast<VelsumRestoreItemData*>(m_tree->GetItemData(m_tree->GetItemParent(item)));
            if (data == nullptr || data->m_version == nullptr || fileData == nullptr ||
                fileData->m_file == nullptr) {
                return;
            }
            // Ticking a version replaces any other version chosen for the file. Unticking it
            // leaves the file with no choice.
            m_files.Choose(fileData->m_index, tick ? data->m_version : nullptr);
            UpdateFileTicks(*fileData->m_file, fileData->m_index);
            UpdateDirectoryTicks();
            break;
        }
        default:
            break;
    }
    FormatSelection();
}

void VelsumRestoreWizard::SetTick(const wxTreeItemId& item, int image) {
    // The picture is set only when it differs, so a sweep over many items redraws only those that
    // change.
    if (m_tree->GetItemImage(item) != image) {
        m_tree->SetItemImage(item, image);
    }
}

void VelsumRestoreWizard::UpdateFileTicks(const ArchiveFile& file, size_t index) {
    const auto fileItem = m_itemsByPath.find(file.GetPath());
    if (fileItem == m_itemsByPath.end()) {
        return;
    }
    const ArchiveFileVersion* version = m_files.GetChoice(index);
    SetTick(fileItem->second, version != nullptr ? VelsumRestoreImageFileTicked : VelsumRestoreImageFile);
    wxTreeItemIdValue cookie;
    // The version children exist only once the file has been expanded; before that the loop finds
    // none.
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
    for (size_t node = 0; node < m_directoryItems.size(); ++node) {
        // Nodes whose directory has no item yet are skipped. They get their tick when
        // AddChildItems makes them.
        if (m_directoryItems[node].IsOk()) {
            SetTick(m_directoryItems[node],
                    m_files.HasChoiceBelow(node) ? VelsumRestoreImageFolderTicked : VelsumRestoreImageFolder);
        }
    }
    m_selectedDirectories = m_files.GetChosenDirectories();
    m_selectedFiles = static_cast<int>(m_files.GetChosenFiles());
}

void VelsumRestoreWizard::FormatSelection() {
    if (m_statusBar != nullptr) {
        // Pane 0 of the status bar. The wizard may have no status bar, and then nothing is shown.
        m_statusBar->SetStatusText(
            wxStringFromStd(VelsumRestoreFormatSelection(m_selectedDirectories, m_selectedFiles)), 0);
    }
}
