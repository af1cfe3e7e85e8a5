// The program's own pictures, built in as base-64 PNG text.
#pragma once

#include <cstddef>

struct VelsumImage {
    const char* name;  // "restore24x24": base name and size
    const char* data;  // the PNG file in base 64
};

// Every picture in registration order (generated from gui/images at build time).
extern const VelsumImage VelsumImages[];
extern const size_t VelsumImageCount;

// Stores every picture in the image registry under its name; a repeated call stores the same.
void RegisterImages();
