// Pictures for the GUI tests, made at run time and stored the way the program stores its own:
// PNG files in base 64.
#pragma once

#include <wx/base64.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <string>

// A width x height picture of one colour and alpha.
inline wxImage TestPicture(int width, int height, unsigned char red, unsigned char green, unsigned char blue,
                           unsigned char alpha = 255) {
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), red, green, blue);
    image.InitAlpha();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.SetAlpha(x, y, alpha);
        }
    }
    return image;
}

// The image as the registry keeps it.
inline std::string TestPictureData(const wxImage& image) {
    wxMemoryOutputStream png;
    image.SaveFile(png, wxBITMAP_TYPE_PNG);
    std::string bytes(png.GetLength(), '\0');
    png.CopyTo(bytes.data(), bytes.size());
    return wxBase64Encode(bytes.data(), bytes.size()).ToStdString();
}
