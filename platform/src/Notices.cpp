/*
 * Collects notices under one mutex until they are taken, letting each pair of root and text
 * through once between resets.
 */
#include "Notices.h"

#include <mutex>
#include <set>
#include <utility>

#include "ConfinedRoots.h"

namespace kelvo::platform::detail {

namespace {

struct Recorded {
    std::mutex mutex;
    std::set<std::pair<std::string, std::string>> told;  // root, text
    std::vector<Notice> pending;
};

Recorded& TheRecord() {
    static Recorded record;
    return record;
}

}  // namespace

void NoteMissing(std::string_view host, const std::string& enginePath, const std::string& text) {
    std::string root = RootOf(host);
    Recorded& r = TheRecord();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The entry's path is not part of the key, so a second file with the same trouble below the
    // same root adds nothing.
    if (!r.told.emplace(std::move(root), text).second) return;
    r.pending.push_back(Notice{enginePath, text});
}

std::vector<Notice> TakeRecordedNotices() {
    Recorded& r = TheRecord();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Empties the list but leaves told alone, so taking a notice does not let it be recorded
    // again.
    return std::exchange(r.pending, {});
}

void ResetNotices() {
    Recorded& r = TheRecord();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.told.clear();
    r.pending.clear();
}

}  // namespace kelvo::platform::detail
