#include "app/entry.h"

#include <QApplication>
#include <exception>
#include <iostream>
#include <optional>

#include "app/password_manager.h"
#include "app/theme.h"

int run_tessarine(QApplication& app) {
    QApplication::setApplicationName("Tessarine");
    QApplication::setDesktopFileName("io.github.tessarine.Tessarine");  // the desktop entry's name
    apply_theme(app);

    auto* window = new QWidget;
    QObject::connect(window, &QObject::destroyed, &app, &QCoreApplication::quit);
    std::optional<PasswordManager> manager;
    try {
        manager.emplace(window);
    } catch (const std::exception& e) {
        std::cerr << "tessarine: cannot start: " << e.what() << std::endl;
        delete window;
        return 1;
    }
    window->show();
    QApplication::exec();
    return 0;
}
