#pragma once

// Screen readers are told that the program's plain top-level windows (the main window, each About
// window) are frames, so that they announce them by their titles; Qt reports a plain QWidget as a
// mere client area ("filler"). Safe to call more than once.
void report_windows_as_frames();
