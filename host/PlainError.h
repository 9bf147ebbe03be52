#pragma once

#include <string>

// Problems as a user reads them: one line naming the user's path, what could
// not be done and why in plain words, with the error number at the end for
// reference. The engine's own wording stays in --json.
namespace kvhost {

// "could not copy /media/ann/USB/report.odt: permission denied (error 70)",
// from a FileError: the file's host path, the error number and the engine's
// description ("While Adding - Permission denied: \media\ann\USB\report.odt").
std::string FileProblemText(const std::string& nativePath, int number,
                            const std::string& engineDescription);

// The engine's description of a failure in plain words, paths in host form:
// "A problem has occurred while reading '\a\b' - Permission denied: \a\b"
// becomes "cannot read /a/b: permission denied".
std::string PlainDescription(const std::string& engineDescription);

// The text of an error message box of the engine ("message\r\n(Module: M)
// (Error N) description") as one plain line ending in "(error N)"; other
// texts in host form, line ends joined.
std::string PlainMessageBoxText(const std::string& text);

}  // namespace kvhost
