#pragma once

#include "kelvo/platform/Export.h"

#include <optional>
#include <string>

namespace kelvo::platform {

// The desktop trash (freedesktop.org layout) for host paths. FileSystem::
// Recycle uses it; the pieces are open so that tests can point them at
// folders of their own.

// A trash folder: files/ and info/ below `folder`. `topdir` is the top of
// the mount it serves when it is not the home trash; the recorded path of a
// trashed entry is then relative to it.
struct KELVO_API TrashFolder {
    std::string folder;
    std::string topdir;
};

// The home trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
KELVO_API std::optional<std::string> HomeTrashFolder();

// The trash at the top of a mount: $topdir/.Trash/$uid when $topdir/.Trash
// is a real folder with the sticky bit, else $topdir/.Trash-$uid (created
// with mode 0700). nullopt when neither can be used.
KELVO_API std::optional<TrashFolder> TopdirTrashFolder(const std::string& topdir);

// The trash that serves a host entry: the home trash when it sits on the
// home trash's file system, else the trash of its mount; nullopt when none
// can be used.
KELVO_API std::optional<TrashFolder> TrashFor(const std::string& hostPath);

// Moves an existing host entry into `trash` with its .trashinfo record
// (path and local deletion date), under a name of its own when the name is
// taken. Returns the name it got in files/. Throws kelvo::Error (`enginePath`
// in the description) when the entry cannot be moved there.
KELVO_API std::string MoveIntoTrash(const std::string& hostPath, const TrashFolder& trash,
                                    const std::string& enginePath);

// "%"-escapes a host path for the Path= line of a .trashinfo record.
KELVO_API std::string EscapeTrashPath(const std::string& path);

}  // namespace kelvo::platform
