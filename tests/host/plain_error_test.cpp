// Problems as the user reads them: the user's path, the reason in plain
// words, the number at the end; never our temporary name or engine jargon.

#include <gtest/gtest.h>

#include <string>

#include "PlainError.h"

namespace {

using namespace kvhost;

TEST(PlainError, FileProblems) {
    struct Case {
        std::string path, description;
        int number;
        std::string expected;
    };
    const Case cases[] = {
        {"/media/ann/USB/report.odt",
         "While Adding - Permission denied: \\media\\ann\\USB\\report.odt", 70,
         "could not copy /media/ann/USB/report.odt: permission denied (error 70)"},
        {"/media/ann/USB/report.odt", "While Modifying - Disk full (\\media\\ann\\USB\\report.odt)",
         61, "could not replace /media/ann/USB/report.odt: disk full (error 61)"},
        {"/home/ann/old.txt", "While Deleting - Path/File access error (the name exists)", 75,
         "could not delete /home/ann/old.txt: path/File access error (the name exists) (error 75)"},
        // Another file named in the reason is kept, in host form.
        {"/b/x.txt", "While Adding - File not found: \\a\\x.txt", 53,
         "could not copy /b/x.txt: file not found: /a/x.txt (error 53)"},
        {"/b/x.txt", "Something odd", 5, "problem with /b/x.txt: something odd (error 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(FileProblemText(c.path, c.number, c.description), c.expected);
    }
}

TEST(PlainError, EngineMessagesInPlainWords) {
    EXPECT_EQ(PlainDescription("A problem has occurred while reading '\\home\\ann\\locked' - "
                               "Permission denied: \\home\\ann\\locked"),
              "cannot read /home/ann/locked: permission denied");
    // The message box of a scan error: module and number go, the number to the end.
    EXPECT_EQ(PlainMessageBoxText("A problem has occurred while reading '\\home\\ann\\locked'\r\n"
                                  "(Module: CSyncEngine) (Error 70) Permission denied: "
                                  "\\home\\ann\\locked"),
              "cannot read /home/ann/locked: permission denied (error 70)");
    EXPECT_EQ(PlainMessageBoxText("That folder does not exist."), "That folder does not exist.");
}

}  // namespace
