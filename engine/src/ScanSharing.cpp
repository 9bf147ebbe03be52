#include "ScanSharing.h"

#include <exception>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kelvo::engine {

namespace {

// A record of the scan's own, as the scan makes them.
LibItemPtr OwnRecord(const std::string& path, double date, int32_t size, uint64_t fingerprint) {
    LibItemPtr own = MakeLibItem(path, fingerprint);
    own->SetModifiedDate(date);
    own->SetFileSize(size);
    own->SetWasLocked(false);
    return own;
}

// A history record as it was before a scan held it.
void GiveBack(CSyncLibItem& record) {
    record.SetFileSize(0);
    record.SetScanFingerprint(0);
    record.SetHeldForScan(false);
}

using OwnRecords = std::unordered_map<const CSyncLibItem*, LibItemPtr>;

// The record of its own for `item` when it is a held record, else `item`.
const LibItemPtr& OwnOr(const LibItemPtr& item, const OwnRecords& own) {
    if (!item) return item;
    const auto found = own.find(item.get());
    return found != own.end() ? found->second : item;
}

// Fills the file collection again in its order, each held record replaced
// by its own record, each under its path.
void Refill(LibItemCollection& collection, const OwnRecords& own) {
    std::vector<LibItemPtr> items;
    items.reserve(static_cast<std::size_t>(collection.Count()));
    bool holds = false;
    for (const LibItemPtr& item : collection) {
        const LibItemPtr& kept = OwnOr(item, own);
        holds = holds || kept != item;
        items.push_back(kept);
    }
    if (!holds) return;
    collection.Clear();
    collection.Reserve(items.size());
    for (LibItemPtr& item : items) {
        if (!item) {
            collection.Add(nullptr);
            continue;
        }
        const std::string path = item->File();
        collection.Add(std::move(item), path);
    }
}

// A folder's sub-item list with each held record replaced by its own
// record, in order; null when it holds none.
CollectionPtr Rebuilt(const LibItemCollection& list, const OwnRecords& own) {
    bool holds = false;
    for (const LibItemPtr& item : list) {
        if (item && own.count(item.get())) {
            holds = true;
            break;
        }
    }
    if (!holds) return nullptr;
    auto rebuilt = std::make_shared<LibItemCollection>();
    rebuilt->Reserve(static_cast<std::size_t>(list.Count()));
    for (const LibItemPtr& item : list) rebuilt->Add(OwnOr(item, own));
    return rebuilt;
}

}  // namespace

LibItemPtr ScannedRecord(const LibItemCollection* library, const std::string& path, double date,
                         int32_t size, uint64_t fingerprint, bool& held) {
    held = false;
    if (library) {
        const LibItemPtr* known = library->TryItem(path);
        if (known && (*known)->FileIs(path) && (*known)->ModifiedDate() == date &&
            (*known)->AtRestForScan()) {
            CSyncLibItem& record = **known;
            record.SetFileSize(size);
            record.SetScanFingerprint(fingerprint);
            record.SetHeldForScan(true);
            held = true;
            return *known;
        }
    }
    return OwnRecord(path, date, size, fingerprint);
}

CollectionPtr HistoryListFor(const Side& side, const CSyncLibItem& folder,
                             const std::vector<LibItemPtr>& files) {
    if (files.empty() || !side.libraryFolders) return nullptr;
    for (const LibItemPtr& file : files)
        if (!file || !file->HeldForScan()) return nullptr;
    const std::string path = folder.File();
    const LibItemPtr* known = side.libraryFolders->TryItem(path);
    if (!known || !(*known)->FileIs(path)) return nullptr;
    const CollectionPtr& list = (*known)->SubItems();
    if (!list || static_cast<std::size_t>(list->Count()) != files.size()) return nullptr;
    std::size_t at = 0;
    for (const LibItemPtr& item : *list)
        if (item != files[at++]) return nullptr;
    return list;
}

void SettleHeldRecords(Side& dir1, Side& dir2, std::size_t held1, std::size_t held2) {
    // Held records are distinct history records (one path each): as many
    // as the history holds are all of them.
    auto whole = [](const Side& side, std::size_t held) {
        return side.library && side.files &&
               held == static_cast<std::size_t>(side.library->Count()) &&
               held == static_cast<std::size_t>(side.files->Count());
    };
    if (whole(dir1, held1) && whole(dir2, held2)) {
        dir1.scanHolds = held1 > 0;
        dir2.scanHolds = held2 > 0;
        return;
    }
    // Each side's records and collections are its own: both at once.
    std::exception_ptr failure2;
    std::thread second;
    try {
        second = std::thread([&] {
            try {
                GiveOwnRecords(dir2);
            } catch (...) {
                failure2 = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        GiveOwnRecords(dir2);
    }
    try {
        GiveOwnRecords(dir1);
    } catch (...) {
        if (second.joinable()) second.join();
        throw;
    }
    if (second.joinable()) second.join();
    if (failure2) std::rethrow_exception(failure2);
}

void GiveOwnRecords(Side& side) {
    side.scanHolds = false;
    if (!side.library) return;
    std::vector<CSyncLibItem*> marked;
    for (const LibItemPtr& record : *side.library)
        if (record && record->HeldForScan()) marked.push_back(record.get());
    if (marked.empty()) return;
    OwnRecords own;
    own.reserve(marked.size());
    for (CSyncLibItem* record : marked)
        own.emplace(record, OwnRecord(record->File(), record->ModifiedDate(), record->FileSize(),
                                      record->ScanFingerprint()));
    // What was looked up on the held records holds no more.
    side.scanLookUps.reset();
    try {
        if (side.files) Refill(*side.files, own);
        // A new list for each folder that holds a held record: the list may
        // be the history's own (HistoryListFor).
        if (side.folders)
            for (const LibItemPtr& folder : *side.folders)
                if (folder && folder->SubItems())
                    if (CollectionPtr rebuilt = Rebuilt(*folder->SubItems(), own))
                        folder->SetSubItems(std::move(rebuilt));
    } catch (...) {
        // The scan's collections are then not to be used; the history's
        // records are its own again all the same.
        for (CSyncLibItem* record : marked) GiveBack(*record);
        throw;
    }
    for (CSyncLibItem* record : marked) GiveBack(*record);
}

}  // namespace kelvo::engine
