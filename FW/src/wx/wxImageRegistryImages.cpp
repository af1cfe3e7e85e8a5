// The registry's pictures as toolkit images: decoding and the derived forms.
#include <wx/artprov.h>
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "FWLogStream.h"
#include "FWMailMessage.h"
#include "wxFWString.h"
#include "wxImageRegistry.h"

namespace {

// Weights of the grey form.
constexpr double kRedWeight = 0.299;
constexpr double kGreenWeight = 0.587;
constexpr double kBlueWeight = 0.114;
// Pixels below this alpha count as transparent in the checkered form.
constexpr unsigned char kOpaqueAlpha = 128;
// Size of the stand-in when the art provider has no missing-image picture either.
constexpr int kFallbackSide = 16;

void LogBadPicture(const wxString& name) {
    FWGlobalLog.WriteNotification(FWNotification("picture " + wxStringToStd(name) + " is no PNG image", 0,
                                                 FWNotificationSeverity::Warning));
}

// The stored picture; invalid (and logged) when the data is no base-64 PNG. The toolkit's own
// report is silenced: a bad picture must not open a box while a window is being built.
wxImage DecodePicture(const wxString& name, const std::string& data) {
    // A failed decode gives the decoder's error text, which is no PNG either.
    const std::string bytes = data.empty() ? std::string() : FWBase64Decode(data);
    wxImage image;
    if (!bytes.empty()) {
        const wxLogNull quiet;
        wxMemoryInputStream stream(bytes.data(), bytes.size());
        image.LoadFile(stream, wxBITMAP_TYPE_PNG);
    }
    if (!image.IsOk()) {
        LogBadPicture(name);
        return wxImage();
    }
    return image;
}

wxImage MissingPicture(const wxSize& size) {
    const wxBitmap bitmap = wxArtProvider::GetBitmap(wxART_MISSING_IMAGE, wxART_OTHER);
    wxImage image;
    if (bitmap.IsOk()) {
        image = bitmap.ConvertToImage();
    } else {
        // No icon theme at all: a white square with a red frame still shows the place.
        image.Create(kFallbackSide, kFallbackSide);
        image.SetRGB(wxRect(0, 0, kFallbackSide, kFallbackSide), 255, 0, 0);
        image.SetRGB(wxRect(1, 1, kFallbackSide - 2, kFallbackSide - 2), 255, 255, 255);
    }
    if (!image.HasAlpha() && image.HasMask()) {
        image.InitAlpha();
    }
    // A size with a zero or negative side (the name "clock16x0") keeps the picture's own.
    if (size.GetWidth() > 0 && size.GetHeight() > 0) {
        image.Rescale(size.GetWidth(), size.GetHeight(), wxIMAGE_QUALITY_NORMAL);
    }
    return image;
}

wxBitmap ToBitmap(const wxImage& image) {
    return image.IsOk() ? wxBitmap(image, wxBITMAP_SCREEN_DEPTH) : wxBitmap();
}

}  // namespace

wxImage wxImageRegistry::GetImage(const wxString& baseName, const wxSize& size) const {
    const wxString name = MakeImageName(baseName, size);
    const std::string data = GetImageData(name);
    if (!data.empty()) {
        return DecodePicture(name, data);
    }
    return MissingPicture(size);
}

wxBitmap wxImageRegistry::GetBitmap(const wxString& baseName, const wxSize& size) const {
    return ToBitmap(GetImage(baseName, size));
}

wxBitmap wxImageRegistry::GetDisabledBitmap(const wxString& baseName, const wxSize& size) const {
    const wxImage image = GetImage(baseName, size);
    return image.IsOk() ? ToBitmap(MakeGreyImage(image)) : wxBitmap();
}

wxBitmap wxImageRegistry::GetCheckeredBitmap(const wxString& baseName, const wxSize& size) const {
    wxImage image = GetImage(baseName, size);
    if (!image.IsOk()) {
        return wxBitmap();
    }
    if (!image.HasAlpha() && image.HasMask()) {
        image.InitAlpha();
    }
    MakeCheckered(image);
    return ToBitmap(image);
}

wxIcon wxImageRegistry::GetIcon(const wxString& baseName, const wxSize& size) const {
    const wxBitmap bitmap = GetBitmap(baseName, size);
    wxIcon icon;
    if (bitmap.IsOk()) {
        icon.CopyFromBitmap(bitmap);
    }
    return icon;
}

wxImage wxImageRegistry::MakeGreyImage(const wxImage& image) {
    return image.ConvertToGreyscale(kRedWeight, kGreenWeight, kBlueWeight);
}

void wxImageRegistry::MakeCheckered(wxImage& image) {
    if (!image.IsOk() || !image.HasAlpha()) {
        return;
    }
    // The image's own size: a stored picture smaller than its name says is never overrun.
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((x + y) % 2 == 1 && image.GetAlpha(x, y) < kOpaqueAlpha) {
                image.SetAlpha(x, y, 255);
                image.SetRGB(x, y, 255, 255, 255);
            }
        }
    }
}
