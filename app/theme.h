#pragma once

class QApplication;

// Fusion for the classic controls, "*" as the password mask character, and the modern controls'
// look. Called once, before the main window is created.
void apply_theme(QApplication& app);
