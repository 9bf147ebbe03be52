/*
 * Judges by environment variables alone, without connecting. QT_QPA_PLATFORM must match a whole
 * name; otherwise a display variable must be set and not empty.
 */
#include <cstdlib>
#include <string>

#include "GuiSession.h"

namespace kvhost {

bool DisplayAvailable() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && *v != '\0';
    };
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (qpa != nullptr) {
        const std::string p = qpa;
        if (p == "offscreen" || p == "minimal") return true;
    }
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace kvhost
