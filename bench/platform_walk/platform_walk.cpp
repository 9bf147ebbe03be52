// Walks a folder tree through the platform layer the way the scanner does:
// one listing of every entry per folder (folders, hidden and system entries
// included), recursing into folders but never into links. Prints a summary
// line to stderr like the raw walk does, so the two can be compared.
//
// With --full the listing also reads the DOS attributes of every entry,
// which the scanner does not need.
//
//   platform_walk [--repeat N] [--full] DIR

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileSystem.h"
#include "kelvo/platform/Paths.h"

namespace {

using namespace kelvo::platform;

struct Totals {
    uint64_t files = 0, dirs = 0, other = 0, bytes = 0, errors = 0;
};

uint32_t listMask = attr::kDirectory | attr::kHidden | attr::kSystem | kListKindsOnly;

void Walk(FileSystem& fs, const std::string& folder, Totals& totals) {
    Listing listing;
    try {
        listing = fs.List(folder + "\\*.*", listMask);
    } catch (const kelvo::Error&) {
        ++totals.errors;
        return;
    }
    totals.errors += listing.unrepresentable;
    for (const DirEntry& e : listing.entries) {
        if (e.name == "." || e.name == "..") continue;
        if (e.attributes & attr::kReparsePoint) {
            ++totals.other;
        } else if (e.attributes & attr::kDirectory) {
            ++totals.dirs;
            Walk(fs, folder + "\\" + e.name, totals);
        } else {
            ++totals.files;
            totals.bytes += e.size;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 1;
    const char* root = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--full") == 0)
            listMask &= ~kListKindsOnly;
        else
            root = argv[i];
    }
    if (root == nullptr || repeat < 1) {
        std::fprintf(stderr, "usage: %s [--repeat N] DIR\n", argv[0]);
        return 2;
    }
    std::string engineRoot = NativeToEngine(root);
    while (engineRoot.size() > 1 && engineRoot.back() == '\\') engineRoot.pop_back();
    auto fs = RealFileSystem();
    for (int r = 0; r < repeat; ++r) {
        Totals totals;
        auto start = std::chrono::steady_clock::now();
        Walk(*fs, engineRoot, totals);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "files=%llu dirs=%llu other=%llu bytes=%llu errors=%llu time=%.3f\n",
                     static_cast<unsigned long long>(totals.files),
                     static_cast<unsigned long long>(totals.dirs),
                     static_cast<unsigned long long>(totals.other),
                     static_cast<unsigned long long>(totals.bytes),
                     static_cast<unsigned long long>(totals.errors), seconds);
    }
    return 0;
}
