/*
 * Weighs each side's history against its scan before a run, and changes neither side. One check
 * throws when a side looks gone; the other counts the deletions headed for each side and returns a
 * message if they pass the limit, leaving the caller to act on it. DeletionLimitExceeded does its
 * own counting and then shares the wording and the test with DeletionLimitText, which also takes
 * counts made elsewhere.
 */
#include "LossGuards.h"

#include "kelvo/platform/Error.h"
#include "support/PathProcs.h"

namespace kelvo::engine {

namespace {

int32_t CountOf(const CollectionPtr& collection) {
    return collection ? collection->Count() : 0;
}

std::string Files(int64_t n) {
    return CountText(n) + (n == 1 ? " file" : " files");
}

std::string Named(const Side& side) {
    return side.word + std::string(" ('") + support::RemoveTrailingBackslash(side.root) + "')";
}

// True when `limit` is passed by `planned`.
bool Passes(const DeletionLimit& limit, const PlannedDeletions& planned) {
    // Both bounds must be exceeded, not just met: with minFiles 10 and fraction 0.5, 50 of 100
    // files do not pass but 51 do, and 10 of 10 never do.
    if (planned.deletions <= limit.minFiles) return false;
    return static_cast<double>(planned.deletions) >
           limit.fraction * static_cast<double>(planned.files);
}

}  // namespace

std::string CountText(int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: "3000" gets it at i = 1.
        // The i > 0 test keeps "300" from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return n < 0 ? "-" + out : out;
}

void CheckForVanishedSide(const Side& dir1, const Side& dir2) {
    // CountOf reads a null collection as 0, so without these checks a scan that was not made would
    // pass for an empty folder.
    Require(dir1.library, "colLib1");
    Require(dir2.library, "colLib2");
    Require(dir1.files, "colDir1Files");
    Require(dir2.files, "colDir2Files");
    for (const auto& [self, other] : {std::pair{&dir1, &dir2}, std::pair{&dir2, &dir1}}) {
        const int32_t history = CountOf(self->library);
        if (history > 0 && CountOf(self->files) == 0) {
            throw Error(err::kVanishedSide, Named(*self) + " is empty but its history lists " +
                                                Files(history) + ": is the drive mounted?");
        }
        // Two empty histories pass, as on a first sync; only a one-sided loss is refused.
        const int32_t otherHistory = CountOf(other->library);
        if (history == 0 && otherHistory > 0) {
            throw Error(err::kVanishedSide,
                        Named(*self) + " has no history but the history of " + other->word +
                            " lists " + Files(otherHistory) +
                            ": is the drive mounted, or was the folder moved or replaced?");
        }
    }
}

PlannedDeletions CountPlannedDeletions(const Side& source, const Side& target) {
    PlannedDeletions planned;
    // Set before the early return, so the total holds even when no deletion can be counted.
    planned.files = CountOf(target.files);
    if (!target.deleteFrom || !source.library || !target.library || !target.files) return planned;
    for (const LibItemPtr& record : *source.library) {
        if (record->Status() != SyncLibItem_Deleted || record->StatusOverride()) continue;
        std::string counterpart;
        try {
            counterpart = support::RebasePath(record->File(), source.root, target.root);
        } catch (const Error&) {
            continue;
        }
        if (target.library->Contains(counterpart) && target.files->Contains(counterpart))
            ++planned.deletions;
    }
    return planned;
}

std::optional<std::string> DeletionLimitText(const DeletionLimit& limit, const Side& dir1,
                                             const PlannedDeletions& toDir1, const Side& dir2,
                                             const PlannedDeletions& toDir2) {
    if (!limit.On()) return std::nullopt;
    std::string text;
    for (const auto& [target, planned] : {std::pair{&dir2, &toDir2}, std::pair{&dir1, &toDir1}}) {
        if (!Passes(limit, *planned)) continue;
        if (!text.empty()) text += "; ";
        // Adding half the divisor rounds to nearest: 2 of 3 gives (200 + 1) / 3 = 67. 100LL keeps
        // the product in 64 bits.
        const int64_t percent =
            planned->files > 0 ? (100LL * planned->deletions + planned->files / 2) / planned->files
                               : 100;
        text += "the run would delete " + CountText(planned->deletions) + " of the " +
                Files(planned->files) + " of " + Named(*target) + " (" + std::to_string(percent) +
                "%)";
    }
    if (text.empty()) return std::nullopt;
    const int64_t limitPercent = static_cast<int64_t>(limit.fraction * 100.0 + 0.5);
    // Done after the loop, so a second clause stays lower case; relies on the text starting with a
    // lower-case ASCII letter.
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text + ", more than the limit of " + std::to_string(limitPercent) +
           "% of a side's files";
}

std::optional<std::string> DeletionLimitExceeded(const DeletionLimit& limit, const Side& dir1,
                                                 const Side& dir2) {
    // Tested here too, to spare walking both histories when the limit is off.
    if (!limit.On()) return std::nullopt;
    return DeletionLimitText(limit, dir1, CountPlannedDeletions(dir2, dir1), dir2,
                             CountPlannedDeletions(dir1, dir2));
}

}  // namespace kelvo::engine
