/*
 * Stores picture data under lower-cased names, so every lookup ignores case, while MakeImageName
 * builds the names that carry a size.
 */
#include "wxImageRegistry.h"

void wxImageRegistry::SetImageData(const wxString& name, const std::string& data) {
    m_images[name.Lower()] = data;
}

void wxImageRegistry::AddAlias(const wxString& existingName, const wxString& alias) {
    // Here operator[] inserts an empty entry for an unknown name, and the alias then copies that
    // empty entry.
    const std::string data = m_images[existingName.Lower()];
    m_images[alias.Lower()] = data;
}

std::string wxImageRegistry::GetImageData(const wxString& name) const {
    const auto found = m_images.find(name.Lower());
    return found == m_images.end() ? std::string() : found->second;
}

wxString wxImageRegistry::MakeImageName(const wxString& baseName, const wxSize& size) {
    if (size.GetWidth() == 0 && size.GetHeight() == 0) {
        return baseName;
    }
    // Example: "tool" at 16 by 16 gives "tool16x16"; a size of 0 by 5 still adds "0x5".
    return wxString::Format("%s%dx%d", baseName, size.GetWidth(), size.GetHeight());
}

bool wxImageRegistry::HasImage(const wxString& imageName) const {
    return m_images.find(imageName.Lower()) != m_images.end();
}

wxImageRegistry& wxGetImageRegistry() {
    static wxImageRegistry registry;
    return registry;
}
