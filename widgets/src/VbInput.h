#pragma once

// The mouse and key values that the controls' events carry: button 1 left,
// 2 right, 4 middle; shift state 1 Shift, 2 Ctrl, 4 Alt; key codes as the
// virtual key codes hosts of these controls expect (letters and digits as
// their upper-case character, F1 = 112, ...).
#include <QKeyEvent>
#include <QMouseEvent>

namespace kelvo::widgets::detail {

int ButtonValue(Qt::MouseButtons b);
int ShiftValue(Qt::KeyboardModifiers m);
int KeyCodeValue(const QKeyEvent* e);
// The character code of a key press, or 0 when the key gives no character.
int KeyAsciiValue(const QKeyEvent* e);

}  // namespace kelvo::widgets::detail
