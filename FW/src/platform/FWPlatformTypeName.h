// Readable names of run-time types.
#pragma once

#include <string>
#include <typeinfo>

// The type's name as written in source ("std::bad_alloc"); the compiler's own name when it
// cannot be decoded.
std::string FWPlatformTypeName(const std::type_info& type);
