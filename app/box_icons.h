#pragma once

#include <QIcon>
#include <QStyle>

// The icons of the four kinds of box (information, warning, error, question) and of the OK and
// Cancel buttons, in the modern set's colours, drawn anew at whatever size and pixel density they are
// asked for, so they stay sharp at any scale. A null icon for any other kind.
QIcon box_icon(QStyle::StandardPixmap kind);
