#pragma once

#include <string>
#include <unordered_map>

#include "kelvo/Plan.h"

namespace kelvo::engine {

// A plan the host confirmed, indexed for the steps that carry it out: each
// step acts only on what a ticked entry names.
class ConfirmedPlan {
  public:
    explicit ConfirmedPlan(Plan plan);

    const Plan& Value() const { return plan_; }
    // The ticked file change toward that side whose path there is `path`.
    const PlanEntry* FindFile(bool towardDir2, const std::string& path) const;
    // The ticked rename of the folder that vanished from the other side as
    // `source` (its old path there).
    const PlanEntry* FindRename(bool towardDir2, const std::string& source) const;
    // The ticked removal toward that side of the folder `path`.
    const PlanEntry* FindRemoval(bool towardDir2, const std::string& path) const;

  private:
    using Index = std::unordered_map<std::string, std::size_t>;
    const PlanEntry* Find(const Index& index, bool towardDir2, const std::string& path) const;

    Plan plan_;
    Index files_;
    Index renames_;
    Index removals_;
};

}  // namespace kelvo::engine
