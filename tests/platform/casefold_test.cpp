// Comparison without regard to case: Unicode simple case folding.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelvo/platform/CaseFold.h"

namespace {

using kelvo::platform::CompareNoCase;
using kelvo::platform::EqualsNoCase;
using kelvo::platform::FoldCase;

struct FoldCaseRow {
    const char* text;
    const char* folded;
    const char* why;
};

TEST(FoldCase, SimpleFoldingTable) {
    const FoldCaseRow rows[] = {
        {"", "", "empty"},
        {"ABC xyz 019 _-.", "abc xyz 019 _-.", "ASCII"},
        {"ÀÉÎÕÜ", "àéîõü", "Latin-1 letters"},
        {"ΑΒΓ", "αβγ", "Greek capitals"},
        {"ς", "σ", "final sigma folds, though lower case already"},
        {"µ", "μ", "micro sign folds to Greek mu"},
        {"ſ", "s", "long s folds to s"},
        {"ϑ", "θ", "theta symbol"},
        {"K", "k", "Kelvin sign"},
        {"Å", "å", "Angstrom sign"},
        {"ẞ", "ß", "capital sharp s folds to ß (simple), not ss"},
        {"Straße", "straße", "ß stays: simple folding is one to one"},
        {"İ", "İ", "dotted capital I has no simple folding"},
        {"ᾈ", "ᾀ", "Greek capital with prosgegrammeni: simple form"},
        {"ﬃ", "ﬃ", "ligature keeps its one code point"},
        {"ꭰ", "Ꭰ", "Cherokee small letters fold to the capitals"},
        {"\xff\xfe"
         "AB",
         "\xff\xfe"
         "ab",
         "bytes that are not UTF-8 stay"},
    };
    for (const FoldCaseRow& row : rows) EXPECT_EQ(FoldCase(row.text), row.folded) << row.why;
}

TEST(EqualsNoCase, Table) {
    EXPECT_TRUE(EqualsNoCase("Foo.TXT", "foo.txt"));
    EXPECT_TRUE(EqualsNoCase("", ""));
    EXPECT_TRUE(EqualsNoCase("ÉCOLE", "école"));
    EXPECT_TRUE(EqualsNoCase("Σίσυφος", "ΣΊΣΥΦΟΣ"));
    EXPECT_TRUE(EqualsNoCase("ẞ", "ß"));
    EXPECT_FALSE(EqualsNoCase("Straße", "STRASSE"));  // full folding would say equal
    EXPECT_FALSE(EqualsNoCase("foo", "foo "));
    EXPECT_FALSE(EqualsNoCase("a", "b"));
    EXPECT_FALSE(EqualsNoCase("e", "é"));
}

TEST(CompareNoCase, OrdersByFoldedTextThenBytes) {
    std::vector<std::string> names = {"b",     "B",  "a.txt", "A.TXT", "Zeta",
                                      "alpha", "_x", "École", "ecole"};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    // '_' sorts before the letters: the folded form is lower case.
    const std::vector<std::string> expected = {"_x", "A.TXT", "a.txt", "alpha", "B",
                                               "b",  "ecole", "Zeta",  "École"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(CompareNoCase("abc", "ABC"), 1);  // equal when folded: bytes decide
    EXPECT_EQ(CompareNoCase("abc", "abc"), 0);
    EXPECT_EQ(CompareNoCase("ab", "abc"), -1);
    EXPECT_EQ(CompareNoCase("ÀB", "àc"), -1);
}

}  // namespace
