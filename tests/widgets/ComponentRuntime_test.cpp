// The component runtime without Qt: creation of KelvoSync's and KvCncl's
// classes by identifier from the libraries beside this program (it links
// neither), the errors for what cannot be created, and the registration file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TempDir.h"
#include "kelvo/CSyncLibItem.h"
#include "kelvo/cancel/CancelSignal.h"
#include "kelvo/platform/Component.h"
#include "kelvo/platform/Error.h"

namespace kc = kelvo::component;
namespace fs = std::filesystem;

namespace {

// Throws when the path does not exist. Resolving links on the expected side lets the tests compare
// library paths as plain text.
std::string Canonical(const std::string& p) {
    return fs::canonical(p).string();
}

// Both paths are worked out before main runs, so a library that was not built stops the program
// before the first test.
const std::string kCancelLib = Canonical(KV_CANCEL_LIBRARY);
const std::string kEngineLib = Canonical(KV_ENGINE_LIBRARY);

// Each test sees its own, initially empty configuration folder.
class ComponentTest : public ::testing::Test {
  protected:
    // GoogleTest makes a new fixture object for each test, which is what gives each one a new
    // folder. The folder goes with the fixture, after TearDown has put the environment back.
    kvtest::TempDir config;
    std::string saved;
    // Tells a variable that was unset from one that was set to an empty string, so that TearDown
    // can restore either state exactly.
    bool had = false;
    void SetUp() override {
        // The comma joins both assignments into one statement, so both depend on the if.
        if (const char* x = std::getenv("XDG_CONFIG_HOME")) had = true, saved = x;
        ::setenv("XDG_CONFIG_HOME", config.Native().c_str(), 1);
    }
    void TearDown() override {
        if (had)
            ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    // Gives an empty string when the file does not exist, since Read does not report a failed
    // open.
    std::string RegistryText() const { return config.Read("kelvosync/components.ini"); }

    // The error of a creation that must fail.
    static kelvo::Error CreateFailure(const std::string& id, const char* iid = kc::kIidObject) {
        // Only kelvo::Error is caught; another exception reaches GoogleTest and fails the test
        // there. If nothing is thrown, the failure is recorded and an empty error with number 0 is
        // returned, so that the caller can run on to its own checks.
        try {
            kc::CreateObject(id, iid);
        } catch (const kelvo::Error& e) {
            return e;
        }
        ADD_FAILURE() << id << " was created";
        return kelvo::Error(0, "");
    }
};

// An identifier to create from, and the C++ type name under which the created object must hand out
// its native object.
struct Creatable {
    const char* id;
    const char* native;
};

class CreateByIdentifier : public ComponentTest, public ::testing::WithParamInterface<Creatable> {};

TEST_P(CreateByIdentifier, FindsTheLibraryBesideTheCaller) {
    kc::Ptr<kc::Native> o = kc::CreateObject<kc::Native>(GetParam().id, kc::kIidNative);
    ASSERT_TRUE(o);
    EXPECT_NE(o->NativeObject(GetParam().native), nullptr);
    // A type name the object does not know gives null, not an error, so callers have to test the
    // pointer before they cast it.
    EXPECT_EQ(o->NativeObject("kelvo::NoSuchType"), nullptr);
    // Every object answers for its base interface, with a reference of its own.
    kc::Ptr<kc::Object> base = o.As<kc::Object>(kc::kIidObject);
    EXPECT_TRUE(base);
    // Asking for an interface the object lacks gives an empty Ptr and does not throw, unlike
    // CreateObject with such an interface.
    EXPECT_FALSE(o.As<kc::Control>(kc::kIidControl));
}

// The values cover the spellings an identifier may have: a class name as written or in lower case,
// and a class id with braces, without them in lower case, or with blanks around it.
INSTANTIATE_TEST_SUITE_P(
    Classes, CreateByIdentifier,
    ::testing::Values(Creatable{"KelvoSyncDll.CSyncEngine", "kelvo::CSyncEngine"},
                      Creatable{"kelvosyncdll.csynclibitem", "kelvo::CSyncLibItem"},
                      Creatable{"KvCncl.CancelSignal", "kelvo::CancelSignal"},
                      Creatable{"{4F9B3786-68A1-4A2A-9F45-44233930C577}", "kelvo::CSyncEngine"},
                      Creatable{"50f03c5b-47a4-4cd8-8b85-27b8a1a727a2", "kelvo::CSyncLibItem"},
                      Creatable{" {C15487A9-BF7E-4329-82CF-1F2C6490C101} ",
                                "kelvo::CancelSignal"}));

// Copies the shared pointers out of two component objects, lets those objects go at the end of the
// block, and then uses what is left.
TEST_F(ComponentTest, SharedObjectsOutliveTheirComponentObject) {
    kelvo::LibItemPtr item;
    kelvo::CancelSignalPtr signal;
    {
        auto o = kc::CreateObject<kc::Native>("KelvoSyncDll.CSyncLibItem", kc::kIidNative);
        static_cast<kelvo::CSyncLibItem*>(o->NativeObject("kelvo::CSyncLibItem"))
            ->SetFile("\\a\\b.txt");
        // The string and the cast have to name the same type, because the cast from an untyped
        // pointer checks nothing. Here the result is the address of a shared pointer inside the
        // component object; copying it takes a reference, while the address itself is good only as
        // long as o lives.
        item = *static_cast<kelvo::LibItemPtr*>(o->NativeObject("kelvo::LibItemPtr"));
        auto c = kc::CreateObject<kc::Native>("KvCncl.CancelSignal", kc::kIidNative);
        signal = *static_cast<kelvo::CancelSignalPtr*>(c->NativeObject("kelvo::CancelSignalPtr"));
    }
    EXPECT_EQ(item->File(), "\\a\\b.txt");
    // The signal is now held here alone. (Its members are not called: this
    // program does not link KvCncl, so it has no type information for them.)
    ASSERT_TRUE(signal);
    // A count of 1 shows that the component object gave up its own reference when c was released.
    EXPECT_EQ(signal.use_count(), 1);
}

TEST_F(ComponentTest, MissingLibraryNamesTheIdentifierAndEveryPlaceLooked) {
    const kelvo::Error e = CreateFailure("KelvoNothing.Thing");
    EXPECT_EQ(e.Number(), kelvo::err::kCannotCreateObject);
    const std::string& d = e.Description();
    EXPECT_NE(d.find("\"KelvoNothing.Thing\""), std::string::npos) << d;
    // The configuration folder is empty, so the registration file itself is listed among the
    // places that were tried.
    EXPECT_NE(d.find(config.Native("kelvosync/components.ini") + " (not found)"), std::string::npos)
        << d;
    // The part of the identifier before the dot gives the file name: "KelvoNothing.Thing" leads to
    // libKelvoNothing.so.1 in the folder that holds KvCncl, and to libKelvoNothing.so in the
    // installed folder.
    EXPECT_NE(d.find(fs::path(kCancelLib).parent_path().string() + "/libKelvoNothing.so.1"),
              std::string::npos)
        << d;
    EXPECT_NE(d.find(kc::InstalledLibraryFolder() + "/libKelvoNothing.so"), std::string::npos) << d;
}

TEST_F(ComponentTest, UnknownClassOfAPresentLibraryIsRefused) {
    // Tries a class name and a class id, as both must end in the same error, quoting the
    // identifier as it was given.
    for (const char* id : {"KvCncl.NoSuchClass", "{00000000-0000-0000-0000-000000000000}"}) {
        SCOPED_TRACE(id);
        const kelvo::Error e = CreateFailure(id);
        EXPECT_EQ(e.Number(), kelvo::err::kCannotCreateObject);
        EXPECT_NE(e.Description().find(id), std::string::npos);
        EXPECT_NE(e.Description().find("does not serve this class"), std::string::npos)
            << e.Description();
    }
    // An identifier of blanks alone is refused with the same error number.
    EXPECT_EQ(CreateFailure("  ").Number(), kelvo::err::kCannotCreateObject);
}

// The message shows how far creation came: it failed at making the object, not at finding the
// library or the class.
TEST_F(ComponentTest, ControlWithoutARunningApplicationIsRefused) {
    const kelvo::Error e = CreateFailure("KelvoWidgets.axStatusMsg", kc::kIidControl);
    EXPECT_EQ(e.Number(), kelvo::err::kCannotCreateObject);
    EXPECT_NE(e.Description().find("failed to make the object"), std::string::npos)
        << e.Description();
}

// The class itself can be created, as other tests do; it is the requested interface that makes
// this call fail.
TEST_F(ComponentTest, ObjectWithoutTheAskedInterfaceIsRefused) {
    const kelvo::Error e = CreateFailure("KvCncl.CancelSignal", kc::kIidControl);
    EXPECT_EQ(e.Number(), kelvo::err::kCannotCreateObject);
    EXPECT_NE(e.Description().find("without interface kelvo.Control"), std::string::npos)
        << e.Description();
}

// Follows two libraries through registering, looking up, registering again and unregistering, and
// checks the file's text as well as the answers of the lookup.
TEST_F(ComponentTest, RegistrationRoundTrip) {
    kc::RegisterServer(kCancelLib);
    kc::RegisterServer(kEngineLib);
    EXPECT_EQ(kc::RegisteredLibrary("KvCncl.CancelSignal"), kCancelLib);
    // The file holds this class id in capitals, so the lookup has to ignore case here too.
    EXPECT_EQ(kc::RegisteredLibrary("{c15487a9-bf7e-4329-82cf-1f2c6490c101}"), kCancelLib);
    EXPECT_EQ(kc::RegisteredLibrary("KelvoSyncDll.CSyncEngine"), kEngineLib);
    EXPECT_EQ(kc::RegisteredLibrary("KelvoSyncDll.CSyncLibItem"), kEngineLib);
    const std::string text = RegistryText();
    EXPECT_NE(text.find("[KvCncl.CancelSignal]\nCLSID={C15487A9-BF7E-4329-82CF-1F2C6490C101}\n"
                        "Library=" +
                        kCancelLib + "\n"),
              std::string::npos)
        << text;
    // Registering again replaces, never duplicates.
    kc::RegisterServer(kCancelLib);
    const std::string again = RegistryText();
    // The first and the last occurrence are at the same place only if the section does not appear
    // twice.
    EXPECT_EQ(again.find("[KvCncl.CancelSignal]"), again.rfind("[KvCncl.CancelSignal]"));

    kc::UnregisterServer(kCancelLib);
    EXPECT_EQ(kc::RegisteredLibrary("KvCncl.CancelSignal"), "");
    // Unregistering one library must leave the entries of the other in place.
    EXPECT_EQ(kc::RegisteredLibrary("KelvoSyncDll.CSyncEngine"), kEngineLib);
    kc::UnregisterServer(kEngineLib);
    // Every section starts with a bracket, so none may be left. The check holds whether the file
    // is now empty or gone, as both read as "".
    EXPECT_EQ(RegistryText().find('['), std::string::npos);
    EXPECT_THROW(kc::RegisterServer(config.Native("no-such-library.so")), kelvo::Error);
}

TEST_F(ComponentTest, RegisteredLibraryIsTheOneLoaded) {
    // A copy of KvCncl elsewhere, registered: creation uses the copy.
    config.MakeDir("elsewhere");
    // The copy has a name that the search by identifier would not try, so only the registration
    // can lead to it.
    const std::string copy = config.Native("elsewhere/libKvCnclCopy.so");
    fs::copy_file(kCancelLib, copy);
    kc::RegisterServer(copy);
    EXPECT_EQ(kc::RegisteredLibrary("KvCncl.CancelSignal"), Canonical(copy));
    // The first word of an object with virtual functions is the address of their table, which lies
    // in the library that made the object. Looking up that address therefore tells the copy from
    // the library beside this program.
    auto o = kc::CreateObject<kc::Native>("KvCncl.CancelSignal", kc::kIidNative);
    // The object's code (its table of virtual functions) lives in the copy.
    EXPECT_EQ(kc::LibraryPathOf(*reinterpret_cast<void**>(o.get())), Canonical(copy));
}

// Both entries point to files that do not exist. KvCncl is still created from the library beside
// this program, while KelvoNothing is nowhere to be found and has to fail.
TEST_F(ComponentTest, StaleRegistrationFallsBackAndIsNamedInTheError) {
    config.Write("kelvosync/components.ini",
                 "[KvCncl.CancelSignal]\nCLSID={C15487A9-BF7E-4329-82CF-1F2C6490C101}\n"
                 "Library=/nonexistent/libKvCncl.so.1\n"
                 "[KelvoNothing.Thing]\nCLSID={11111111-2222-3333-4444-555555555555}\n"
                 "Library=/nonexistent/libKelvoNothing.so.1\n");
    EXPECT_TRUE(kc::CreateObject("KvCncl.CancelSignal"));
    // A class id says nothing about a library name, so the name in the message can come only from
    // the registration.
    const kelvo::Error e = CreateFailure("{11111111-2222-3333-4444-555555555555}");
    EXPECT_NE(e.Description().find("/nonexistent/libKelvoNothing.so.1 (not found)"),
              std::string::npos)
        << e.Description();
    // The registered identifier names the library to look for beside the caller.
    EXPECT_NE(e.Description().find("/libKelvoNothing.so.1 (not found)"), std::string::npos);
}

// The inner blocks matter: each object must be released before its library is asked again. An
// object still held from an earlier test in the same process would make the second answer false.
TEST_F(ComponentTest, CanUnloadOnlyWhenNoObjectIsAlive) {
    {
        auto o = kc::CreateObject("KvCncl.CancelSignal");
        EXPECT_FALSE(kc::CanUnloadNow(kCancelLib));
    }
    EXPECT_TRUE(kc::CanUnloadNow(kCancelLib));
    {
        auto e = kc::CreateObject("KelvoSyncDll.CSyncEngine");
        EXPECT_FALSE(kc::CanUnloadNow(kEngineLib));
    }
    EXPECT_TRUE(kc::CanUnloadNow(kEngineLib));
}

TEST(ComponentIdentifiers, CompareWithoutCaseAndBraces) {
    EXPECT_TRUE(kc::SameIdentifier("{ABC}", "abc"));
    EXPECT_TRUE(kc::SameIdentifier("KelvoWidgets.axStatusMsg", "kelvowidgets.AXSTATUSMSG"));
    // The whole identifier has to match; a name that is merely the beginning of another does not
    // count.
    EXPECT_FALSE(kc::SameIdentifier("KelvoWidgets.axStatusMsg", "KelvoWidgets.axStatus"));
    const std::vector<kc::ClassInfo> classes = {{"A.B", "{1-2}"}, {"C.D", "{3-4}"}};
    // FindClass returns a pointer to the element in the given list, not to a copy, so the result
    // is good only while the list lives unchanged.
    EXPECT_EQ(kc::FindClass(classes, "3-4"), &classes[1]);
    EXPECT_EQ(kc::FindClass(classes, "a.b"), &classes[0]);
    EXPECT_EQ(kc::FindClass(classes, "E.F"), nullptr);
}

}  // namespace
