#pragma once

#include <cstdint>
#include <string_view>

// The component identities of KelvoSync and of the cancel-signal component
// it creates: type libraries, classes, interfaces, the status enumeration,
// programmatic identifiers and the dispatch identifiers of every member.
// These values are the contract with hosts and registration files; they
// never change between releases of one major version.
namespace kelvo::identity {

// ---- Type library KelvoSyncDll ------------------------------------------
inline constexpr std::string_view kTypeLibraryName = "KelvoSyncDll";
inline constexpr std::string_view kTypeLibraryId = "{E6143719-5983-40FA-8765-08936A0A4CC1}";
inline constexpr uint16_t kTypeLibraryMajor = 2;
inline constexpr uint16_t kTypeLibraryMinor = 1;

// ---- Class CSyncEngine ---------------------------------------------------
inline constexpr std::string_view kEngineProgId = "KelvoSyncDll.CSyncEngine";
inline constexpr std::string_view kEngineClassId = "{4F9B3786-68A1-4A2A-9F45-44233930C577}";
// Default interface _CSyncEngine (dual).
inline constexpr std::string_view kEngineInterfaceId = "{42F6225D-1990-41A0-84BA-38C6B290CE57}";
// Event interface __CSyncEngine.
inline constexpr std::string_view kEngineEventsInterfaceId =
    "{AF64263C-7D4C-47BF-AD25-20CFA01B375E}";

// ---- Class CSyncLibItem --------------------------------------------------
inline constexpr std::string_view kLibItemProgId = "KelvoSyncDll.CSyncLibItem";
inline constexpr std::string_view kLibItemClassId = "{50F03C5B-47A4-4CD8-8B85-27B8A1A727A2}";
// Default interface _CSyncLibItem (dual); the class has no events.
inline constexpr std::string_view kLibItemInterfaceId = "{9EE2765B-22CC-45A3-9D35-02C520099A83}";

// ---- Enumeration CSyncLibItem_StatusCodeEnum -----------------------------
inline constexpr std::string_view kStatusCodeEnumId = "{D4F54409-CC8B-4314-BF46-02B42E05ED53}";

// ---- Cancel signal: library KvCncl, type library KelvoCan ----------------
inline constexpr std::string_view kCancelLibraryName = "KvCncl";
inline constexpr std::string_view kCancelTypeLibraryName = "KelvoCan";
inline constexpr std::string_view kCancelTypeLibraryId = "{D9AA5970-AC69-4BF8-9A7D-7CF96976F75C}";
inline constexpr std::string_view kCancelProgId = "KvCncl.CancelSignal";
inline constexpr std::string_view kCancelClassId = "{C15487A9-BF7E-4329-82CF-1F2C6490C101}";
inline constexpr std::string_view kCancelInterfaceId = "{B2017A91-A192-4764-B498-DE2B157B5F65}";
// Positions of the two operations the engine calls, in interface order.
inline constexpr int kCancelRequestCancelOrdinal = 2;
inline constexpr int kCancelCancelRequestedOrdinal = 5;

// ---- Dispatch identifiers of _CSyncEngine, in interface order -------------
namespace dispid::engine {
inline constexpr int32_t UserCancel = 0x68030034;
inline constexpr int32_t LibName = 0x68030033;
inline constexpr int32_t ResetLibs = 0x60030035;
inline constexpr int32_t LoadLibs = 0x60030036;
inline constexpr int32_t LoadPhysicalDirs = 0x60030037;
inline constexpr int32_t SaveLibs = 0x60030039;
inline constexpr int32_t Synchronize = 0x6003003a;
inline constexpr int32_t SuperSynchronize = 0x6003003b;
inline constexpr int32_t FixForRenamedFolders = 0x6003003c;
inline constexpr int32_t FixForDeletedFoldersPrelim = 0x6003003d;
inline constexpr int32_t FixForDeletedFoldersCarryOut = 0x6003003e;
inline constexpr int32_t AllowCopyToDir2 = 0x68030032;
inline constexpr int32_t AllowCopyToDir1 = 0x68030031;
inline constexpr int32_t AllowDeleteFromDir2 = 0x68030030;
inline constexpr int32_t AllowDeleteFromDir1 = 0x6803002f;
inline constexpr int32_t IsFirstSynch = 0x60030047;
inline constexpr int32_t IsBadSynch = 0x60030048;
inline constexpr int32_t Path1 = 0x6803002e;
inline constexpr int32_t Path2 = 0x6803002d;
inline constexpr int32_t ShowUI = 0x6803002c;
inline constexpr int32_t DebugMode = 0x6803002b;
inline constexpr int32_t WerePhysicalFilesLocked = 0x60030049;
inline constexpr int32_t ExtExclusions = 0x6803002a;
inline constexpr int32_t FolderExclusions = 0x68030029;
inline constexpr int32_t GetLastAverageKBPS = 0x6003004a;
inline constexpr int32_t GetAverageKBPS1 = 0x6003004b;
inline constexpr int32_t GetAverageKBPS2 = 0x6003004c;
inline constexpr int32_t GetRenamedFoldersCollection = 0x6003004d;
inline constexpr int32_t AllowRecycleDelete = 0x68030028;
inline constexpr int32_t VersionNumber = 0x60030051;
inline constexpr int32_t FixForRenamedFolders_ForceMarkDelete = 0x60030053;
}  // namespace dispid::engine

// ---- Dispatch identifiers of __CSyncEngine (events), in order -------------
namespace dispid::events {
inline constexpr int32_t WorkStatus = 1;
inline constexpr int32_t FileAdded = 2;
inline constexpr int32_t FileModified = 3;
inline constexpr int32_t FileDeleted = 4;
inline constexpr int32_t FileError = 5;
}  // namespace dispid::events

// ---- Dispatch identifiers of _CSyncLibItem, in interface order ------------
namespace dispid::libitem {
inline constexpr int32_t File = 0x68030007;
inline constexpr int32_t ModifiedDate = 0x68030006;
inline constexpr int32_t Status = 0x68030005;
inline constexpr int32_t StatusTested = 0x68030004;
inline constexpr int32_t StatusComplete = 0x68030003;
inline constexpr int32_t StatusOverride = 0x68030002;
inline constexpr int32_t CloneObject = 0x60030008;
inline constexpr int32_t WasLocked = 0x68030001;
inline constexpr int32_t RenamedFolder = 0x68030000;
inline constexpr int32_t SubItems = 0x68030009;
inline constexpr int32_t FileAlt = 0x6803000b;
inline constexpr int32_t FileSize = 0x6803000a;
}  // namespace dispid::libitem

// One member of an interface: its name and dispatch identifier.
struct Member {
    std::string_view name;
    int32_t dispid;
};

// The members of _CSyncEngine in interface order.
inline constexpr Member kEngineMembers[] = {
    {"UserCancel", dispid::engine::UserCancel},
    {"LibName", dispid::engine::LibName},
    {"ResetLibs", dispid::engine::ResetLibs},
    {"LoadLibs", dispid::engine::LoadLibs},
    {"LoadPhysicalDirs", dispid::engine::LoadPhysicalDirs},
    {"SaveLibs", dispid::engine::SaveLibs},
    {"Synchronize", dispid::engine::Synchronize},
    {"SuperSynchronize", dispid::engine::SuperSynchronize},
    {"FixForRenamedFolders", dispid::engine::FixForRenamedFolders},
    {"FixForDeletedFoldersPrelim", dispid::engine::FixForDeletedFoldersPrelim},
    {"FixForDeletedFoldersCarryOut", dispid::engine::FixForDeletedFoldersCarryOut},
    {"AllowCopyToDir2", dispid::engine::AllowCopyToDir2},
    {"AllowCopyToDir1", dispid::engine::AllowCopyToDir1},
    {"AllowDeleteFromDir2", dispid::engine::AllowDeleteFromDir2},
    {"AllowDeleteFromDir1", dispid::engine::AllowDeleteFromDir1},
    {"IsFirstSynch", dispid::engine::IsFirstSynch},
    {"IsBadSynch", dispid::engine::IsBadSynch},
    {"Path1", dispid::engine::Path1},
    {"Path2", dispid::engine::Path2},
    {"ShowUI", dispid::engine::ShowUI},
    {"DebugMode", dispid::engine::DebugMode},
    {"WerePhysicalFilesLocked", dispid::engine::WerePhysicalFilesLocked},
    {"ExtExclusions", dispid::engine::ExtExclusions},
    {"FolderExclusions", dispid::engine::FolderExclusions},
    {"GetLastAverageKBPS", dispid::engine::GetLastAverageKBPS},
    {"GetAverageKBPS1", dispid::engine::GetAverageKBPS1},
    {"GetAverageKBPS2", dispid::engine::GetAverageKBPS2},
    {"GetRenamedFoldersCollection", dispid::engine::GetRenamedFoldersCollection},
    {"AllowRecycleDelete", dispid::engine::AllowRecycleDelete},
    {"VersionNumber", dispid::engine::VersionNumber},
    {"FixForRenamedFolders_ForceMarkDelete", dispid::engine::FixForRenamedFolders_ForceMarkDelete},
};

// The events of __CSyncEngine in order.
inline constexpr Member kEngineEvents[] = {
    {"WorkStatus", dispid::events::WorkStatus},     {"FileAdded", dispid::events::FileAdded},
    {"FileModified", dispid::events::FileModified}, {"FileDeleted", dispid::events::FileDeleted},
    {"FileError", dispid::events::FileError},
};

// The members of _CSyncLibItem in interface order.
inline constexpr Member kLibItemMembers[] = {
    {"File", dispid::libitem::File},
    {"ModifiedDate", dispid::libitem::ModifiedDate},
    {"Status", dispid::libitem::Status},
    {"StatusTested", dispid::libitem::StatusTested},
    {"StatusComplete", dispid::libitem::StatusComplete},
    {"StatusOverride", dispid::libitem::StatusOverride},
    {"CloneObject", dispid::libitem::CloneObject},
    {"WasLocked", dispid::libitem::WasLocked},
    {"RenamedFolder", dispid::libitem::RenamedFolder},
    {"SubItems", dispid::libitem::SubItems},
    {"FileAlt", dispid::libitem::FileAlt},
    {"FileSize", dispid::libitem::FileSize},
};

// The dispatch identifier of a member by name; 0 when no member has it.
// Names compare exactly, as the type library spells them.
constexpr int32_t EngineDispId(std::string_view name) {
    for (const Member& m : kEngineMembers)
        if (m.name == name) return m.dispid;
    return 0;
}
constexpr int32_t LibItemDispId(std::string_view name) {
    for (const Member& m : kLibItemMembers)
        if (m.name == name) return m.dispid;
    return 0;
}

}  // namespace kelvo::identity
