// The main window's frame: a minimum size at which no control is clipped, and
// the size and position it had when it was last closed.
#pragma once

class QWidget;

namespace earmark {

// Sets the window's minimum size from its layout (every tab at its controls'
// minimum sizes) and gives it the frame stored by saveWindowFrame: its size,
// at least the minimum, and its position where the window system lets a
// program place a window (X11, not Wayland) and the position still shows the
// window's top on a screen. Without a stored position the window is centred on
// the primary screen. Call before the window is first shown.
void restoreWindowFrame(QWidget* window);

// Stores the window's size and position (its normal frame when maximised) and
// whether it is maximised.
void saveWindowFrame(const QWidget* window);

}  // namespace earmark
