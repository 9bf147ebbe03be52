/*
 * Answers every message box by throwing err::kDeviceUnavailable, with caption and text in the
 * error so the unasked question is kept.
 */
#include "kelvo/platform/Error.h"
#include "kelvo/platform/HostUI.h"

namespace kelvo::platform {

MsgResult HeadlessHostUI::MessageBox(const std::string& text, const std::string& caption, MsgIcon,
                                     MsgButtons) {
    throw Error(err::kDeviceUnavailable,
                "No display or terminal is available to ask: " + caption + ": " + text);
}

}  // namespace kelvo::platform
