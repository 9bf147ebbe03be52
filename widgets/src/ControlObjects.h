#pragma once

namespace kelvo::widgets::detail {

// Counts the library's live controls and pages (for KvCanUnloadNow).
void ControlCreated();
void ControlDestroyed();
long LiveControls();

}  // namespace kelvo::widgets::detail
