/*
 * Decides which entries of a folder listing the scan must leave alone. CaseClashes works on the
 * whole listing, since a clash needs two names, and its result supplies the `clashesWith` name
 * that Refusal takes for a single entry. AddUnrepresentable reports the names kept outside the
 * entries. The functions share no state.
 */
#include "EntryRefusal.h"

#include <algorithm>
#include <cstdint>

#include "Cp1252.h"
#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/CaseFold.h"

namespace kelvo::engine {

namespace attr = platform::attr;

std::vector<std::size_t> CaseClashes(const platform::Listing& listing,
                                     const std::vector<char>& users) {
    const std::vector<platform::DirEntry>& entries = listing.entries;
    std::vector<std::size_t> partner(entries.size(), SIZE_MAX);
    std::vector<std::string> folded(entries.size());
    std::vector<std::size_t> order;
    order.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // `users` is indexed like `entries` and must be at least as long. An unmarked entry keeps
        // SIZE_MAX and can be nobody's partner.
        if (!users[i]) continue;
        folded[i] = platform::FoldCase(entries[i].name);
        order.push_back(i);
    }
    // A listing comes sorted by folded name, so names that fold alike are
    // neighbours; the sort is for one that does not come so.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return folded[a] < folded[b]; });
    // Each pass takes one run of equal folded names. In a run of positions 4, 5 and 6, entry 4
    // gets partner 5, while 5 and 6 both get 4, so no entry is its own partner. A run of one keeps
    // SIZE_MAX.
    for (std::size_t start = 0; start < order.size();) {
        std::size_t end = start + 1;
        while (end < order.size() && folded[order[end]] == folded[order[start]]) ++end;
        const std::string& name = entries[order[start]].name;
        if (end - start > 1 && name != "." && name != "..") {
            for (std::size_t k = start; k < end; ++k)
                partner[order[k]] = order[k == start ? start + 1 : start];
        }
        start = end;
    }
    return partner;
}

std::optional<SkippedEntry> Refusal(const platform::DirEntry& entry, std::string_view name,
                                    const std::string& folder, std::string_view clashesWith,
                                    std::size_t otherNameMax) {
    SkippedEntry skipped;
    // The first match decides the reason, so a link whose name is also too long is reported as a
    // link.
    if (entry.attributes & attr::kReparsePoint) {
        skipped.kind = SkipKind::Link;
        skipped.reason = "a symbolic link (links are never followed)";
    } else if (entry.attributes & attr::kDevice) {
        skipped.kind = SkipKind::Special;
        skipped.reason = "a pipe, socket or device, not a file";
    } else if (!IsValidUtf8(name)) {
        skipped.kind = SkipKind::NotUtf8;
        skipped.reason = "the name is not valid UTF-8, so the history cannot record it";
    } else if (!clashesWith.empty()) {
        skipped.kind = SkipKind::CaseClash;
        skipped.reason = "differs only in letter case from '" + std::string(clashesWith) +
                         "' in the same folder; both are left alone";
    } else if (name.size() > otherNameMax) {
        // Counts bytes, not characters, and the limit itself is allowed: with a limit of 255, a
        // name of 255 bytes passes and one of 256 is refused.
        skipped.kind = SkipKind::NameTooLong;
        skipped.reason = "the name is " + std::to_string(name.size()) +
                         " bytes long; the other side allows " + std::to_string(otherNameMax);
    } else {
        return std::nullopt;
    }
    skipped.path.reserve(folder.size() + name.size());
    skipped.path.append(folder).append(name);
    return skipped;
}

void AddUnrepresentable(const platform::Listing& listing, const std::string& folder,
                        std::vector<SkippedEntry>& out) {
    for (const std::string& name : listing.unrepresentableNames) {
        SkippedEntry skipped;
        skipped.kind = SkipKind::Unrepresentable;
        // Drops the trailing backslash but leaves a folder that is only `\` as it is, since
        // cutting it would leave an empty path.
        skipped.path = folder.size() > 1 && folder.back() == '\\'
                           ? folder.substr(0, folder.size() - 1)
                           : folder;
        // Kept apart from the path, because once joined the backslash in the name would read as a
        // folder separator.
        skipped.name = name;
        skipped.reason = "the name holds a backslash, which no path here can hold";
        out.push_back(std::move(skipped));
    }
}

}  // namespace kelvo::engine
