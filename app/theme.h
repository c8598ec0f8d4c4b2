#pragma once

class QApplication;

// Fusion for the classic controls, "*" as the password mask character, and the modern controls'
// look. Called once, before the main window is created.
void apply_theme(QApplication& app);

// The modern set's named colours, as the style sheet has them. White text on each of them has a
// contrast of at least 4.5:1.
inline constexpr char kColourAccent[] = "#2563eb";
inline constexpr char kColourGreen[] = "#12873d";
inline constexpr char kColourRed[] = "#dc2626";
inline constexpr char kColourOrange[] = "#ca4c0a";
