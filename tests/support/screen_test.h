#pragma once

#include <QObject>
#include <memory>

#include "app/password_manager.h"
#include "support/vault_fixture.h"

// The fixture of the screen tests: every test function runs on a vault of its own (a fresh home
// folder and working directory) and on the program started in-process on it, both gone afterwards.
// A test class adds what all its functions start from in set_up().
class ScreenTest : public QObject {
    Q_OBJECT

protected:
    PasswordManager& pm() { return app_->pm(); }
    // Runs once the program is up, before each test function.
    virtual void set_up() {}
    // Runs after each test function, before the program and the vault go.
    virtual void tear_down() {}

    std::unique_ptr<TempVault> vault_;
    std::unique_ptr<RunningApp> app_;

private slots:
    void init();
    void cleanup();
};
