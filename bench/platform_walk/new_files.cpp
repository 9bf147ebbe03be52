// Writes new files into one large folder the way a copy does (look for the
// destination, copy to a temporary name beside it, rename it into place),
// where every name is a miss that the case lookup must answer.
//
//   platform_new_files [EXISTING] [NEW]     (defaults 20000 and 2000)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kelvo/platform/FileSystem.h"
#include "kelvo/platform/Paths.h"

using namespace kelvo::platform;

int main(int argc, char** argv) {
    const int existing = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int fresh = argc > 2 ? std::atoi(argv[2]) : 2000;
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/kv-newfiles-XXXXXX";
    if (!mkdtemp(folder.data())) return 1;
    auto fs = RealFileSystem();
    const std::string root = NativeToEngine(folder);
    fs->Open(root + "\\source.jpg", OpenMode::Write)->Close();
    fs->CreateFolder(root + "\\d");
    for (int i = 0; i < existing; ++i)
        fs->Open(root + "\\d\\Existing " + std::to_string(i) + ".jpg", OpenMode::CreateNew)
            ->Close();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < fresh; ++i) {
        const std::string target = root + "\\d\\New " + std::to_string(i) + ".jpg";
        const std::string temp = root + "\\d\\.kvsync-tmp-" + std::to_string(i);
        fs->GetAttributes(target);
        fs->CopyFile(root + "\\source.jpg", temp);
        fs->Rename(temp, target, true);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d new files beside %d: %.3f s (%.1f us a file)\n", fresh, existing, seconds,
                seconds * 1e6 / fresh);
    std::filesystem::remove_all(folder);
    return 0;
}
