// Rule, profile and preference files are read by the ini reader: every input is loaded as each
// of them, and what was read is written and read once more. Framework exceptions are the
// reader's way to refuse an input; anything the sanitizers report is a fault.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ArchivePreferences.h"
#include "ArchiveProfile.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "FWException.h"
#include "FWIniParser.h"
#include "FWParsedContext.h"
#include "fuzz_input.h"

namespace {

FuzzInputFile& Input() {
    static FuzzInputFile input;
    return input;
}

template <class X>
void LoadAs(const std::string& path, const char* version) {
    try {
        FWParsedContext context(std::make_unique<FWIniParser>(version));
        context.SetFile(path, true);
        X object;
        context.LoadObject(&object);
        FWIniParser parser(version);
        X again;
        parser.ReadObject(&again, parser.WriteObject(&object));
    } catch (const FWException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ArchiveRegisterClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = Input().Write(data, size);
    LoadAs<ArchiveRule>(path, "2.0");
    LoadAs<ArchiveProfile>(path, "2.1");
    LoadAs<ArchivePreferences>(path, "2.1");
    return 0;
}
