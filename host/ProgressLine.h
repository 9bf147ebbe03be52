#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The one line of progress kelvosync keeps redrawing on a terminal, and the
// figures it and the summary share.
namespace kvhost {

// A byte count for people: "512 B", "1.5 KB", "12.3 MB", "1.07 GB" (units of
// 1024, three significant digits).
std::string ByteText(uint64_t bytes);
// A byte rate: ByteText per second ("85.2 MB/s").
std::string RateText(double bytesPerSecond);
// A time span: "0.4 s", "12 s", "2 min 05 s", "1 h 02 min".
std::string DurationText(double seconds);

struct ProgressState {
    // "Copying", "Deleting", "Renaming folder", or the message of a phase
    // that is not about one file ("Checking for deletions...").
    std::string action;
    std::string file;  // the file or folder in hand, as the user names it; may be empty
    // Bytes of the run's copies done (the file in hand included) and
    // planned; no byte figures while nothing is planned.
    uint64_t bytesDone = 0;
    uint64_t bytesPlanned = 0;
    double bytesPerSecond = 0;  // 0 while not yet measured
};

// The line for `state` in at most `columns` display columns, e.g.
// "Copying docs/big.iso  1.20 GB of 3.40 GB  85.2 MB/s  26 s left". The file
// is shortened in its middle to what the figures leave; when even they do
// not fit, the rate and the time left go first.
std::string ProgressLineText(const ProgressState& state, std::size_t columns);

}  // namespace kvhost
