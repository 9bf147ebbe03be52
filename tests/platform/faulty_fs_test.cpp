// The rule-driven faulty file system the tests inject faults with: a rule
// that fails the wrong call, or too early, or never, would let a test pass
// without its fault ever happening.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "FaultyFileSystem.h"
#include "TempDir.h"
#include "kelvo/platform/Error.h"

namespace {

using kvtest::FaultRule;
using kvtest::FaultyFileSystem;
using kvtest::FsOp;

// Which of five deletions of a.txt (recreated each time) fail, and one of
// b.txt, under a rule.
TEST(FaultyFileSystem, RulesFailTheMatchingCallsFromTheRightOne) {
    struct Case {
        const char* name;
        FaultRule rule;
        std::string failures;  // per call: 'x' failed, '.' went through; last one b.txt
    };
    const std::vector<Case> cases = {
        {"every matching call", {FsOp::Delete, "*\\a.txt", EACCES}, "xxxxx."},
        {"after two", {FsOp::Delete, "*\\a.txt", EACCES, 2}, "..xxx."},
        {"after one, twice", {FsOp::Delete, "*\\a.txt", EACCES, 1, 2}, ".xx..."},
        {"another operation", {FsOp::Rename, "*", EACCES}, "......"},
        {"any operation", {FsOp::Any, "*", EACCES}, "xxxxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir tmp;
        FaultyFileSystem fs({c.rule});
        std::string seen;
        for (int i = 0; i < 6; ++i) {
            const std::string name = i < 5 ? "a.txt" : "b.txt";
            tmp.Write(name, "x");
            try {
                fs.DeleteFile(tmp.Engine(name));
                seen += '.';
                EXPECT_FALSE(tmp.Exists(name));
            } catch (const kelvo::Error& e) {
                seen += 'x';
                EXPECT_EQ(e.Number(), kelvo::err::kPermissionDenied);
                EXPECT_NE(e.Description().find(tmp.Engine(name)), std::string::npos);
                EXPECT_TRUE(tmp.Exists(name)) << "a failed call must not go through";
            }
        }
        EXPECT_EQ(seen, c.failures);
    }
}

TEST(FaultyFileSystem, EitherPathOfARenameMatchesAndClearEndsTheFaults) {
    kvtest::TempDir tmp;
    tmp.Write("a.txt", "x");
    FaultyFileSystem fs({{FsOp::Rename, "*\\refused", ENOSPC}});
    EXPECT_THROW(fs.Rename(tmp.Engine("a.txt"), tmp.Engine("refused"), false), kelvo::Error);
    EXPECT_EQ(fs.Failed(), std::vector<std::string>{"Rename " + tmp.Engine("refused")});
    fs.Clear();
    fs.Rename(tmp.Engine("a.txt"), tmp.Engine("refused"), false);
    EXPECT_TRUE(tmp.Exists("refused"));
}

}  // namespace
