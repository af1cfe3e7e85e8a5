// The engine's yield callback in the GUI program: runs the pending window events, at most once
// per interval, so that a run that calls it for every file spends its time on the files.
#pragma once

#include <chrono>

// Time between two yields: the window follows the run and a Cancel is seen within this.
constexpr std::chrono::milliseconds VelsumYieldInterval{50};

void VelsumYieldToWindows();
