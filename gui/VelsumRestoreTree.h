// The restore wizard's file tree: directories, files and versions, each with a check box drawn
// into the left half of its image. The wizard fills it and handles its clicks and Space. Beside
// it the snapshot date's drop-down.
#pragma once

#include <wx/odcombo.h>
#include <wx/treectrl.h>

#include <cstddef>

class ArchiveFile;
class ArchiveFileVersion;

// The item images, by index: kind = index / 2, the low bit is the tick.
enum VelsumRestoreImage : int {
    VelsumRestoreImageFolder = 0,
    VelsumRestoreImageFolderTicked = 1,
    VelsumRestoreImageFile = 2,
    VelsumRestoreImageFileTicked = 3,
    VelsumRestoreImageVersion = 4,
    VelsumRestoreImageVersionTicked = 5,
};

class VelsumRestoreTreeCtrl : public wxGenericTreeCtrl {
public:
    // Gives itself the image list of the six check pictures (32 x 16 each). Its line height is
    // the toolkit's own from the system font and the pictures, so no text is clipped.
    VelsumRestoreTreeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                          long style, const wxString& name);

    // The width of an item's check box: the left half of its picture.
    int GetCheckBoxWidth() const { return m_checkBoxWidth; }

private:
    int m_checkBoxWidth = 0;
};

// The snapshot date's drop-down. Its list draws only the rows it shows, so thousands of dates go
// in at once; the toolkit's own drop-down walks its whole list for every date added and makes a
// menu item for each when it opens. The field is one stop for Tab, arrow and all, and no key
// changes the date unseen: the arrow keys open the list, typed letters do nothing in the field and
// in the open list move to the first row that begins with them, as the arrows move; only the row
// taken with Enter or a click becomes the date, and Escape closes the list, not the dialog, with
// the date as it was. Keys with Alt or Ctrl are the page's (its buttons' mnemonics).
class VelsumSnapshotChoice : public wxOwnerDrawnComboBox {
public:
    VelsumSnapshotChoice(wxWindow* parent, wxWindowID id, const wxSize& size, const wxString& name);

private:
    void OnKeyDown(wxKeyEvent& event);
    void OnCharHook(wxKeyEvent& event);
};

// The data of file items (the file) and version items (the version), with the file's place in
// the archive's file list; neither is owned, both belong to the wizard's rule until its next scan
// or its restore run.
class VelsumRestoreItemData : public wxTreeItemData {
public:
    VelsumRestoreItemData(ArchiveFile* file, const ArchiveFileVersion* version, size_t index)
        : m_file(file), m_version(version), m_index(index) {}

    ArchiveFile* m_file;
    const ArchiveFileVersion* m_version;
    size_t m_index;
};
