#pragma once

#include <string>

#include "kelvo/cancel/CancelSignal.h"

// Ctrl+C. The first one asks the run to stop cleanly: the engine finishes
// the file in hand and stops at its next check. A second one ends the
// program at once (the engine never leaves a half-written file under a
// real name, so even that is safe for the user's files).
namespace kvhost {

void InstallInterruptHandler();
bool Interrupted();

// The engine's cancel signal, also answering yes once Ctrl+C was pressed.
class InterruptibleCancel : public kelvo::CancelSignal {
  public:
    bool CancelRequested() const override;
};

// Reads one line from standard input, without its line end. False at the end
// of input, on a read error, or when Ctrl+C was pressed while waiting.
bool ReadInputLine(std::string& line);

}  // namespace kvhost
