#pragma once

#include <QString>

class QDialog;
class QMessageBox;
class QWidget;

// How wide a window must be for a window manager to show its whole title: the title in a bold
// face, plus room for the window's icon and its buttons in the title bar.
int title_bar_width(const QString& title);

// A message box as wide as its title needs, or wider when its text needs more.
void fit_title(QMessageBox& box);

// A text prompt wide enough for a typical web address or e-mail address, and for its title.
void fit_prompt(QDialog& prompt, QWidget* field, const QString& title);
