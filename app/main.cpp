#include <QApplication>

#include "app/entry.h"
#include "vault/hardening.h"

int main(int argc, char** argv) {
    if (!vault::harden_process("tessarine"))
        return 1;
    QApplication app(argc, argv);
    return run_tessarine(app);
}
