// Our shared libraries show the outside only their public members: the
// component entry points and the KELVO_API classes and functions.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The dynamic symbols `library` defines, demangled.
std::vector<std::string> ExportedSymbols(const std::string& library) {
    const std::string command = "nm -D -C --defined-only '" + library + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> names;
    if (!pipe) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::istringstream in(line);
        std::string address, kind, name;
        in >> address >> kind;
        std::getline(in, name);
        if (!name.empty() && name.front() == ' ') name.erase(0, 1);
        names.push_back(name.empty() ? line : name);
    }
    return names;
}

// The qualified name of a demangled function or object, without the return
// type nm shows for template instances and without the parameters.
std::string QualifiedName(const std::string& name) {
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            --depth;
        } else if (c == '(' && depth == 0) {
            return name.substr(start, i - start);
        } else if (c == ' ' && depth == 0) {
            start = i + 1;
        }
    }
    return name.substr(start);
}

// The linker's own markers; the type information and virtual tables of types
// that other libraries share (they must be one object in a process for
// exceptions and casts to work; a class whose virtual functions are all
// inline has them in every library that uses it); the standard library's own
// template instances.
bool IsLinkerOrSharedType(const std::string& name) {
    if (name == "_init" || name == "_fini" || name == "_edata" || name == "_end" ||
        name == "__bss_start" || name.rfind("typeinfo for ", 0) == 0 ||
        name.rfind("typeinfo name for ", 0) == 0 || name.rfind("vtable for std::", 0) == 0)
        return true;
    for (const char* shared : {"vtable for kelvo::Error",
                               "vtable for kelvo::platform::", "vtable for kelvo::component::"}) {
        if (name.rfind(shared, 0) == 0) return true;
    }
    const std::string qualified = QualifiedName(name);
    return qualified.rfind("std::", 0) == 0 || qualified.rfind("__gnu_cxx::", 0) == 0;
}

// `name` without the decoration of a class's virtual tables and thunks, so
// that those count as members of the class they belong to.
std::string Undecorated(std::string name) {
    for (const char* head : {"vtable for ", "VTT for ", "construction vtable for "}) {
        if (name.rfind(head, 0) == 0) return name.substr(std::string(head).size()) + "::";
    }
    for (const char* head : {"non-virtual thunk to ", "virtual thunk to ", "guard variable for "}) {
        if (name.rfind(head, 0) == 0) return name.substr(std::string(head).size());
    }
    return name;
}

bool StartsWithAny(const std::string& name, const std::vector<std::string>& heads) {
    for (const std::string& head : heads) {
        if (name.rfind(head, 0) == 0) return true;
    }
    return false;
}

TEST(Exports, KelvoCoreExportsOnlyItsPublicMembers) {
    // The KELVO_API classes and functions of the engine's public headers.
    const std::vector<std::string> allowed = {
        "kelvo::CSyncEngine::",           "kelvo::CSyncLibItem::", "kelvo::UserInterface::",
        "kelvo::HeadlessUserInterface::", "kelvo::FolderExists(",  "kelvo::FolderIsWritable(",
        "kelvo::ConfirmAccepted()",       "kelvo::MakeLibItem(",
    };
    const std::vector<std::string> symbols = ExportedSymbols(KV_KELVOCORE_LIBRARY);
    ASSERT_FALSE(symbols.empty()) << "nm found nothing in " << KV_KELVOCORE_LIBRARY;
    bool engine = false;
    for (const std::string& name : symbols) {
        if (IsLinkerOrSharedType(name)) continue;
        const std::string member = Undecorated(name);
        if (member.rfind("kelvo::CSyncEngine::CSyncEngine(", 0) == 0) engine = true;
        EXPECT_TRUE(StartsWithAny(member, allowed)) << "exported but not public: " << name;
    }
    EXPECT_TRUE(engine) << "the engine's constructor is not exported";
}

TEST(Exports, KelvoPlatformExportsOnlyItsPublicHeaders) {
    // The platform's own helpers live in its detail namespaces and its source
    // files; only the members of its public headers (kelvo::platform, the
    // component runtime kelvo::component and kelvo::Error) are seen from
    // outside.
    const std::vector<std::string> symbols = ExportedSymbols(KV_PLATFORM_LIBRARY);
    ASSERT_FALSE(symbols.empty()) << "nm found nothing in " << KV_PLATFORM_LIBRARY;
    bool fileSystem = false;
    for (const std::string& name : symbols) {
        if (IsLinkerOrSharedType(name)) continue;
        const std::string member = Undecorated(name);
        if (member.rfind("kelvo::platform::RealFileSystem()", 0) == 0) fileSystem = true;
        const bool inPublicNamespace = member.rfind("kelvo::platform::", 0) == 0 ||
                                       member.rfind("kelvo::component::", 0) == 0 ||
                                       member.rfind("kelvo::Error::", 0) == 0;
        EXPECT_TRUE(inPublicNamespace && member.find("::detail::") == std::string::npos)
            << "exported but not public: " << name;
    }
    EXPECT_TRUE(fileSystem) << "RealFileSystem() is not exported";
}

TEST(Exports, KelvoSyncExportsOnlyItsPublicMembers) {
    const std::set<std::string> allowed = {
        "KvGetClassObject",
        "KvRegisterServer",
        "KvUnregisterServer",
        "KvCanUnloadNow",
        "kelvo::CreateQtUserInterface()",
        "kelvo::CreateQtUserInterface(std::shared_ptr<kelvo::platform::FileSystem>)",
    };
    const std::vector<std::string> symbols = ExportedSymbols(KV_KELVOSYNC_LIBRARY);
    ASSERT_FALSE(symbols.empty()) << "nm found nothing in " << KV_KELVOSYNC_LIBRARY;
    std::size_t entryPoints = 0;
    for (const std::string& name : symbols) {
        if (name.rfind("Kv", 0) == 0) ++entryPoints;
        if (IsLinkerOrSharedType(name)) continue;
        EXPECT_TRUE(allowed.count(name)) << "exported but not public: " << name;
    }
    EXPECT_EQ(entryPoints, 4u);
}

}  // namespace
