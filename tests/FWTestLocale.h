// Test helper: user locales built from the Debian package "locales" for the tests that need one.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Compiles a locale of the Debian package "locales" into ./test-locales once and points LOCPATH
// there, so the user-locale tests do not depend on the locales a machine happens to have.
// Returns the locale's name ("de_DE.UTF-8"), or the empty text when it cannot be built.
inline std::string TestLocale(const std::string& source) {
    namespace fs = std::filesystem;
    const fs::path root = fs::current_path() / "test-locales";
    const std::string name = source + ".UTF-8";
    setenv("LOCPATH", root.c_str(), 1);
    if (fs::exists(root / name / "LC_TIME")) {
        return name;
    }
    fs::create_directories(root);
    // Build aside and rename, so parallel test processes never see a half-written locale.
    const fs::path temporary = root / ("." + name + "." + std::to_string(getpid()));
    const std::string command =
        "localedef -i " + source + " -f UTF-8 '" + temporary.string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::error_code error;
    if (status == 0) {
        fs::rename(temporary, root / name, error);
    }
    fs::remove_all(temporary, error);
    return fs::exists(root / name / "LC_TIME") ? name : std::string();
}

#define ASSERT_TEST_LOCALE(variable, source)         \
    const std::string variable = TestLocale(source); \
    ASSERT_FALSE(variable.empty()) << "localedef could not build " << (source)
