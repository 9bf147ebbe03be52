// The answers of the terminal review: what each one does to the ticks, and
// a clear reason for those it cannot take (nothing changes then).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReviewAnswers.h"

namespace {

// Ticks as text, row 1 first: "x" ticked, "." unticked.
std::string Ticks(const std::vector<bool>& ticks) {
    std::string out;
    for (bool t : ticks) out += t ? 'x' : '.';
    return out;
}

std::vector<bool> FromText(const std::string& text) {
    std::vector<bool> ticks;
    for (char c : text) ticks.push_back(c == 'x');
    return ticks;
}

TEST(ReviewAnswers, Table) {
    struct Case {
        std::string before, answer, after, problem;  // problem: a part of the reason
    };
    const Case cases[] = {
        {"xxxxxxxx", "2", "x.xxxxxx", ""},
        {"xxxxxxxx", "2 4-6", "x.x...xx", ""},
        {"xxxxxxxx", "2,3", "x..xxxxx", ""},
        {"xxxxxxxx", "2, 3", "x..xxxxx", ""},
        {"xxxxxxxx", " 2 ,3 ", "x..xxxxx", ""},
        {"........", "+ 4", "...x....", ""},
        {"........", "+4 +6-7", "...x.xx.", ""},
        {"xxxxxxxx", "-3", "xx.xxxxx", ""},
        {"xxxxxxxx", "4 - 6", "xxx...xx", ""},
        {"xxxxxxxx", "4- 6", "xxx...xx", ""},
        {"xxxxxxxx", "none", "........", ""},
        {"x.x.x.x.", "all", "xxxxxxxx", ""},
        {"xxxxxxxx", "2 2", "xxxxxxxx", ""},  // toggled twice
        // Not taken: the ticks stay as they were, the reason says why.
        {"xxxxxxxx", "6-4", "xxxxxxxx", "runs backwards; write the smaller number first (4-6)"},
        {"xxxxxxxx", "9", "xxxxxxxx", "outside the rows, 1 to 8"},
        {"xxxxxxxx", "0", "xxxxxxxx", "outside the rows"},
        {"xxxxxxxx", "2 x", "xxxxxxxx", "'x' is not a row number"},
        {"xxxxxxxx", "2-", "xxxxxxxx", "is not a range of rows"},
        {"xxxxxxxx", "1-3-5", "xxxxxxxx", "is not a range of rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.answer + "'");
        std::vector<bool> ticks = FromText(c.before);
        const std::string problem = kvhost::ApplyReviewAnswer(c.answer, ticks);
        EXPECT_EQ(Ticks(ticks), c.after);
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

}  // namespace
