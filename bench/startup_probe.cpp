// The program's start-up, step for step as app/main.cpp does it, with the first-paint probe as the
// application object. It reports when the main window (the login screen on a vault with a profile)
// is first painted, then quits.

#include <exception>
#include <iostream>
#include <optional>

#include "app/password_manager.h"
#include "app/theme.h"
#include "first_paint.h"

int main(int argc, char** argv) {
    FirstPaintApplication app(argc, argv);
    QApplication::setApplicationName("Tessarine");
    QApplication::setDesktopFileName("tessarine");
    apply_theme(app);

    auto* window = new QWidget;
    QObject::connect(window, &QObject::destroyed, &app, &QCoreApplication::quit);
    std::optional<PasswordManager> manager;
    try {
        manager.emplace(window);
    } catch (const std::exception& e) {
        std::cerr << "startup_probe: cannot start: " << e.what() << std::endl;
        delete window;
        return 1;
    }
    window->show();
    QApplication::exec();
    return 0;
}
