// Lets the windows' events run while the engine works on the GUI thread: the engine calls its
// yield function for every entry it lists, and a turn of the toolkit costs far more than an entry,
// so a turn is taken only once the last one lies YieldIntervalMs back.
#pragma once

// At most this often, in milliseconds: a Cancel is still seen at once, to the user's eye.
constexpr int VelsumYieldIntervalMs = 50;

// The engine's yield function of the GUI (ArchiveYieldCallback).
void VelsumYieldToWindows();
