#pragma once

#include <QCursor>
#include <QGuiApplication>

// Shows the wait cursor while a slow step (a bcrypt computation, a wait for the database lock)
// blocks the window. Scope it tightly: it must be gone before any box is shown.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
