#pragma once

#include "Options.h"

// Carries out one kelvosync command and returns its exit status.
namespace kvhost {

int RunCommand(const Options& options);

}  // namespace kvhost
