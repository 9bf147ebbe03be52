// The keyed collection with a million path-keyed records: time of add,
// look-up (random and in insertion order), enumeration, removal of half by
// key and of a third by position, and the heap it holds per entry beyond the
// key's bytes, each beside the same work on a baseline (std::unordered_map
// of folded keys plus a vector for the order) in the same process.
//
//   kv_collection_bench [COUNT]      default 1000000
//
// One JSON line per measurement on stdout.

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kelvo/CSyncLibItem.h"
#include "kelvo/Collection.h"
#include "kelvo/platform/CaseFold.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

std::size_t HeapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void Report(const char* what, double ours, double baseline, long count) {
    std::printf(
        "{\"measure\":\"%s\",\"count\":%ld,\"collection_ms\":%.1f,\"baseline_ms\":%.1f,"
        "\"ratio\":%.2f}\n",
        what, count, ours, baseline, baseline > 0 ? ours / baseline : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::vector<std::string> keys;
    keys.reserve(n);
    std::size_t keyBytes = 0;
    for (long i = 0; i < n; ++i) {
        keys.push_back("C:\\Users\\Ann\\Documents\\Project\\Sub" + std::to_string(i % 977) +
                       "\\File" + std::to_string(i) + ".txt");
        keyBytes += keys.back().size();
    }
    std::vector<kelvo::LibItemPtr> items;
    items.reserve(n);
    for (long i = 0; i < n; ++i) items.push_back(kelvo::MakeLibItem());

    // Baseline: what a plain standard-library form of the same needs.
    struct Baseline {
        std::unordered_map<std::string, kelvo::LibItemPtr> map;
        std::vector<kelvo::LibItemPtr> order;
    };

    std::size_t heap = HeapInUse();
    auto t = Clock::now();
    auto base = std::make_unique<Baseline>();
    for (long i = 0; i < n; ++i) {
        std::string folded = kelvo::platform::FoldCase(keys[i]);
        base->map.emplace(std::move(folded), items[i]);
        base->order.push_back(items[i]);
    }
    const double baseAdd = Ms(t);
    const double baseBytes = double(HeapInUse() - heap) / n;

    heap = HeapInUse();
    t = Clock::now();
    auto col = std::make_unique<kelvo::LibItemCollection>();
    for (long i = 0; i < n; ++i) col->Add(items[i], keys[i]);
    const double ourAdd = Ms(t);
    const double ourBytes = double(HeapInUse() - heap) / n;
    Report("add", ourAdd, baseAdd, n);
    std::printf(
        "{\"measure\":\"heap_per_entry\",\"count\":%ld,\"key_bytes\":%.1f,"
        "\"collection_bytes\":%.1f,\"baseline_bytes\":%.1f}\n",
        n, double(keyBytes) / n, ourBytes, baseBytes);

    long hits = 0;
    t = Clock::now();
    for (long i = 0; i < n; ++i)
        hits += base->map.count(kelvo::platform::FoldCase(keys[(i * 7919) % n]));
    const double baseRandom = Ms(t);
    t = Clock::now();
    for (long i = 0; i < n; ++i) hits += col->TryItem(keys[(i * 7919) % n]) != nullptr;
    Report("lookup_random", Ms(t), baseRandom, n);

    t = Clock::now();
    for (long i = 0; i < n; ++i) hits += base->map.count(kelvo::platform::FoldCase(keys[i]));
    const double baseOrdered = Ms(t);
    t = Clock::now();
    for (long i = 0; i < n; ++i) hits += col->TryItem(keys[i]) != nullptr;
    Report("lookup_in_order", Ms(t), baseOrdered, n);

    volatile long seen = 0;
    t = Clock::now();
    for (const auto& p : base->order) seen = seen + (p != nullptr);
    const double baseEnum = Ms(t);
    t = Clock::now();
    for (const auto& p : *col) seen = seen + (p != nullptr);
    Report("enumerate", Ms(t), baseEnum, n);

    t = Clock::now();
    for (long i = 0; i < n; i += 2) base->map.erase(kelvo::platform::FoldCase(keys[i]));
    const double baseRemove = Ms(t);
    t = Clock::now();
    for (long i = 0; i < n; i += 2) col->Remove(keys[i]);
    Report("remove_half_by_key", Ms(t), baseRemove, n / 2);

    t = Clock::now();
    long removed = 0;
    for (int32_t i = col->Count(); i >= 1; i -= 3, ++removed) col->Remove(i);
    std::printf("{\"measure\":\"remove_third_by_position\",\"count\":%ld,\"collection_ms\":%.1f}\n",
                removed, Ms(t));

    if (hits < 0 || seen < 0) std::puts("");  // keep the loops
    return 0;
}
