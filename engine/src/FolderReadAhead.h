#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kelvo/CSyncLibItem.h"
#include "kelvo/SkippedEntry.h"

// Reads the folders of a scan ahead of the one thread that takes them in
// depth-first order: a small pool of threads lists folders (and their
// sub-folders as each listing names them) while the taking thread turns
// earlier listings into the scan's collections. What a taker sees does not
// depend on the pool: each folder is read once, by a worker or, when no
// worker has started it yet, by the taker itself, and the taker visits the
// folders in the order it chooses. Only reads run on the workers; the
// collections, the events and the user's answers stay on the taking thread.
namespace kelvo::engine {

// What one read of a folder gave.
struct FolderRead {
    // The folder's record, its sub-item list made (and still empty), and
    // the records of its files in listing order. Not set when the read failed.
    LibItemPtr folder;
    std::vector<LibItemPtr> files;
    // The paths of its sub-folders (engine form, trailing '\'), in listing
    // order.
    std::vector<std::string> subFolders;
    // The entries left out of both (links, the engine's own files): folded
    // full paths.
    std::vector<std::string> omitted;
    // The links among them: full paths in engine form.
    std::vector<std::string> links;
    // Of those, the temporary files of runs that are no longer running
    // (engine paths), for the scan to remove.
    std::vector<std::string> leftovers;
    // The finest step the times of its files lie on (see StepOfTime); 0
    // when it has none.
    int64_t timeStep = 0;
    // The entries the scan could not take, in listing order.
    std::vector<SkippedEntry> skipped;
    // The files of a folder read before the histories were there to hold
    // records from (see the scan's sharing), in listing order, for the
    // taking thread to make records of: each one's name in `pendingNames`.
    struct PendingFile {
        uint32_t nameAt = 0;
        uint32_t nameLength = 0;
        double date = 0;
        int32_t size = 0;
        uint64_t fingerprint = 0;
    };
    std::vector<PendingFile> pendingFiles;
    std::string pendingNames;
    // The failure of the read, to be raised on the taking thread.
    std::exception_ptr error;
};

class FolderReadAhead {
  public:
    struct Node;
    // Reads one folder; called on a worker or on the taking thread, so it
    // must not touch anything shared but the file system.
    using ReadFn = std::function<FolderRead(const std::string& folder, bool atRoot)>;

    // `threads` workers (0: every folder is read by the taker); at most about
    // `aheadEntries` entries of folders read but not yet taken are held.
    FolderReadAhead(std::size_t threads, std::size_t aheadEntries, ReadFn read);
    ~FolderReadAhead();
    FolderReadAhead(const FolderReadAhead&) = delete;
    FolderReadAhead& operator=(const FolderReadAhead&) = delete;

    // A folder to read. Folders added here are started in the order they
    // are added, after every sub-folder the reads have found so far: the
    // sub-folders of a read go first, the last one read first.
    Node* Add(std::string folder, bool atRoot);

    // Folders to read before anything queued so far (the sub-folders of a
    // folder the taker read again itself), the first of them first.
    std::vector<Node*> AddFirst(const std::vector<std::string>& folders);

    struct Taken {
        FolderRead read;
        std::vector<Node*> subFolders;  // one per read.subFolders, same order
    };
    // The read of `node`, waiting for a worker that has started it, or
    // reading it here when none has. Each node is taken once.
    Taken Take(Node* node);

    // Workers for a machine: one per core, at least 2 and at most 8.
    static std::size_t DefaultThreads();

    // The nodes the pool holds now: those not yet taken, and those taken
    // that the stack still holds.
    std::size_t NodesHeld();

  private:
    void Work();
    // Reads `node` with the lock released, then files the result and queues
    // its sub-folders.
    void ReadNode(Node* node, std::unique_lock<std::mutex>& lock);
    std::vector<Node*> PushFirst(const std::vector<std::string>& folders);
    Node* NewNode();
    void DropRead();

    ReadFn read_;
    std::size_t aheadEntries_;
    std::mutex mutex_;
    std::condition_variable wake_;  // work queued, room made, or stop
    std::condition_variable done_;  // a read finished
    // Every node not yet taken, and those taken that the stack still holds.
    std::list<Node> nodes_;
    std::vector<Node*> queue_;  // a stack: the last pushed is read first
    std::size_t held_ = 0;      // entries read and not yet taken
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace kelvo::engine
