/*
 * Times consecutive phases with a steady clock: entering one closes the phase before it at the
 * same instant, so the printed times leave no gap between phases.
 */
#include "PhaseTimes.h"

#include <cstdio>

namespace kvhost {

void PhaseTimes::Enter(const char* name) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (!phases_.empty()) phases_.back().end = now;
    phases_.push_back(Phase{name, now, now});
}

void PhaseTimes::Print(std::ostream& err) {
    if (!enabled_ || phases_.empty()) return;
    phases_.back().end = Clock::now();
    for (const Phase& p : phases_) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f",
                      std::chrono::duration<double>(p.end - p.start).count());
        err << "kelvosync: phase " << p.name << " " << seconds << " s\n";
    }
    // A second Print with no new phase writes nothing.
    phases_.clear();
}

}  // namespace kvhost
