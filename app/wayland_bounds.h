#pragma once

#include <QSize>

// The largest size the Wayland compositor would have a new window take: the bounds it sends with a
// new toplevel's first configure (xdg-shell 4), which are its work area less its panels and, where it
// draws the frame itself, less the frame. Qt's own Wayland connection does not ask for them, so a
// window of this connection's own is made for that one configure and destroyed before it is ever
// shown. An empty size where there are none: no Wayland compositor on WAYLAND_DISPLAY, or one that
// sends no bounds.
QSize wayland_window_bounds();
