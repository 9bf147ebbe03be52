#pragma once

#include "kelvo/platform/Export.h"

#include <memory>
#include <string>

namespace kelvo::platform {

enum class MsgIcon { None, Critical, Exclamation, Information, Question };
enum class MsgButtons { Ok, OkCancel, YesNo };
enum class MsgResult { Ok, Cancel, Yes, No };

// What the engine asks of the program that hosts it: a modal message box,
// a turn of the host's event loop, and the busy pointer. A host with a
// window system implements it with real windows; a terminal host asks on
// the terminal; the headless default cannot ask and says so.
class KELVO_API HostUI {
  public:
    virtual ~HostUI() = default;
    virtual MsgResult MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                                 MsgButtons buttons) = 0;
    // Lets the host process its pending events (a cancel command among them).
    virtual void DoEvents() = 0;
    // The hourglass while `busy`, the pointer as it was otherwise.
    virtual void SetBusyPointer(bool busy) = 0;
};

// No display and no terminal: processing events and the pointer do nothing;
// a message box throws kelvo::Error naming the question it could not ask.
class KELVO_API HeadlessHostUI : public HostUI {
  public:
    MsgResult MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons) override;
    void DoEvents() override {}
    void SetBusyPointer(bool) override {}
};

}  // namespace kelvo::platform
