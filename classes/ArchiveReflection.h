// The data model's description in the class registry: classes, members, child lists and
// enumerations. Everything that handles data by name (ini files, cursors, editors) needs it.
#pragma once

// Registers the ten data classes and the five enumerations once, at start-up and before any
// other thread exists. A second call raises FWEInternal and changes nothing.
void ArchiveRegisterClasses();
