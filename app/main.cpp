#include <QApplication>

#include "app/entry.h"
#include "app/hardening.h"

int main(int argc, char** argv) {
    if (!harden_process())
        return 1;
    QApplication app(argc, argv);
    return run_tessarine(app);
}
