#pragma once

#include <memory>

#include "Reporter.h"
#include "kelvo/UserInterface.h"

// The time a run spends waiting for its user (confirmations, questions) is
// not the run's: this wrapper of a user interface tells the reporter when
// each prompt starts and ends, and otherwise passes everything through.
namespace kvhost {

std::shared_ptr<kelvo::UserInterface> TimedUserInterface(
    std::shared_ptr<kelvo::UserInterface> inner, Reporter& reporter);

}  // namespace kvhost
