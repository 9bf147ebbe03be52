#pragma once

#include <string>
#include <vector>

#include "Roots.h"
#include "kelvo/Plan.h"
#include "kelvo/UserInterface.h"

// The confirmations of `kelvosync --confirm`, asked on the terminal: each
// dialog lists its rows by number (on stderr), and the answer read from
// standard input accepts, declines, or unticks and ticks rows again. What a
// dialog writes into the records is what the windows would write: on accept
// every row's tick becomes not-StatusOverride; on decline nothing.
namespace kvhost {

// One row of a terminal review.
struct ReviewRow {
    bool towardDir2 = true;
    std::string text;  // what the row shows (host paths)
    bool ticked = true;
    // The group the row is listed under ("add", "delete", ...); "" lists
    // the row under its direction only, its text then says what it is.
    std::string kind;
};

// Lists the rows (and under them the `notes`, lines no answer changes) and
// reads answers until the user accepts (true, with the ticks in `rows`) or
// declines (false; also at the end of input or on Ctrl+C).
bool ReviewOnTerminal(const std::string& title, const Roots& roots, std::vector<ReviewRow>& rows,
                      const std::vector<std::string>& notes = {});

// The whole plan as one review: folder renames, file changes (conflicts
// marked) and folder removals, each direction under its heading. True when
// the user goes ahead, with the unticked rows unticked in `plan`.
bool ReviewPlanOnTerminal(const Roots& roots, kelvo::Plan& plan);

class TerminalUserInterface : public kelvo::UserInterface {
  public:
    explicit TerminalUserInterface(const Roots& roots) : roots_(roots) {}

    kelvo::platform::MsgResult MessageBox(const std::string& text, const std::string& caption,
                                          kelvo::platform::MsgIcon icon,
                                          kelvo::platform::MsgButtons buttons) override;
    void DoEvents() override {}
    void SetBusyPointer(bool) override {}
    std::unique_ptr<kelvo::ISynchConfirmDialog> CreateSynchConfirm() override;
    std::unique_ptr<kelvo::IFolderRenamesConfirmDialog> CreateFolderRenamesConfirm() override;

  private:
    const Roots& roots_;
};

}  // namespace kvhost
