// Errors: errno mapped to the catalogue in one place, descriptions naming
// the path, and faults injected through the forwarding file system.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "TempDir.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileSystem.h"
#include "kelvo/platform/SystemError.h"

namespace {

using namespace kelvo::platform;
namespace err = kelvo::err;

// ENOENT stands here twice because errno alone cannot tell a missing file from a missing folder
// above it. The caller passes parentMissing, and with it true the same ENOENT becomes
// kPathNotFound instead of kFileNotFound.
TEST(ErrnoMapping, Table) {
    struct Row {
        int error;
        bool parentMissing;
        int number;
    };
    // Several errno values share one number, so the mapping cannot be turned back: EACCES, EPERM
    // and EROFS all give kPermissionDenied. A test that needs the exact host reason has to look at
    // the description.
    const Row rows[] = {
        {ENOENT, false, err::kFileNotFound},      {ENOENT, true, err::kPathNotFound},
        {ENOTDIR, false, err::kPathNotFound},     {EACCES, false, err::kPermissionDenied},
        {EPERM, false, err::kPermissionDenied},   {EROFS, false, err::kPermissionDenied},
        {EEXIST, false, err::kFileAlreadyExists}, {ENOSPC, false, err::kDiskFull},
        {EDQUOT, false, err::kDiskFull},          {EFBIG, false, err::kDiskFull},
        {EIO, false, err::kDeviceIoError},        {ENOTEMPTY, false, err::kPathFileAccess},
        {EISDIR, false, err::kPathFileAccess},    {EBUSY, false, err::kPathFileAccess},
        {ELOOP, false, err::kPathFileAccess},     {EXDEV, false, err::kRenameAcrossDisks},
        {EMFILE, false, err::kTooManyFiles},      {ENFILE, false, err::kTooManyFiles},
        {ENOMEM, false, err::kOutOfMemory},       {ENAMETOOLONG, false, err::kBadFileName},
        {EINVAL, false, err::kInvalidArgument},   {ENODEV, false, err::kDeviceUnavailable},
        {ENXIO, false, err::kDeviceUnavailable},  {ENOMEDIUM, false, err::kDiskNotReady},
        {ESTALE, false, err::kDiskNotReady},      {ETIMEDOUT, false, err::kDiskNotReady},
        {EPROTO, false, err::kPathFileAccess},  // anything else
    };
    // Each row goes through both entry points, the bare number and the Error built with a path, so
    // the two cannot drift apart unnoticed.
    for (const Row& r : rows) {
        EXPECT_EQ(ErrorNumberFromErrno(r.error, r.parentMissing), r.number)
            << r.error << " " << r.parentMissing;
        kelvo::Error e = ErrorFromErrno(r.error, "\\a\\b.txt", r.parentMissing);
        EXPECT_EQ(e.Number(), r.number);
        EXPECT_GE(e.Number(), 0);
        EXPECT_LE(e.Number(), 0xFFFF);
    }
}

// A description is the reason, a colon with a space, then the path as the caller gave it. An empty
// path drops the colon as well, and a missing parent changes the wording along with the number.
TEST(ErrnoMapping, DescriptionNamesTheReasonAndThePath) {
    EXPECT_EQ(ErrorFromErrno(EACCES, "\\home\\ann\\a.txt").Description(),
              "Permission denied: \\home\\ann\\a.txt");
    EXPECT_EQ(ErrorFromErrno(ENOENT, "\\x\\y", true).Description(), "Path not found: \\x\\y");
    EXPECT_EQ(ErrorFromErrno(ENOSPC, "\\d\\f").Description(), "No space left on device: \\d\\f");
    EXPECT_EQ(ErrorFromErrno(EIO, "").Description(), "Input/output error");
    EXPECT_EQ(std::string(ErrorFromErrno(EIO, "\\f").what()), "Input/output error: \\f");
}

// The fixture keeps two spellings of a place apart: relative host names such as "full/f.txt" go to
// dir for setting up, and dir.Engine turns them into the backslash paths that fs takes and that
// its errors must quote.
class ErrorsTest : public ::testing::Test {
  protected:
    kvtest::TempDir dir;
    std::shared_ptr<FileSystem> fs = RealFileSystem();

    // Returns the error by value so that a test can check number and text after the call. When
    // nothing is thrown the result carries number 0, so a call that wrongly succeeds shows up as a
    // failed comparison. Exceptions of other types pass through.
    template <typename F>
    kelvo::Error Caught(F&& f) {
        try {
            f();
        } catch (const kelvo::Error& e) {
            return e;
        }
        return kelvo::Error(0, "no error");
    }
};

TEST_F(ErrorsTest, RealFailuresCarryNumberAndEnginePath) {
    dir.Write("full/f.txt", "");
    dir.Write("a.txt", "");
    dir.Write("b.txt", "");
    kelvo::Error missing = Caught([&] { fs->Open(dir.Engine("nope.txt"), OpenMode::Read); });
    EXPECT_EQ(missing.Number(), err::kFileNotFound);
    EXPECT_EQ(missing.Description(), "No such file or directory: " + dir.Engine("nope.txt"));
    // The file and its folder are both missing. The number must be the one for the folder, while
    // the text still has to hold the full path that was asked for.
    kelvo::Error noFolder = Caught([&] { fs->DeleteFile(dir.Engine("no/x.txt")); });
    EXPECT_EQ(noFolder.Number(), err::kPathNotFound);
    EXPECT_NE(noFolder.Description().find(dir.Engine("no/x.txt")), std::string::npos);
    // Of the two paths in a rename the error names the destination, since b.txt is the entry in
    // the way.
    kelvo::Error exists =
        Caught([&] { fs->Rename(dir.Engine("a.txt"), dir.Engine("b.txt"), false); });
    EXPECT_EQ(exists.Number(), err::kFileAlreadyExists);
    EXPECT_NE(exists.Description().find(dir.Engine("b.txt")), std::string::npos);
    kelvo::Error notEmpty = Caught([&] { fs->RemoveFolder(dir.Engine("full")); });
    EXPECT_EQ(notEmpty.Number(), err::kPathFileAccess);
    EXPECT_EQ(notEmpty.Description(), "Directory not empty: " + dir.Engine("full"));
}

// Permission checks do not apply to root: the case runs in a child process
// that gives up root first.
TEST_F(ErrorsTest, PermissionDeniedAsAnOrdinaryUser) {
    dir.Write("secret/f.txt", "x");
    // The temporary folder itself is opened to other users, so that after the change of user the
    // refusal comes from the modes set on secret and not from a folder above it.
    chmod(dir.Native().c_str(), 0755);
    chmod(dir.Native("secret").c_str(), 0700);
    chmod(dir.Native("secret/f.txt").c_str(), 0600);
    const std::string engine = dir.Engine("secret/f.txt");
    const std::string listing = dir.Engine("secret/*.*");
    // The exit code tells which step went wrong: 1 for an open or a listing that succeeded, or an
    // open that failed with the wrong number or without the path, 2 for a listing refused with
    // another number, 3 when the user could not be changed. The group is given up before the user,
    // because without root the group could no longer be changed. _exit skips destructors, which
    // leaves the fixture's objects to the parent.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            auto real = RealFileSystem();
            int code = 0;
            try {
                real->Open(engine, OpenMode::Read);
                code = 1;
            } catch (const kelvo::Error& e) {
                if (e.Number() != err::kPermissionDenied) code = 1;
                if (e.Description().find(engine) == std::string::npos) code = 1;
            }
            try {
                real->List(listing, 0);
                code = 1;
            } catch (const kelvo::Error& e) {
                if (e.Number() != err::kPermissionDenied) code = 2;
            }
            _exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

// A file system that fails the Nth copy with a full disk, the way tests of
// the engine inject faults.
class FullDiskOnCopy : public ForwardingFileSystem {
  public:
    FullDiskOnCopy(std::shared_ptr<FileSystem> target, int failAt)
        : ForwardingFileSystem(std::move(target)), failAt_(failAt) {}
    kelvo::platform::CopyResult CopyFile(const std::string& source, const std::string& destination,
                                         const CopyProgress& progress = nullptr) override {
        // The count goes up before it is compared, so failAt is counted from 1, and it goes on
        // after the fault: with 2, the first and third copies go through. The throw comes before
        // the forwarded call, so the failing copy leaves nothing at the destination.
        if (++copies_ == failAt_) throw ErrorFromErrno(ENOSPC, destination);
        return ForwardingFileSystem::CopyFile(source, destination, progress);
    }

  private:
    int failAt_;
    int copies_ = 0;
};

TEST_F(ErrorsTest, FaultWrapperFailsTheNthCopyLikeTheRealOne) {
    for (const char* name : {"1.txt", "2.txt", "3.txt"})
        dir.Write(std::string("src/") + name, name);
    dir.MakeDir("dst");
    FullDiskOnCopy faulty(fs, 2);
    std::vector<int> numbers;
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
        try {
            faulty.CopyFile(dir.Engine(std::string("src/") + name),
                            dir.Engine(std::string("dst/") + name));
            numbers.push_back(0);
        } catch (const kelvo::Error& e) {
            numbers.push_back(e.Number());
            // The injected error must read just like a real one, so code under test cannot tell
            // them apart by the text.
            EXPECT_EQ(e.Description(), "No space left on device: " + dir.Engine("dst/2.txt"));
        }
    }
    EXPECT_EQ(numbers, (std::vector<int>{0, err::kDiskFull, 0}));
    EXPECT_EQ(dir.Read("dst/1.txt"), "1.txt");
    EXPECT_FALSE(dir.Exists("dst/2.txt"));
    EXPECT_EQ(dir.Read("dst/3.txt"), "3.txt");
    // Everything else goes through to the real file system.
    EXPECT_TRUE(faulty.GetAttributes(dir.Engine("dst/1.txt")).has_value());
}

}  // namespace
