// Engine paths <-> host paths: the drive table, shares and refusals.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kelvo/platform/Error.h"
#include "kelvo/platform/Paths.h"

namespace {

using kelvo::platform::EngineToNative;
using kelvo::platform::NativeToEngine;

// Sets KELVO_DRIVES for one test and puts the old value back.
class DrivesSetting {
  public:
    explicit DrivesSetting(const char* value) {
        if (const char* old = std::getenv("KELVO_DRIVES")) old_ = old;
        if (value)
            setenv("KELVO_DRIVES", value, 1);
        else
            unsetenv("KELVO_DRIVES");
    }
    ~DrivesSetting() {
        if (old_)
            setenv("KELVO_DRIVES", old_->c_str(), 1);
        else
            unsetenv("KELVO_DRIVES");
    }

  private:
    std::optional<std::string> old_;
};

struct MappingCase {
    const char* drives;  // KELVO_DRIVES, nullptr for none
    const char* engine;
    const char* native;  // nullptr: maps to nothing
};

class EngineToNativeTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(EngineToNativeTest, Maps) {
    const MappingCase& c = GetParam();
    DrivesSetting drives(c.drives);
    std::optional<std::string> native = EngineToNative(c.engine);
    if (c.native == nullptr) {
        EXPECT_FALSE(native.has_value()) << c.engine << " -> " << native.value_or("");
    } else {
        ASSERT_TRUE(native.has_value()) << c.engine;
        EXPECT_EQ(*native, c.native) << c.engine;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EngineToNativeTest,
    ::testing::Values(
        // Drive-less rooted paths are host paths.
        MappingCase{nullptr, "\\home\\ann\\docs", "/home/ann/docs"},
        MappingCase{nullptr, "\\", "/"}, MappingCase{nullptr, "\\home\\ann\\", "/home/ann/"},
        MappingCase{nullptr, "\\a b\\c.d.txt", "/a b/c.d.txt"},
        // The default drive table: only Z: = /.
        MappingCase{nullptr, "Z:\\home\\ann", "/home/ann"}, MappingCase{nullptr, "z:\\etc", "/etc"},
        MappingCase{nullptr, "Z:\\", "/"}, MappingCase{nullptr, "Z:", "/"},
        MappingCase{nullptr, "C:\\Windows", nullptr},
        // Drives from the setting, letters without regard to case, with or
        // without the colon, replacing the default.
        MappingCase{"C=/srv/c;D=/mnt/d/", "C:\\x\\y.txt", "/srv/c/x/y.txt"},
        MappingCase{"C=/srv/c;D=/mnt/d/", "d:\\", "/mnt/d/"},
        MappingCase{"C=/srv/c;D=/mnt/d/", "D:", "/mnt/d"},
        MappingCase{"c:=/srv/c", "C:\\a", "/srv/c/a"}, MappingCase{"Z=/srv/z", "Z:\\a", "/srv/z/a"},
        MappingCase{"C=/srv/c", "Z:\\a", "/a"},
        // Entries that are not drives or whose folder is not absolute are
        // ignored.
        MappingCase{"CC=/x;E=relative;=/y;F", "E:\\a", nullptr},
        // Shares only through the table.
        MappingCase{nullptr, "\\\\server\\share\\a.txt", nullptr},
        MappingCase{"\\\\server\\share=/mnt/share", "\\\\server\\share\\a\\b.txt",
                    "/mnt/share/a/b.txt"},
        MappingCase{"\\\\server\\share=/mnt/share", "\\\\SERVER\\Share", "/mnt/share"},
        MappingCase{"\\\\server\\share=/mnt/share", "\\\\server\\other\\a", nullptr},
        MappingCase{"\\\\server\\share=/mnt/share", "\\\\server", nullptr},
        // Not absolute: relative names and drive-relative paths.
        MappingCase{nullptr, "", nullptr}, MappingCase{nullptr, "docs\\a.txt", nullptr},
        MappingCase{nullptr, "Z:docs", nullptr}, MappingCase{nullptr, "1:\\a", nullptr}));

TEST(NativeToEngine, AbsolutePaths) {
    EXPECT_EQ(NativeToEngine("/home/ann/docs"), "\\home\\ann\\docs");
    EXPECT_EQ(NativeToEngine("/"), "\\");
    EXPECT_EQ(NativeToEngine("/a b/c.txt"), "\\a b\\c.txt");
    EXPECT_EQ(NativeToEngine("/ünï/çödé"), "\\ünï\\çödé");
}

TEST(NativeToEngine, RelativePathsStartAtTheCurrentFolder) {
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    std::string cwd = NativeToEngine(buffer);
    EXPECT_EQ(NativeToEngine("sub/a.txt"), (cwd == "\\" ? "" : cwd) + "\\sub\\a.txt");
}

TEST(NativeToEngine, RefusesNamesHoldingABackslash) {
    try {
        NativeToEngine("/home/ann/a\\b.txt");
        FAIL() << "no error";
    } catch (const kelvo::Error& e) {
        EXPECT_EQ(e.Number(), kelvo::err::kBadFileName);
        EXPECT_NE(e.Description().find("a\\b.txt"), std::string::npos) << e.Description();
    }
}

TEST(Paths, RoundTrip) {
    DrivesSetting drives(nullptr);
    for (const char* native : {"/", "/home/ann/docs", "/a/.hidden/x y.txt", "/ünï"}) {
        std::optional<std::string> back = EngineToNative(NativeToEngine(native));
        ASSERT_TRUE(back.has_value()) << native;
        EXPECT_EQ(*back, native);
    }
}

}  // namespace
