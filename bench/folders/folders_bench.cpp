// Renamed and deleted folder detection, and the carrying-over of the renames,
// on synthesized libraries held in memory (no disk).
//
// A library of 200,000 files in 20,000 folders (10 files each), of which
// 2,000 folders are renamed and 500 deleted on side 1; side 2 unchanged. The
// detection of both sides (the first step of FixForRenamedFolders) is timed
// at 1/4, 1/2 and full size; the growth from one size to the next shows
// whether it stays near-linear. Then the carrying-out pass over side 1 (2,000
// renames re-pointing 20,000 records among 200,000 in this side's library and
// as many in the other side's library and scan) on an in-memory file system.
//
//   kv_folders_bench [--reps N] [--names mixed|common]
//
// "mixed": 8 names unique to their folder plus 2 that every folder holds;
// "common": every folder holds the same 10 names (a camera's IMG_0001...),
// the worst case for the name index.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Engine.h"
#include "FolderDetection.h"
#include "FolderSteps.h"
#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"

namespace {

using kelvo::CollectionPtr;
using kelvo::CSyncLibItem;
using kelvo::LibItemCollection;
using kelvo::LibItemPtr;
using kelvo::engine::Engine;

// Engine-style paths with no trailing backslash; code that needs the folder form appends one, as
// the root records in Build do.
const std::string kRoot1 = "\\bench\\one";
const std::string kRoot2 = "\\bench\\two";

// Just enough of a file system for the carrying-out pass: folders exist,
// probe files can be made in them, and a leaf folder can be renamed.
class MemoryFileSystem : public kelvo::platform::FileSystem {
  public:
    std::unordered_set<std::string> folders;  // folded, without trailing '\'
    long renames = 0;

    // Gives the one form under which a folder is stored and looked up, so "\bench\two\" and
    // "\bench\two" meet in the same entry whatever their case. The size test keeps a lone "\" from
    // being stripped to an empty string.
    static std::string Key(std::string path) {
        while (path.size() > 1 && path.back() == '\\') path.pop_back();
        return kelvo::platform::FoldCase(path);
    }
    // Only folders are tracked, so a path that names a file gets the same empty answer as a path
    // that does not exist.
    std::optional<uint32_t> GetAttributes(const std::string& path) override {
        if (folders.count(Key(path))) return kelvo::platform::attr::kDirectory;
        return std::nullopt;
    }
    void SetAttributes(const std::string&, uint32_t) override {}
    kelvo::platform::Listing List(const std::string&, uint32_t) override { return {}; }
    std::optional<kelvo::platform::EntryInfo> Stat(const std::string& path, bool) override {
        if (!folders.count(Key(path))) return std::nullopt;
        kelvo::platform::EntryInfo info;
        info.attributes = kelvo::platform::attr::kDirectory;
        return info;
    }
    kelvo::platform::CopyResult CopyFile(const std::string&, const std::string&,
                                         const kelvo::platform::CopyProgress& = nullptr) override {
        return {};
    }
    void DeleteFile(const std::string&) override {}
    void CreateFolder(const std::string& path) override { folders.insert(Key(path)); }
    void RemoveFolder(const std::string& path) override { folders.erase(Key(path)); }
    // Moves a single set entry and leaves the entries of folders below it under their old path, so
    // it is right only for a folder without subfolders; Build renames leaves alone. An unknown
    // source throws before anything changes, and the counter therefore holds completed renames
    // only.
    void Rename(const std::string& from, const std::string& to, bool) override {
        if (!folders.erase(Key(from))) throw kelvo::Error(76, "Path not found: " + from);
        folders.insert(Key(to));
        ++renames;
    }
    void SetLastWriteTime(const std::string&, int64_t) override {}
    // Stands in for any opened file: reads report the end at once and writes are dropped. Open
    // hands one out without looking at the path, so no file content takes part in the timing.
    class NullFile : public kelvo::platform::File {
      public:
        std::size_t Read(void*, std::size_t) override { return 0; }
        void Write(const void*, std::size_t) override {}
        int64_t Position() const override { return 0; }
        int64_t Length() override { return 0; }
        void Sync() override {}
        void Close() override {}
    };
    std::unique_ptr<kelvo::platform::File> Open(const std::string&,
                                                kelvo::platform::OpenMode) override {
        return std::make_unique<NullFile>();
    }
    std::string TempPath() override { return "\\tmp\\"; }
    // The folder must exist, as with a real probe, but the name is not recorded: a second call
    // with the same arguments returns the same path. The result is built on the folded key, so its
    // folder part may differ in case from the argument.
    std::string CreateUniqueFile(const std::string& folder, const std::string& prefix) override {
        if (!folders.count(Key(folder))) throw kelvo::Error(76, "Path not found: " + folder);
        return Key(folder) + "\\" + prefix.substr(0, 3) + "1.tmp";
    }
    void Recycle(const std::string&) override {}
    std::optional<std::string> HostPath(const std::string& path) override { return path; }
    std::optional<std::string> ResolvedHostPath(const std::string& path) override { return path; }
};

// One self-contained data set for a single repetition. The file system is also kept here under its
// concrete type, so that main can read the rename counter, while the engine state refers to the
// same object.
struct Synthesized {
    Engine state;
    std::shared_ptr<MemoryFileSystem> fs = std::make_shared<MemoryFileSystem>();
    int folders = 0, files = 0, renamed = 0, deleted = 0;
};

LibItemPtr Record(const std::string& path) {
    auto r = kelvo::MakeLibItem();
    r->SetFile(path);
    return r;
}

// Folder tree: 20 top folders of 10 middle folders each, the rest leaves
// spread over the middle folders; every folder holds 10 files. Leaves are
// renamed (to "Renamed <name>") or deleted on side 1 at regular intervals.
std::unique_ptr<Synthesized> Build(double scale, bool commonNames) {
    auto s = std::make_unique<Synthesized>();
    Engine& st = s->state;
    st.dir1.root = kRoot1;
    st.dir2.root = kRoot2;
    st.fs = s->fs;
    const int total = static_cast<int>(20000 * scale);
    const int renameCount = static_cast<int>(2000 * scale);
    const int deleteCount = static_cast<int>(500 * scale);

    struct Folder {
        std::string rel;  // below the root, no trailing '\'
        std::string renamedRel;
        bool deleted = false;
    };
    std::vector<Folder> tree;  // pre-order
    const int tops = 20, mids = 10;
    // At full size this leaves 20000 - 20 - 200 = 19780 leaves. The division below rounds up to 99
    // per middle folder, which would make 19800, so the inner loop also stops on leafIndex and the
    // last middle folder gets only 79.
    const int leaves = total - tops - tops * mids;
    const int leavesPerMid = (leaves + tops * mids - 1) / (tops * mids);
    int leafIndex = 0;
    // The spacing between picked leaves: 19780 / 2500 gives 7 at full size. Rounding down yields
    // more candidates than needed (2826), and the two limits in the loop leave the surplus
    // unchanged. Both max calls keep the divisor, here and in the later modulo, at 1 or more.
    const int renameEvery = std::max(1, leaves / std::max(1, renameCount + deleteCount));
    int renamedSoFar = 0, deletedSoFar = 0;
    char buf[64];
    for (int t = 0; t < tops; ++t) {
        std::snprintf(buf, sizeof buf, "Top %02d", t);
        const std::string top = buf;
        tree.push_back({top, "", false});
        for (int m = 0; m < mids; ++m) {
            std::snprintf(buf, sizeof buf, "\\Mid %02d", m);
            const std::string mid = top + buf;
            tree.push_back({mid, "", false});
            for (int l = 0; l < leavesPerMid && leafIndex < leaves; ++l, ++leafIndex) {
                std::snprintf(buf, sizeof buf, "Leaf %05d", leafIndex);
                Folder leaf{mid + "\\" + buf, "", false};
                if (leafIndex % renameEvery == 0) {
                    // The rename quota is used up before the first deletion, so renamed leaves
                    // come first in the tree and deleted ones after them; the two are not
                    // interleaved.
                    if (renamedSoFar < renameCount) {
                        // Relies on buf still holding the leaf's name. The parent stays the same
                        // and only the last part changes: "Top 00\Mid 00\Leaf 00000" becomes "Top
                        // 00\Mid 00\Renamed Leaf 00000". main later searches for "\Renamed " to
                        // count re-pointed records.
                        leaf.renamedRel = mid + "\\Renamed " + buf;
                        ++renamedSoFar;
                    } else if (deletedSoFar < deleteCount) {
                        leaf.deleted = true;
                        ++deletedSoFar;
                    }
                }
                tree.push_back(leaf);
            }
        }
    }
    s->renamed = renamedSoFar;
    s->deleted = deletedSoFar;
    s->folders = static_cast<int>(tree.size());

    // Names depend only on the folder's index, so the library and the scan of both sides get
    // identical file names for a folder. It overwrites the shared buf, which is why it is called
    // only after the tree is complete.
    auto names = [&](int folderIndex) {
        std::vector<std::string> out;
        for (int j = 0; j < 10; ++j) {
            if (commonNames)
                std::snprintf(buf, sizeof buf, "IMG_%04d.JPG", j + 1);
            else if (j < 8)
                std::snprintf(buf, sizeof buf, "Report %d-%d.docx", folderIndex, j);
            else
                std::snprintf(buf, sizeof buf, "%s", j == 8 ? "index.html" : "Thumbs.db");
            out.push_back(buf);
        }
        return out;
    };

    st.dir1.library = std::make_shared<LibItemCollection>();
    st.dir2.library = std::make_shared<LibItemCollection>();
    st.dir1.library->Reserve(static_cast<std::size_t>(s->folders) * 10);
    st.dir2.library->Reserve(static_cast<std::size_t>(s->folders) * 10);
    // Iterates over pointers to the members because each member itself has to receive a new
    // collection; a loop over copies would leave the state's own pointers unset.
    for (CollectionPtr* c : {&st.dir1.libraryFolders, &st.dir2.libraryFolders, &st.dir1.folders,
                             &st.dir2.folders, &st.dir1.files, &st.dir2.files})
        *c = std::make_shared<LibItemCollection>();
    auto folderRecord = [](const std::string& path) {
        auto f = Record(path);
        f->SetSubItems(std::make_shared<LibItemCollection>());
        return f;
    };
    // The scanned folders include the root itself, added ahead of everything below it; the library
    // folders get no such record.
    st.dir1.folders->Add(folderRecord(kRoot1 + "\\"), kRoot1 + "\\");
    st.dir2.folders->Add(folderRecord(kRoot2 + "\\"), kRoot2 + "\\");
    // Only side 2 exists in the memory file system, since the pass that is timed carries side 1's
    // renames over to side 2.
    s->fs->CreateFolder(kRoot2);
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const Folder& f = tree[i];
        const std::vector<std::string> fileNames = names(static_cast<int>(i));
        for (int side : {1, 2}) {
            const std::string& root = side == 1 ? kRoot1 : kRoot2;
            CollectionPtr& lib = side == 1 ? st.dir1.library : st.dir2.library;
            CollectionPtr& libFolders = side == 1 ? st.dir1.libraryFolders : st.dir2.libraryFolders;
            CollectionPtr& scan = side == 1 ? st.dir1.folders : st.dir2.folders;
            const std::string oldFolder = root + "\\" + f.rel + "\\";
            LibItemPtr libFolder = folderRecord(oldFolder);
            for (const std::string& n : fileNames) {
                // One record object is put both in the library, keyed by its path, and in its
                // folder's SubItems, without a key. A path changed through one of them is
                // therefore seen through the other.
                LibItemPtr r = Record(oldFolder + n);
                lib->Add(r, r->File());
                libFolder->SubItems()->Add(r);
            }
            libFolders->Add(libFolder, oldFolder);
            if (side == 2) s->fs->CreateFolder(oldFolder);
            // A deleted folder has already been entered in side 1's library and is now left out of
            // its scan; that difference is what the detection has to find. Side 2 keeps the folder
            // in both.
            if (side == 1 && f.deleted) continue;
            const std::string nowFolder =
                side == 1 && !f.renamedRel.empty() ? root + "\\" + f.renamedRel + "\\" : oldFolder;
            // The scan gets records of its own instead of sharing the library's, so changing a
            // library record does not alter what was scanned.
            LibItemPtr scanned = folderRecord(nowFolder);
            CollectionPtr& scanFiles = side == 1 ? st.dir1.files : st.dir2.files;
            for (const std::string& n : fileNames) {
                LibItemPtr r = Record(nowFolder + n);
                scanned->SubItems()->Add(r);
                scanFiles->Add(r, r->File());
            }
            scan->Add(scanned, nowFolder);
        }
    }
    s->files = st.dir1.library->Count();
    return s;
}

double Millis(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Takes its argument by value, so sorting leaves the caller's samples in order. It needs at least
// one value; with an even count it returns the upper of the two middle ones, for example the third
// of four.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

// Runs the sizes in ascending order so that each can be compared with the one before. Unknown
// arguments are ignored, "--names" with a value other than "common" means mixed, and
// "--detect-only" leaves out the rename pass.
int main(int argc, char** argv) {
    int reps = 5;
    bool common = false;
    bool detectOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--reps") && i + 1 < argc) reps = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "--detect-only")) detectOnly = true;
        if (!std::strcmp(argv[i], "--names") && i + 1 < argc)
            common = !std::strcmp(argv[++i], "common");
    }
    std::printf("names=%s reps=%d (median)\n", common ? "common" : "mixed", reps);
    double previousDetect = 0, previousApply = 0;
    for (double scale : {0.25, 0.5, 1.0}) {
        std::vector<double> detect, apply;
        int foundRenamed = 0, foundDeleted = 0, repointed = 0, renames = 0;
        for (int r = 0; r < reps; ++r) {
            // Built afresh for every repetition, outside the timed sections, because the rename
            // pass changes the records and the folder set; a second pass over the same data would
            // find other work.
            std::unique_ptr<Synthesized> s = Build(scale, common);
            Engine& st = s->state;
            detect.push_back(Millis([&] {
                const kelvo::engine::Exclusions exclusions(st.settings, st.dir1, st.dir2);
                // Both sides are timed as one sample, including the construction of the
                // exclusions. The results are stored in the state because the rename pass works
                // from it afterwards.
                st.dir1.renamedFolders = kelvo::engine::CheckForRenamedAndDeletedFolders(
                    st.Bind().events, exclusions, st.dir1.root, st.dir2.root,
                    st.dir1.libraryFolders, st.dir1.folders, false);
                st.dir2.renamedFolders = kelvo::engine::CheckForRenamedAndDeletedFolders(
                    st.Bind().events, exclusions, st.dir1.root, st.dir2.root,
                    st.dir2.libraryFolders, st.dir2.folders, false);
            }));
            foundRenamed = foundDeleted = 0;
            // An entry with any status other than renamed is counted as deleted.
            for (const LibItemPtr& e : *st.dir1.renamedFolders)
                (e->Status() == kelvo::SyncLibItem_RenamedFolder ? foundRenamed : foundDeleted)++;
            if (detectOnly) {
                // The zero keeps a sample for Median, and previousApply then stays 0, so no growth
                // factor is printed for the rename pass. The continue also skips the line of
                // counts below.
                apply.push_back(0);
                continue;
            }
            apply.push_back(Millis(
                [&] { kelvo::engine::ApplyRenamedFolders(st.Bind(), st.dir1, st.dir2, false); }));
            renames = static_cast<int>(s->fs->renames);
            repointed = 0;
            // Checks the outcome on side 1's library: at full size, 2,000 renamed folders of 10
            // files should give 20,000 matching paths.
            for (const LibItemPtr& rec : *st.dir1.library)
                repointed += rec->File().find("\\Renamed ") != std::string::npos;
            // The input is the same in every repetition, so the counts are printed once per size.
            if (r == 0) {
                std::printf(
                    "size %.2f: %d folders, %d files; renamed %d, deleted %d -> found %d renamed, "
                    "%d deleted; carried %d renames, %d records re-pointed, library %d\n",
                    scale, s->folders, s->files, s->renamed, s->deleted, foundRenamed, foundDeleted,
                    renames, repointed, st.dir1.library->Count());
            }
        }
        const double d = Median(detect), a = Median(apply);
        // Each size doubles the last, so a factor near 2 means linear growth. Medians of 20 and 41
        // ms give "2.050000", cut to "(x2.05)". The temporary strings behind c_str() live until
        // the whole printf call has finished.
        std::printf("size %.2f: detection %.1f ms%s; rename pass %.1f ms%s\n", scale, d,
                    previousDetect > 0
                        ? (" (x" + std::to_string(d / previousDetect).substr(0, 4) + ")").c_str()
                        : "",
                    a,
                    previousApply > 0
                        ? (" (x" + std::to_string(a / previousApply).substr(0, 4) + ")").c_str()
                        : "");
        previousDetect = d;
        previousApply = a;
    }
    return 0;
}
