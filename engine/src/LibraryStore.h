#pragma once

#include <functional>

#include "Bindings.h"
#include "Settings.h"
#include "Side.h"

// The library file of each root: loading it into the library and folder
// index collections, saving them back, and forgetting them.
namespace kelvo::engine {

// Removes both sides' library files (to the trash with `recycle`); one that
// cannot be removed stays, without a word. Fails when a root is blank.
void ResetLibs(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2);
// Gives each side a new library and folder index read from its library
// file, creating an empty hidden file where there is none (and noting so in
// the side, see DiscardCreatedLibraries). Fails when a
// root is blank or a library file cannot be read or is malformed.
// `confined`, when given, is called once the roots are opened, before the
// histories are read.
void LoadLibs(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
              const std::function<void()>& confined = nullptr);
// Replaces each side's library file with the records of its library that
// were not deleted and are still on disk. Fails when a root is blank, a
// library is missing or a file cannot be written (the old file then stays).
void SaveLibs(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2);
// Removes each library file that LoadLibs created and no save has written
// since, while it is still empty: a run that stops before saving leaves no
// history file it created, since an empty one would make the folders look
// synchronized before. Errors are ignored.
void DiscardCreatedLibraries(platform::FileSystem& fs, const Settings& settings, Side& dir1,
                             Side& dir2);

}  // namespace kelvo::engine
