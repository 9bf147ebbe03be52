/*
 * Finds how coarsely a root keeps file times, by volume type or else from the times seen, and
 * turns two roots' steps into a tolerance.
 */
#include "TimeResolution.h"

#include "kelvo/platform/VolumeType.h"
#include "support/PathProcs.h"

namespace kelvo::engine {

namespace {

constexpr int64_t kTwoSeconds = 2 * kTicksPerSecond;

}  // namespace

int64_t TypeTimeStep(platform::FileSystem& fs, const std::string& root) {
    try {
        if (std::optional<std::string> host = fs.HostPath(support::RemoveTrailingBackslash(root)))
            return platform::VolumeTypeOf(*host).timeStep;
    } catch (...) {
    }
    // A root without a host path and a failed query both end here, so RootTimeStep falls back to
    // the finest step seen.
    return 0;
}

int64_t StepOfTime(int64_t fileTime) {
    // Must stay coarsest first, since the first divisor wins: 10:00:04 returns 2 s although 1 s
    // divides it too.
    static constexpr int64_t kSteps[] = {kTwoSeconds, kTicksPerSecond, kTicksPerSecond / 100,
                                         kTicksPerSecond / 1000, 10};
    for (int64_t step : kSteps) {
        if (fileTime % step == 0) return step;
    }
    return 1;
}

int64_t RootTimeStep(int64_t typeStep, int64_t finestSeen) {
    if (typeStep > 0) return typeStep;
    return finestSeen > 0 ? finestSeen : kTwoSeconds;
}

int64_t ToleranceSeconds(int64_t step1, int64_t step2) {
    const int64_t coarser = step1 > step2 ? step1 : step2;
    // Rounds up to whole seconds, of which one is then dropped: 2 s gives 1, while 1 s and 10 ms
    // both give 0.
    const int64_t seconds = (coarser + kTicksPerSecond - 1) / kTicksPerSecond;
    return seconds > 1 ? seconds - 1 : 0;
}

}  // namespace kelvo::engine
