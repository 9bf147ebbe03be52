/*
 * Builds the English sentences that describe a conflict before and after a run. Version texts
 * combine into the two-sided text, and that joins the plan text to make a row; the outcome text
 * falls back on the plan text when nothing was done. All of it is derived from the mark and the
 * outcome, with no state kept between calls.
 */
#include "ConflictText.h"

#include <cstdio>

#include "Roots.h"
#include "kelvo/platform/FileTime.h"

namespace kvhost {

namespace {

const char* SideName(int side) {
    return side == 1 ? "dir1" : "dir2";
}

// Meaningful only when there is a winner: winner 0 would also give side 1, so callers must deal
// with "no winner" before using the result.
int LoserSide(const kelvo::ConflictMark& mark) {
    return mark.winner == 1 ? 2 : 1;
}

}  // namespace

std::string VersionText(const kelvo::ConflictVersion& version) {
    if (!version.present) return "deleted";
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The date is split only for a version that is present; a deleted one has returned already.
    kelvo::platform::SplitDate(version.date, y, mo, d, h, mi, s);
    char text[96];
    // A size of 1 reads "1 byte"; 0 and all others take "bytes".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d, %lld %s", y, mo, d, h, mi, s,
                  static_cast<long long>(version.size), version.size == 1 ? "byte" : "bytes");
    return text;
}

std::string ConflictSidesText(const kelvo::ConflictMark& mark) {
    return std::string("dir1 ") + VersionText(mark.dir1) + " / dir2 " + VersionText(mark.dir2);
}

std::string ConflictRowText(const kelvo::ConflictMark& mark) {
    return ConflictSidesText(mark) + "; " + ConflictPlanText(mark);
}

std::string ConflictPlanText(const kelvo::ConflictMark& mark) {
    if (mark.winner == 0) {
        // Tested before the mode, so a tie within one second is given as the reason even when the
        // run was told to skip conflicts.
        if (mark.sameSecond)
            return "left alone: both changed within the same second with different sizes, so "
                   "neither is later";
        if (mark.mode == kelvo::ConflictMode::Skip) return "left alone (--conflict skip)";
        return "left alone: the change it would need is not allowed in this run";
    }
    const std::string winner = SideName(mark.winner);
    const std::string loser = SideName(LoserSide(mark));
    std::string what;
    // Here the winning side is the one that deleted. With winner 1 the text starts "deleted on
    // dir1, changed on dir2", and the version at stake is dir2's.
    if (mark.kind == kelvo::ConflictMark::ChangedAndDeleted) {
        what = "deleted on " + winner + ", changed on " + loser + ": the deletion is carried; ";
    } else {
        what = winner + "'s copy (later) replaces " + loser + "'s; ";
    }
    // The mode decides only the second half of the sentence, what becomes of the losing version;
    // the first half is the same for both modes.
    if (mark.mode == kelvo::ConflictMode::KeepBoth) {
        return what + loser + "'s version is kept on both sides as " + ToNative(mark.keepAs) +
               " (and its copy in " + winner + ")";
    }
    return what + loser +
           "'s version goes to the trash (beside it as a conflict copy where no trash can be "
           "used)";
}

std::string ConflictOutcomeText(const kelvo::ConflictMark& mark,
                                const kelvo::ConflictOutcome& outcome) {
    // Computed for every outcome but not used for LeftAlone, where the mark may have no winner.
    const std::string loser = SideName(LoserSide(mark));
    switch (outcome.kept) {
        case kelvo::ConflictOutcome::Trash:
            return loser + "'s version is in the trash";
        case kelvo::ConflictOutcome::CopyBeside:
            return loser + "'s version is kept as " + ToNative(outcome.keptAs) +
                   " (no trash could be used)";
        case kelvo::ConflictOutcome::BothKept:
            // The second path is named only if a copy was made there, so an empty copiedTo leaves
            // out the "and".
            return loser + "'s version is kept as " + ToNative(outcome.keptAs) +
                   (outcome.copiedTo.empty() ? std::string()
                                             : " and " + ToNative(outcome.copiedTo));
        case kelvo::ConflictOutcome::LeftAlone:
            return ConflictPlanText(mark);
    }
    // Reached only if kept holds a value outside the listed ones.
    return std::string();
}

}  // namespace kvhost
