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

// A one-line prompt starting with `initial`, shown in clear and selected. Nothing when cancelled.
std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& prompt,
                                const QString& initial);
