#include "FolderReadAhead.h"

#include <algorithm>
#include <iterator>

namespace kelvo::engine {

struct FolderReadAhead::Node {
    enum class State { Queued, Reading, Read, Taken };
    std::string folder;
    bool atRoot = false;
    // Still on the stack: a node the taker read itself stays there until a
    // worker (or the taker) drops it from the top.
    bool stacked = true;
    State state = State::Queued;
    FolderRead read;
    std::vector<Node*> subFolders;
    std::list<Node>::iterator self;  // in nodes_
};

FolderReadAhead::FolderReadAhead(std::size_t threads, std::size_t aheadEntries, ReadFn read)
    : read_(std::move(read)), aheadEntries_(std::max<std::size_t>(aheadEntries, 1)) {
    workers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

FolderReadAhead::~FolderReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

std::size_t FolderReadAhead::DefaultThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores, 2, 8);
}

std::size_t FolderReadAhead::NodesHeld() {
    std::lock_guard<std::mutex> lock(mutex_);
    return nodes_.size();
}

FolderReadAhead::Node* FolderReadAhead::Add(std::string folder, bool atRoot) {
    std::lock_guard<std::mutex> lock(mutex_);
    Node* node = NewNode();
    node->folder = std::move(folder);
    node->atRoot = atRoot;
    // The bottom of the stack: after everything found so far.
    queue_.insert(queue_.begin(), node);
    wake_.notify_one();
    return node;
}

std::vector<FolderReadAhead::Node*> FolderReadAhead::AddFirst(
    const std::vector<std::string>& folders) {
    std::vector<Node*> made;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        made = PushFirst(folders);
    }
    wake_.notify_all();
    return made;
}

// The lock is held.
FolderReadAhead::Node* FolderReadAhead::NewNode() {
    nodes_.emplace_back();
    Node* node = &nodes_.back();
    node->self = std::prev(nodes_.end());
    return node;
}

// The lock is held. Drops the nodes on top of the stack that are read or
// being read; those taken too are freed: the taker holds them no more,
// and nothing else does.
void FolderReadAhead::DropRead() {
    while (!queue_.empty() && queue_.back()->state != Node::State::Queued) {
        Node* node = queue_.back();
        queue_.pop_back();
        node->stacked = false;
        if (node->state == Node::State::Taken) nodes_.erase(node->self);
    }
}

// The lock is held.
std::vector<FolderReadAhead::Node*> FolderReadAhead::PushFirst(
    const std::vector<std::string>& folders) {
    std::vector<Node*> made;
    made.reserve(folders.size());
    for (const std::string& folder : folders) {
        Node* node = NewNode();
        node->folder = folder;
        made.push_back(node);
    }
    // The top of the stack, the first sub-folder topmost: read depth first,
    // in the order the taker visits them.
    for (auto it = made.rbegin(); it != made.rend(); ++it) queue_.push_back(*it);
    return made;
}

void FolderReadAhead::ReadNode(Node* node, std::unique_lock<std::mutex>& lock) {
    node->state = Node::State::Reading;
    const std::string& folder = node->folder;
    const bool atRoot = node->atRoot;
    lock.unlock();
    FolderRead read;
    try {
        read = read_(folder, atRoot);
    } catch (...) {
        read = FolderRead{};
        read.error = std::current_exception();
    }
    lock.lock();
    node->subFolders = PushFirst(read.subFolders);
    held_ += read.files.size() + read.pendingFiles.size() + read.subFolders.size() + 1;
    node->read = std::move(read);
    node->state = Node::State::Read;
    done_.notify_all();
    if (!node->subFolders.empty()) wake_.notify_all();
}

void FolderReadAhead::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A node the taker has already read itself is dropped from the stack.
        DropRead();
        if (stop_) return;
        if (queue_.empty() || held_ >= aheadEntries_) {
            wake_.wait(lock);
            continue;
        }
        Node* node = queue_.back();
        queue_.pop_back();
        node->stacked = false;
        ReadNode(node, lock);
    }
}

FolderReadAhead::Taken FolderReadAhead::Take(Node* node) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (node->state == Node::State::Queued) {
        // No worker has started it: read it here rather than wait (the stack
        // may be full of later folders, or there are no workers).
        ReadNode(node, lock);
    }
    done_.wait(lock, [node] { return node->state == Node::State::Read; });
    node->state = Node::State::Taken;
    Taken taken{std::move(node->read), std::move(node->subFolders)};
    // Taken once: the node is freed as soon as the stack holds it no more
    // (a node the taker read itself is there until it comes to the top).
    if (node->stacked) {
        node->read = FolderRead{};
        node->folder = std::string();
        DropRead();
    } else {
        nodes_.erase(node->self);
    }
    const std::size_t entries =
        taken.read.files.size() + taken.read.pendingFiles.size() + taken.read.subFolders.size() + 1;
    const bool wasFull = held_ >= aheadEntries_;
    held_ -= std::min(held_, entries);
    lock.unlock();
    if (wasFull) wake_.notify_all();
    return taken;
}

}  // namespace kelvo::engine
