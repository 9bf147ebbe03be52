#pragma once

#include <string>
#include <vector>

// The answers of the terminal review, read into ticks: row numbers and
// ranges toggle ("2 4-6"), a '+' ticks and a '-' unticks ("+3", "-7-9"),
// separated by spaces or commas ("2,3", "+ 4" is "+4"); "all" and "none";
// "y", "n" and "list" are the caller's.
namespace kvhost {

// Applies `answer` to `ticks` (row n is ticks[n-1]). On a word it cannot
// take, returns a one-line reason and leaves `ticks` as they were.
std::string ApplyReviewAnswer(const std::string& answer, std::vector<bool>& ticks);

}  // namespace kvhost
