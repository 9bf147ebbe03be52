#include "ConfirmLoop.h"

#include "kelvo/UserInterface.h"
#include "kelvo/platform/Error.h"

namespace kelvo::engine {

bool ConfirmUntilSettled(const Bindings& host, const std::function<void()>& showOnce) {
    for (;;) {
        // A dialog clears the flag when it loads; clearing it here as well
        // means a dialog that never loads can never count as accepted.
        ConfirmAccepted() = false;
        showOnce();
        if (ConfirmAccepted()) return true;
        if (!host.cancel)
            throw Error(err::kObjectRequired, "Object required (the cancel signal is not set)");
        host.cancel->RequestCancel(true);
        if (host.cancel->CancelRequested()) return false;
    }
}

}  // namespace kelvo::engine
