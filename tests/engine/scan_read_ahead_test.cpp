// The folders of a scan read ahead by a pool of threads: the taker gets
// every folder's read once, in the order it visits them, however many
// workers there are and however little they may read ahead; a folder's
// node is let go of once it is taken, so a long scan holds nodes only for
// the folders not yet taken.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FolderReadAhead.h"

namespace {

using kelvo::MakeLibItem;
using kelvo::engine::FolderRead;
using kelvo::engine::FolderReadAhead;

// A tree of folders: each folder's sub-folders by path, "r\" its root.
struct Tree {
    std::map<std::string, std::vector<std::string>> subFolders;
    std::vector<std::string> depthFirst;  // the order a scan visits them

    Tree() { Grow("r\\", 0); }
    void Grow(const std::string& folder, int depth) {
        depthFirst.push_back(folder);
        std::vector<std::string>& subs = subFolders[folder];
        // Uneven: some folders with many sub-folders, most with few or none.
        const int count = depth >= 6 ? 0
                          : depth == 0
                              ? 7
                              : static_cast<int>((std::hash<std::string>{}(folder) >> 3) % 5);
        for (int i = 0; i < count; ++i) subs.push_back(folder + "d" + std::to_string(i) + "\\");
        for (const std::string& sub : std::vector<std::string>(subs)) Grow(sub, depth + 1);
    }
};

struct Reads {
    std::mutex mutex;
    std::map<std::string, int> count;
};

FolderReadAhead::ReadFn ReaderOf(const Tree& tree, Reads& reads) {
    return [&tree, &reads](const std::string& folder, bool) {
        {
            std::lock_guard<std::mutex> lock(reads.mutex);
            ++reads.count[folder];
        }
        FolderRead read;
        read.folder = MakeLibItem(folder);
        read.subFolders = tree.subFolders.at(folder);
        for (std::size_t i = 0; i < read.subFolders.size() + 1; ++i)
            read.files.push_back(MakeLibItem(folder + "f" + std::to_string(i)));
        return read;
    };
}

TEST(FolderReadAhead, EveryFolderReadOnceInTheTakersOrderAndLetGoOfWhenTaken) {
    const Tree tree;
    ASSERT_GT(tree.depthFirst.size(), 100u);
    for (std::size_t threads : {0, 1, 4}) {
        for (std::size_t ahead : {1, 8, 1 << 18}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", ahead " + std::to_string(ahead));
            Reads reads;
            FolderReadAhead pool(threads, ahead, ReaderOf(tree, reads));
            std::vector<FolderReadAhead::Node*> pending{pool.Add("r\\", true)};
            std::vector<std::string> visited;
            std::size_t mostHeld = 0;
            while (!pending.empty()) {
                FolderReadAhead::Node* node = pending.back();
                pending.pop_back();
                FolderReadAhead::Taken taken = pool.Take(node);
                ASSERT_TRUE(taken.read.folder);
                visited.push_back(taken.read.folder->File());
                EXPECT_EQ(taken.read.files.size(), taken.read.subFolders.size() + 1);
                ASSERT_EQ(taken.subFolders.size(), taken.read.subFolders.size());
                for (auto it = taken.subFolders.rbegin(); it != taken.subFolders.rend(); ++it)
                    pending.push_back(*it);
                if (threads == 0) mostHeld = std::max(mostHeld, pool.NodesHeld());
            }
            EXPECT_EQ(visited, tree.depthFirst);
            for (const std::string& folder : tree.depthFirst) EXPECT_EQ(reads.count[folder], 1);
            EXPECT_EQ(pool.NodesHeld(), 0u) << "every node is let go of once taken";
            // Read by the taker alone, the pool holds the folders found and
            // not yet taken, and the ones above them: never the whole tree.
            if (threads == 0) {
                EXPECT_LT(mostHeld, tree.depthFirst.size() / 4);
            }
        }
    }
}

// The taker reads a folder again itself and takes the sub-folders of its
// own read instead of those of the pool's; the pool's are never taken. The
// scan then stops halfway: the pool goes with reads it still holds.
TEST(FolderReadAhead, NodesNeverTakenGoWithThePool) {
    const Tree tree;
    for (std::size_t threads : {0, 2}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        Reads reads;
        FolderReadAhead pool(threads, 64, ReaderOf(tree, reads));
        std::vector<FolderReadAhead::Node*> pending{pool.Add("r\\", true)};
        std::vector<std::string> visited;
        while (!pending.empty() && visited.size() < tree.depthFirst.size() / 2) {
            FolderReadAhead::Node* node = pending.back();
            pending.pop_back();
            FolderReadAhead::Taken taken = pool.Take(node);
            visited.push_back(taken.read.folder->File());
            if (visited.size() % 5 == 0)
                taken.subFolders = pool.AddFirst(tree.subFolders.at(visited.back()));
            for (auto it = taken.subFolders.rbegin(); it != taken.subFolders.rend(); ++it)
                pending.push_back(*it);
        }
        EXPECT_EQ(visited, std::vector<std::string>(tree.depthFirst.begin(),
                                                    tree.depthFirst.begin() + visited.size()));
        EXPECT_GT(pool.NodesHeld(), 0u);
    }
}

}  // namespace
