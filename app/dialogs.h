#pragma once

// The program's modal boxes and its text prompt. Each blocks until answered; while one is open no
// other input reaches the program's windows.

#include <QString>
#include <optional>

class QWidget;

void show_info(QWidget* parent, const QString& title, const QString& text);
void show_error(QWidget* parent, const QString& title, const QString& text);
void show_warning(QWidget* parent, const QString& title, const QString& text);

// OK/Cancel; true only on OK.
bool ask_ok_cancel(QWidget* parent, const QString& title, const QString& text);

// Withdrawn, every box and prompt open now closes as if cancelled (OK where it has no Cancel), and
// every box or prompt asked for meanwhile is answered so without being shown: for when the person
// has left the screen they belonged to (the session locked). Boxes are back once they are restored.
void withdraw_boxes();
void restore_boxes();

// A one-line prompt starting with `initial`, shown in clear and selected. Nothing when cancelled.
std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& prompt,
                                const QString& initial);
