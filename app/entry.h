#pragma once

class QApplication;

// The program from start to end on an application object that already exists: styles it, makes the
// main window and the one PasswordManager, runs the event loop until the window is destroyed.
// Returns the exit status: 0 after the window was destroyed, non-zero after a start-up failure.
int run_tessarine(QApplication& app);
