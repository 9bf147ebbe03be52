#pragma once

#include <functional>
#include <string>

#include "kelvo/cancel/CancelSignal.h"

// Ctrl+C (and SIGTERM, SIGHUP). The first one asks the run to stop cleanly:
// the engine finishes the file in hand and stops at its next check, and the
// run locks are released on the way out. A second one removes the run locks
// and ends the program at once (the engine never leaves a half-written file
// under a real name, so even that is safe for the user's files; the next
// run removes the temporary files left behind).
namespace kvhost {

void InstallInterruptHandler();
bool Interrupted();

// The engine's cancel signal, also answering yes once Ctrl+C was pressed.
class InterruptibleCancel : public kelvo::CancelSignal {
  public:
    bool CancelRequested() const override;
};

// The display went away under an open window, and Qt is about to end the
// process: the cleanup the run registered runs (history files the run
// created are removed), the user is told, and the program ends as a Ctrl+C
// would (exit 130). Nothing was being carried out: a window was open.
void SetLostDisplayCleanup(std::function<void()> cleanup);
[[noreturn]] void StopForLostDisplay();

// Reads one line from standard input, without its line end. False at the end
// of input, on a read error, or when Ctrl+C was pressed while waiting.
bool ReadInputLine(std::string& line);

}  // namespace kvhost
