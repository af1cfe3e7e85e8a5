// The GUI program's command line: the arguments as the bytes the caller passed (file names need
// not be UTF-8), every path resolved against the caller's working directory, the mode they
// select, and the two modes that need no display (restore and upgrade), which report on
// standard error.
#pragma once

#include <string>
#include <vector>

enum class VelsumMode { Window, Admin, Open, Upgrade, Restore, Usage };

class VelsumCommandLine {
public:
    // Element 0 is the program as it was started; the path arguments of the selected mode are
    // made absolute against the current directory at once.
    explicit VelsumCommandLine(std::vector<std::string> arguments);
    VelsumCommandLine(int argc, char** argv);

    VelsumMode GetMode() const { return mode_; }
    const std::vector<std::string>& GetArguments() const { return arguments_; }

    // Restore and upgrade run without a window, a display or the toolkit.
    bool NeedsNoDisplay() const { return mode_ == VelsumMode::Restore || mode_ == VelsumMode::Upgrade; }
    // Runs restore or upgrade and returns the exit code (0 done, 1 failed); every message goes
    // to standard error.
    int RunWithoutDisplay() const;

    // The usage text for the program as it was started.
    std::string GetUsageText() const;

private:
    int RunRestore() const;
    int RunUpgrade() const;

    std::vector<std::string> arguments_;
    VelsumMode mode_ = VelsumMode::Usage;
};

// Exit codes of the modes.
constexpr int VelsumExitSuccess = 0;
constexpr int VelsumExitFailure = 1;
constexpr int VelsumExitUsage = 2;

// The profile the engine reads in the command-line modes: the user's, or the defaults when it is
// missing or cannot be read (nothing in these modes writes it).
class ArchiveProfile;
void VelsumReadProfile(ArchiveProfile& profile);

// One line on standard error.
void VelsumPrintError(const std::string& text);
