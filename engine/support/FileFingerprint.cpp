#include "support/FileFingerprint.h"

namespace kelvo::support {

namespace {

// The finalizer of SplitMix64: every input bit reaches every output bit.
uint64_t Mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

}  // namespace

uint64_t FileFingerprint(uint64_t inode, uint64_t size, int64_t lastWriteTime) {
    uint64_t h = Mix(inode + 0x9e3779b97f4a7c15ull);
    h = Mix(h ^ size);
    h = Mix(h ^ static_cast<uint64_t>(lastWriteTime));
    return h == 0 ? 1 : h;
}

}  // namespace kelvo::support
