#include "TimeResolution.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/FileTime.h"
#include "kelvo/platform/VolumeType.h"
#include "support/PathProcs.h"
#include "support/ReservedNames.h"

namespace kelvo::engine {

namespace {

// 2010-06-15 12:34:57.1234567 UTC: an odd second and a fraction of a second
// that no step coarser than 100 ns holds, inside every file system's range.
const int64_t kProbeTime = platform::UnixToFileTime(1276605297, 123456700);

// Stamps and reads back a probe file in `root`; 0 when it cannot be made or
// read (a read-only root, a run that writes nothing).
int64_t Probe(platform::FileSystem& fs, const std::string& root) {
    const std::string probe =
        support::ReservedTempPath(support::AddTrailingBackslash(root), "time");
    int64_t step = 0;
    bool made = false;
    try {
        fs.Open(probe, platform::OpenMode::CreateNew)->Close();
        made = true;
        fs.SetLastWriteTime(probe, kProbeTime);
        platform::Listing listing =
            fs.List(probe, platform::attr::kHidden | platform::attr::kSystem);
        if (listing.entries.size() == 1)
            step = StepFromReadBack(kProbeTime, listing.entries[0].lastWriteTime);
    } catch (...) {
    }
    if (made) {
        try {
            fs.DeleteFile(probe);
        } catch (...) {
        }
    }
    return step;
}

}  // namespace

int64_t StepFromReadBack(int64_t set, int64_t got) {
    static constexpr int64_t kSteps[] = {
        2 * kTicksPerSecond, kTicksPerSecond, kTicksPerSecond / 100, kTicksPerSecond / 1000, 10, 1};
    const int64_t distance = got > set ? got - set : set - got;
    for (int64_t step : kSteps) {
        if (got % step == 0 && distance < step) return step;
    }
    return 0;
}

int64_t ToleranceSeconds(int64_t step1, int64_t step2) {
    const int64_t coarser = step1 > step2 ? step1 : step2;
    const int64_t seconds = (coarser + kTicksPerSecond - 1) / kTicksPerSecond;
    return seconds > 1 ? seconds - 1 : 0;
}

int64_t DetectTimeStep(platform::FileSystem& fs, const std::string& root) {
    const std::string bare = support::RemoveTrailingBackslash(root);
    try {
        if (std::optional<std::string> host = fs.HostPath(bare)) {
            const platform::VolumeType type = platform::VolumeTypeOf(*host);
            if (type.timeStep > 0) return type.timeStep;
        }
    } catch (...) {
    }
    const int64_t probed = Probe(fs, bare);
    return probed > 0 ? probed : 1;
}

}  // namespace kelvo::engine
