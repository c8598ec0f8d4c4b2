// One copy of the program on the vault of its working directory, saving one profile as a person
// would: it types the name and master password given as its two arguments into the profile screen
// on show, prints "pressing" and presses the button that saves the profile. Every box the program
// then shows is printed as "<title>: <text>" and answered with OK. The two-copies test starts it twice
// at once.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <optional>

#include "app/password_manager.h"

namespace {

void answer_boxes() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
        return;
    }
    std::printf("%s: %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
    std::fflush(stdout);
    box->button(QMessageBox::Ok)->click();
}

}  // namespace

int main(int argc, char** argv) {
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: profile_saver NAME MASTER_PASSWORD\n");
        return 2;
    }
    QTimer answerer;
    answerer.setInterval(5);
    QObject::connect(&answerer, &QTimer::timeout, &answer_boxes);
    answerer.start();

    auto* window = new QWidget;
    std::optional<PasswordManager> pm;
    pm.emplace(window);
    window->show();
    QApplication::processEvents();

    pm->username_entry->setText(QString::fromLocal8Bit(argv[1]));
    pm->master_password_entry->setText(QString::fromLocal8Bit(argv[2]));
    // "Create Profile" on a vault without profiles, "Save New Profile" on the login screen.
    ModernButton* save =
        pm->create_profile_button ? pm->create_profile_button.data() : pm->save_profile_button.data();
    std::printf("pressing\n");
    std::fflush(stdout);
    save->click();  // returns once the action and its boxes are done

    delete window;
    pm.reset();
    return 0;
}
