#include <QApplication>

#include "app/entry.h"
#include "vault/hardening.h"

int main(int argc, char** argv) {
    if (!vault::harden_process("tessarine"))
        return 1;
    // The program has no command line: Qt gets the program's name alone, so none of its own options
    // (-reverse, -style, -stylesheet, -geometry, ...) can change the window.
    char fallback_name[] = "tessarine";
    char* qt_argv[] = {argc > 0 && argv[0] ? argv[0] : fallback_name, nullptr};
    int qt_argc = 1;
    QApplication app(qt_argc, qt_argv);
    return run_tessarine(app);
}
