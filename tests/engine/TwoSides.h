#pragma once

// The setup most engine tests share: side one and side two ("one", "two")
// under one temporary folder, every permission on, and a run made the way a
// host makes it.

#include <memory>

#include "TempDir.h"
#include "kelvo/CSyncEngine.h"

namespace kvtest {

// Creates "one" and "two" below `tmp` and points `engine` at them with the
// library name `lib`, the events going to `sink` and, when given, `ui` as
// its user interface. Copies and deletions are allowed both ways.
inline void OpenTwoSides(TempDir& tmp, kelvo::CSyncEngine& engine, const char* lib,
                         kelvo::ISyncEngineEvents* sink,
                         std::shared_ptr<kelvo::UserInterface> ui = nullptr) {
    tmp.MakeDir("one");
    tmp.MakeDir("two");
    engine.SetPath1(tmp.Engine("one"));
    engine.SetPath2(tmp.Engine("two"));
    engine.SetLibName(lib);
    engine.SetEventSink(sink);
    if (ui) engine.SetUserInterface(std::move(ui));
    engine.SetAllowCopyToDir1(true);
    engine.SetAllowCopyToDir2(true);
    engine.SetAllowDeleteFromDir1(true);
    engine.SetAllowDeleteFromDir2(true);
}

// One synchronization as a host runs it; the libraries are saved only when
// the run went through, so a failed run leaves the history as it was.
inline bool SyncAndSave(kelvo::CSyncEngine& engine) {
    engine.LoadLibs();
    engine.LoadPhysicalDirs();
    const bool result = engine.Synchronize();
    if (result) engine.SaveLibs();
    return result;
}

}  // namespace kvtest
