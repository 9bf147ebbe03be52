// The confinement of a root where openat2 is missing: the layer walks every
// path one component at a time, and the same cases hold.

#include <cstdlib>

#include "ConfineCases.h"

namespace kvconfine {
namespace {

// Set before the layer's first use in this program.
const bool kWalkAsked = setenv("KELVO_NO_OPENAT2", "1", 1) == 0;

TEST_F(ConfineTest, WithoutOpenat2EveryOperationThroughALinkFails) {
    ASSERT_TRUE(kWalkAsked);
    EveryOperationThroughALinkFails(*this);
}

TEST_F(ConfineTest, WithoutOpenat2AHeldFolderReplacedByALinkIsRefused) {
    AHeldFolderReplacedByALinkIsRefused(*this);
}

TEST_F(ConfineTest, WithoutOpenat2AFolderHeldInOneRunIsReachedAnewInTheNext) {
    AFolderHeldInOneRunIsReachedAnewInTheNext(*this);
}

TEST_F(ConfineTest, WithoutOpenat2PathsLongerThanTheHostLimit) {
    dir.MakeDir("root/long");
    LongPathsWork(*fs, R("long"));
}

}  // namespace
}  // namespace kvconfine
