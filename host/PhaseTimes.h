#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

// How long each phase of a run took (--phase-times): where a long run
// spends its time, for users and for the benchmarks that compare one
// phase with another tool.
namespace kvhost {

class PhaseTimes {
  public:
    explicit PhaseTimes(bool enabled) : enabled_(enabled) {}

    // The run enters the phase `name` now; the phase before it ends.
    void Enter(const char* name);
    // Ends the last phase and prints, when enabled, one line per phase on
    // `err`: "kelvosync: phase scan 0.412 s", in the order they ran.
    void Print(std::ostream& err);

  private:
    using Clock = std::chrono::steady_clock;
    struct Phase {
        std::string name;
        Clock::time_point start;
        Clock::time_point end;
    };
    bool enabled_;
    std::vector<Phase> phases_;
};

}  // namespace kvhost
