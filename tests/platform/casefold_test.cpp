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

// Keys are lowered eight bytes at a time: every byte value, at every place
// of a word and in the tail after the last whole word, is lowered exactly
// when it is an ASCII capital; a byte beyond ASCII (here never part of a
// UTF-8 sequence) stays as it is.
TEST(FoldCase, EveryByteAtEveryPlace) {
    for (int byte = 1; byte < 256; ++byte) {
        for (std::size_t at = 0; at < 19; ++at) {
            std::string text(19, 'Q');
            text[at] = static_cast<char>(byte);
            std::string expected(19, 'q');
            expected[at] = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
            ASSERT_EQ(FoldCase(text), expected) << "byte " << byte << " at " << at;
            std::string lowered(19, '\0');
            EXPECT_EQ(kelvo::platform::LowerAscii(text.data(), lowered.data(), text.size()),
                      byte >= 0x80)
                << "byte " << byte << " at " << at;
        }
    }
}

// Folding into a text may take that same text, or a part of it.
TEST(FoldCase, IntoTheTextItself) {
    std::string text = "ÀBC DéF";
    kelvo::platform::FoldCaseInto(text, text);
    EXPECT_EQ(text, "àbc déf");
    text = "ÀBC DÉF GHIJKLMNOP";
    kelvo::platform::FoldCaseInto(std::string_view(text).substr(2), text);
    EXPECT_EQ(text, "bc déf ghijklmnop");
    std::string other = "unchanged";
    kelvo::platform::FoldCaseInto("MIXED Case", other);
    EXPECT_EQ(other, "mixed case");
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
