// Built against the installed package: uses the engine it links, then has
// the component runtime create an engine object of KelvoSync, which this
// program does not link, and prints every library of ours it has mapped (the
// test checks that each comes from the installed prefix).
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "kelvo/CSyncEngine.h"
#include "kelvo/platform/Component.h"

int main() {
    namespace kc = kelvo::component;
    kelvo::CSyncEngine linked;
    linked.SetLibName(".consumer.lib");
    try {
        kc::Ptr<kc::Native> made =
            kc::CreateObject<kc::Native>("KelvoSyncDll.CSyncEngine", kc::kIidNative);
        if (!made || !made->NativeObject("kelvo::CSyncEngine")) {
            std::cerr << "the runtime made no engine object\n";
            return 1;
        }
    } catch (const kelvo::Error& e) {
        std::cerr << e.Description() << "\n";
        return 1;
    }
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> ours;
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (path.find("/libKelvo") != std::string::npos ||
            path.find("/libKvCncl") != std::string::npos)
            ours.insert(path);
    }
    for (const std::string& path : ours) std::cout << path << "\n";
    return 0;
}
