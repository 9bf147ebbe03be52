#pragma once

#include <functional>

#include "Bindings.h"
#include "Settings.h"
#include "Side.h"

// The library file of each root: loading it into the library and folder
// index collections, saving them back, and forgetting them.
namespace kelvo::engine {

// Requires: nothing loaded. Effect: removes both sides' library files (to
// the trash with `recycle`); one that cannot be removed stays, without a
// word. Failure: a root is blank (nothing removed then).
void ResetLibs(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2);
// Requires: both roots named. Effect: gives each side a new
// library and folder index read from its library file, creating an empty
// hidden file where there is none (and noting so in the side, see
// DiscardCreatedLibraries). `confined`, when given, is called once the
// roots are opened, before the histories are read.
// Failure: a root is blank, or a library file cannot be read or is
// malformed (the error names the file).
void LoadLibs(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
              const std::function<void()>& confined = nullptr);
// Requires: both libraries loaded (LoadLibs). Effect: replaces each side's
// library file with the records of its library that were not deleted and
// are still on disk, in one step (a new file renamed over the old one).
// Failure: a root is blank, a library is missing (error 91) or a file
// cannot be written; the old file then stays as it was.
void SaveLibs(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2);
// Requires: nothing (a side LoadLibs never reached is left alone). Effect:
// removes each library file that LoadLibs created and no save has written
// since, while it is still empty: a run that stops before saving leaves no
// history file it created, since an empty one would make the folders look
// synchronized before. Failure: none; errors are ignored (the file stays).
void DiscardCreatedLibraries(platform::FileSystem& fs, const Settings& settings, Side& dir1,
                             Side& dir2);

}  // namespace kelvo::engine
