/*
 * Turns a type_info's compiler name into source form with the Itanium ABI demangler, returning the
 * compiler name when demangling fails; the demangled buffer is freed with std::free.
 */
#include "platform/FWPlatformTypeName.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

std::string FWPlatformTypeName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status != 0 || name == nullptr) {
        return type.name();
    }
    return name.get();
}
