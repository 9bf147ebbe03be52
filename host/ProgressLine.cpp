/*
 * Turns a run's numbers into short text and packs them into one line of limited width. The
 * progress line formats its byte figures, rate and remaining time first, then tries layouts from
 * the fullest to the barest and keeps the first that leaves the file name enough room. No state is
 * kept between calls.
 */
#include "ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "TextColumns.h"

namespace kvhost {

std::string ByteText(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // Stepping up at 1000 rather than 1024 avoids figures such as "1010 KB": 1,024,000 bytes reach
    // 1000 here and come out as "0.98 MB". Index 4 is the last unit, so larger values stay in PB.
    while (value >= 1000.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text,
                  value < 10    ? "%.2f %s"
                  : value < 100 ? "%.1f %s"
                                : "%.0f %s",
                  value, kUnits[unit]);
    return text;
}

std::string RateText(double bytesPerSecond) {
    // The negated test also catches NaN, which would otherwise reach llround.
    if (!(bytesPerSecond > 0)) return "0 B/s";
    return ByteText(static_cast<uint64_t>(std::llround(bytesPerSecond))) + "/s";
}

std::string DurationText(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    char text[48];
    if (seconds < 10) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    } else if (seconds < 60) {
        std::snprintf(text, sizeof text, "%.0f s", std::floor(seconds));
    } else if (seconds < 3600) {
        // The fraction is dropped before the split, so the seconds part stays within 0 to 59:
        // 125.9 gives 125, then "2 min 05 s".
        const long s = std::lround(std::floor(seconds));
        std::snprintf(text, sizeof text, "%ld min %02ld s", s / 60, s % 60);
    } else {
        const long m = std::lround(std::floor(seconds / 60));
        std::snprintf(text, sizeof text, "%ld h %02ld min", m / 60, m % 60);
    }
    return text;
}

std::string ProgressLineText(const ProgressState& s, std::size_t columns) {
    if (columns < 10) columns = 10;
    std::string figures, rate;
    if (s.bytesPlanned > 0) {
        figures = ByteText(s.bytesDone) + " of " + ByteText(s.bytesPlanned);
        if (s.bytesPerSecond > 0) {
            rate = RateText(s.bytesPerSecond);
            // Both counts are unsigned, so the subtraction below needs this test; without it, more
            // done than planned would wrap to a huge time left.
            if (s.bytesPlanned > s.bytesDone) {
                rate += "  " +
                        DurationText(static_cast<double>(s.bytesPlanned - s.bytesDone) /
                                     s.bytesPerSecond) +
                        " left";
            }
        }
    }
    const std::string action = FitColumns(s.action, columns);
    const std::size_t fileColumns = DisplayColumns(s.file);
    // An empty result means the layout does not fit. With "Copying", a 42-column tail and a
    // 40-column file name, 49 + 1 + 30 needs 80 columns; at 79 the rate is dropped, the tail
    // shrinks to 20 and the whole name fits.
    auto compose = [&](bool withRate, bool withFigures) {
        std::string tail;
        if (withFigures && !figures.empty()) tail += "  " + figures;
        if (withRate && !rate.empty()) tail += "  " + rate;
        const std::size_t fixed = DisplayColumns(action) + DisplayColumns(tail);
        if (s.file.empty()) return fixed <= columns ? action + tail : std::string();
        // The file keeps enough of itself to be recognised before the
        // rate may take room from it.
        const std::size_t wanted = std::min<std::size_t>(fileColumns, withRate ? 30 : 8);
        if (fixed + 1 + wanted > columns) return std::string();
        return action + " " + FitColumns(s.file, columns - fixed - 1) + tail;
    };
    std::string line = compose(true, true);
    if (line.empty()) line = compose(false, true);
    if (line.empty()) line = compose(false, false);
    // Reached when even the action and eight columns of the name are too wide; the joined text is
    // then cut as one.
    if (line.empty()) line = FitColumns(action + (s.file.empty() ? "" : " " + s.file), columns);
    return line;
}

}  // namespace kvhost
