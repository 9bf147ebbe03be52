/*
 * Answers for a host without a display: message boxes are passed to the platform's headless UI,
 * while asking for either confirmation dialog raises an error.
 */
#include "kelvo/UserInterface.h"

#include "kelvo/platform/Error.h"

namespace kelvo {

bool& ConfirmAccepted() {
    // One flag for the whole process, handed out by reference: what a caller writes stays until
    // the next write, so an earlier answer persists unless reset.
    static bool accepted = false;
    return accepted;
}

platform::MsgResult HeadlessUserInterface::MessageBox(const std::string& text,
                                                      const std::string& caption,
                                                      platform::MsgIcon icon,
                                                      platform::MsgButtons buttons) {
    return platform::HeadlessHostUI().MessageBox(text, caption, icon, buttons);
}

std::unique_ptr<ISynchConfirmDialog> HeadlessUserInterface::CreateSynchConfirm() {
    // Raised instead of returning an empty pointer, so a caller that gets a result here can't
    // mistake a missing dialog for one.
    throw Error(err::kDeviceUnavailable,
                "A confirmation was asked for, but this host has no display or terminal to show "
                "it (turn ShowUI off, or supply a user interface)");
}

std::unique_ptr<IFolderRenamesConfirmDialog> HeadlessUserInterface::CreateFolderRenamesConfirm() {
    throw Error(err::kDeviceUnavailable,
                "A folder confirmation was asked for, but this host has no display or terminal "
                "to show it (turn ShowUI off, or supply a user interface)");
}

}  // namespace kelvo
