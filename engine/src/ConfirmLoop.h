#pragma once

#include <functional>

#include "Bindings.h"

namespace kelvo::engine {

// The confirmation loop of the synchronization and folder dialogs.
// Each round clears the accepted flag (ConfirmAccepted), then `showOnce`
// creates, loads and shows one modal dialog, whose OK alone sets the flag.
// Requires: host.cancel bound once a dialog has been declined.
// Effect: true as soon as a dialog was accepted; after a declined dialog the
// cancel signal asks the user whether to stop: false when the user stops,
// otherwise the dialog is shown again.
// Failure: kelvo::Error 424 when a dialog is declined and no cancel signal is
// bound; whatever `showOnce` throws, unchanged.
bool ConfirmUntilSettled(const Bindings& host, const std::function<void()>& showOnce);

}  // namespace kelvo::engine
