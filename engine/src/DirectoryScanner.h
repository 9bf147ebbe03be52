#pragma once

#include "Bindings.h"
#include "Settings.h"
#include "Side.h"

// The scan of both trees into the file and folder collections.
namespace kelvo::engine {

// Checks both roots (set, clean, existing folders that do not overlap),
// then lists each tree into new file and folder collections of its side.
// Links, the library file and the engine's temporary files are left out.
// Returns whether files were found locked (never: no file is tested).
// Fails, before anything is scanned, when a root is unusable; a folder that
// cannot be read fails the scan (with ShowUI the user may retry it).
bool LoadPhysicalDirs(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2);

}  // namespace kelvo::engine
