/*
 * Copies every built-in picture into the application's image registry, keyed by its name.
 */
#include "VelsumImages.h"

#include "wxImageRegistry.h"

void RegisterImages() {
    wxImageRegistry& registry = wxGetImageRegistry();
    for (size_t i = 0; i < VelsumImageCount; ++i) {
        registry.SetImageData(VelsumImages[i].name, VelsumImages[i].data);
    }
}
