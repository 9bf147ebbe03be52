// KelvoSync, the library component hosts load, shows the outside only its
// public members: the component entry points and the KELVO_API functions.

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
        // The linker's own markers; the type information of types that other
        // libraries share (it must be one object in a process for exceptions
        // and casts to work); the standard library's own template statics.
        if (name == "_init" || name == "_fini" || name == "_edata" || name == "_end" ||
            name == "__bss_start" || name.rfind("typeinfo for ", 0) == 0 ||
            name.rfind("typeinfo name for ", 0) == 0 || name.rfind("vtable for std::", 0) == 0 ||
            name.rfind("std::", 0) == 0)
            continue;
        EXPECT_TRUE(allowed.count(name)) << "exported but not public: " << name;
    }
    EXPECT_EQ(entryPoints, 4u);
}

}  // namespace
