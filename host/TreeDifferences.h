#pragma once

#include <string>

#include "Roots.h"

// Whether two folders really hold the same files. A plan with nothing to do
// says only that nothing changed since the last run: changes the user left
// out at a review are recorded as they stand, so the folders may still
// differ, and saying "in step" then would be false.
namespace kvhost {

// The number of files that differ between the two roots: present on one
// side only, or with another size or last-write second. Names compare
// without regard to case, as the engine compares them. The history files,
// the engine's temporary files, links and what the exclusions (engine form,
// as the engine takes them) leave out are not counted. -1 when a root cannot
// be walked.
long CountDifferingFiles(const Roots& roots, const std::string& libName,
                         const std::string& extExclusions, const std::string& folderExclusions);

}  // namespace kvhost
