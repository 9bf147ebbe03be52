#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/CSyncLibItem.h"
#include "kelvo/SyncEvents.h"
#include "kelvo/UserInterface.h"
#include "kelvo/cancel/CancelSignal.h"
#include "kelvo/platform/FileSystem.h"

namespace kelvo::engine {

// Everything an engine object knows between two calls. The public class
// CSyncEngine owns one; the units behind it (library store, scanner, change
// detection, folder steps, drivers, change execution) work on it.
struct EngineState {
    EngineState();

    CancelSignalPtr UserCancel;
    std::string LibName;
    std::string Path1;
    std::string Path2;
    CollectionPtr colLib1;
    CollectionPtr colLib2;
    CollectionPtr colDir1Files;
    CollectionPtr colDir2Files;
    CollectionPtr colLib1Folders;
    CollectionPtr colLib2Folders;
    CollectionPtr colDir1Folders;
    CollectionPtr colDir2Folders;
    CollectionPtr colDir1RenamedFolders;
    CollectionPtr colDir2RenamedFolders;
    bool AllowCopyToDir2 = false;
    bool AllowCopyToDir1 = false;
    bool AllowDeleteFromDir2 = false;
    bool AllowDeleteFromDir1 = false;
    bool AllowRecycleDelete = false;
    std::string ExtExclusions;
    std::vector<std::string> ExtExclusionList;  // entries 1..count stored at 0..count-1
    int32_t ExtExclusionCount = 0;
    std::string FolderExclusions;
    std::vector<std::string> FolderExclusionList;
    int32_t FolderExclusionCount = 0;
    bool ShowUI = false;
    bool DebugMode = false;
    bool PhysicalFilesLocked = false;
    double LastAverageKBPS = 0;
    double AverageKBPS1 = 0;
    double AverageKBPS2 = 0;
    bool ChangesPending = false;
    bool RenamedFoldersPending = false;
    bool DeletedFoldersPending = false;
    bool FolderFixDone = false;

    // Host bindings.
    ISyncEngineEvents* events = nullptr;
    std::shared_ptr<UserInterface> ui;
    std::shared_ptr<platform::FileSystem> fs;

    // Raise an event on the host's sink (arguments copied so that the sink
    // may change them, as by-reference event parameters allow).
    void RaiseWorkStatus(int32_t lCurrent, int32_t lTotal, std::string sMessage);
    void RaiseFileAdded(std::string sFile);
    void RaiseFileModified(std::string sFile);
    void RaiseFileDeleted(std::string sFile);
    void RaiseFileError(std::string sFile, int16_t iErrorNumber, std::string sErrorDescription);
};

// Fails with error 91 ("Object variable or With block variable not set",
// naming the collection) when a step needs a collection no earlier step made.
LibItemCollection& Require(const CollectionPtr& collection, const char* name);

}  // namespace kelvo::engine
