#pragma once

class QWidget;

// Opens the main window at `width` x `height` where that fits the screen's available area with the
// window manager's frame, and otherwise at the available height (the width unchanged). The size is
// chosen once, before the window is first shown, from what the platform knows. On Wayland that is
// all: the compositor's configure decides from then on. Under an X11 window manager the frame is
// known only once it has framed the window, so the height is set first from a likely title bar and
// corrected once, when the window is first framed; a window manager that sizes the window itself (a
// tiling one) or frames nothing keeps the size it gave. After that the window is the person's to
// move and resize.
void fit_on_screen(QWidget* window, int width, int height);
