// The program's pictures: PNG files in base 64, kept under names that include their size
// ("rule_success16x16"), decoded anew on every request.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <map>
#include <string>

class wxBitmap;
class wxIcon;
class wxImage;

// Filled while the main window is built and only read afterwards (GUI thread, no lock).
class wxImageRegistry {
public:
    // Stores the data under the lower-cased name, replacing what was there.
    void SetImageData(const wxString& name, const std::string& data);
    // A copy of what the existing name holds now (an empty entry is made for an unknown one).
    void AddAlias(const wxString& existingName, const wxString& alias);
    // The data under the lower-cased name; empty when there is none.
    std::string GetImageData(const wxString& name) const;
    // The base name, followed by width "x" height unless both are 0. The case is kept.
    static wxString MakeImageName(const wxString& baseName, const wxSize& size);
    // Whether the full image name (size included) is stored.
    bool HasImage(const wxString& imageName) const;

    // The stored PNG at its own size; the toolkit's missing-image picture at the asked size when
    // nothing is stored; an invalid image (and a line in the program log) when the stored data is
    // no picture.
    wxImage GetImage(const wxString& baseName, const wxSize& size) const;
    // Empty (not IsOk) when the stored data is no picture.
    wxBitmap GetBitmap(const wxString& baseName, const wxSize& size) const;
    // The grey form, for disabled tools.
    wxBitmap GetDisabledBitmap(const wxString& baseName, const wxSize& size) const;
    // The picture on a half-tone white background, for checked menu items.
    wxBitmap GetCheckeredBitmap(const wxString& baseName, const wxSize& size) const;
    wxIcon GetIcon(const wxString& baseName, const wxSize& size) const;

    // The derived forms of an image that is already made.
    static wxImage MakeGreyImage(const wxImage& image);
    // Every odd pixel (x + y odd) that is mostly transparent becomes opaque white, over the
    // image's own size.
    static void MakeCheckered(wxImage& image);

private:
    std::map<wxString, std::string> m_images;
};

// The program's one registry, made on first use.
wxImageRegistry& wxGetImageRegistry();
