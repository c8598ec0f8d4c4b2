#pragma once

class QWidget;

// A ring of two pixels in the focus colour around `control`, just outside its edges, shown while it
// holds the keyboard focus. For controls whose own look hardly changes with the focus (the record
// list's border does not change at all, the check box takes a faint tint). It is drawn over the space
// around the control: no control moves.
void show_focus_ring(QWidget* control);
