#pragma once

#include <QWidget>
#include <utility>
#include <vector>

#include "app/password_manager.h"

// One control of a screen as it should stand: the control and its space above and below.
using Placed = std::pair<QWidget*, int>;

// Checks that the controls stand in this order one below the other, directly under the About
// button's row, each horizontally centred in the window (positions measured in the window), with the spaces
// of neighbours adding up. Returns an empty string when they do, else what is wrong.
QString check_stacking(PasswordManager& pm, const std::vector<Placed>& controls);

// The screen's controls that are on show in the main window, About button excepted.
QList<QWidget*> visible_controls(PasswordManager& pm);

// Every attribute that currently refers to a control, by name.
std::vector<std::pair<const char*, QWidget*>> live_controls(PasswordManager& pm);
