#pragma once

class QWidget;

// Opens the main window at `width` x `height` where that fits the screen's available area with the
// window manager's frame, and otherwise at the available height (the width unchanged), wholly on
// screen. The frame is known only once the window manager has framed the window, so the height is
// set first from a likely title bar and corrected when the window is first framed; after that the
// window is the person's to move and resize.
void fit_on_screen(QWidget* window, int width, int height);
