#pragma once

#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <optional>
#include <string>

#include "app/password_manager.h"

// A fresh home folder and working directory for one test, so every test starts on a new key file
// and a new vault database, and nothing touches the real ones.
class TempVault {
public:
    TempVault();
    ~TempVault();
    TempVault(const TempVault&) = delete;
    TempVault& operator=(const TempVault&) = delete;

    QString home() const { return home_.path(); }
    QString work() const { return work_.path(); }
    QString key_file() const { return home() + "/.vault-key/encryption_key.key"; }
    QString database() const { return work() + "/.data/vault.db"; }

private:
    QTemporaryDir home_;
    QTemporaryDir work_;
    QByteArray old_home_;
    QString old_cwd_;
};

// The real program in-process: a main window and its PasswordManager, as the entry point makes them.
class RunningApp {
public:
    RunningApp();  // throws what the constructor throws
    ~RunningApp();
    PasswordManager& pm() { return *pm_; }
    QWidget* window() const { return window_; }
    bool window_alive() const { return !window_.isNull(); }

private:
    QPointer<QWidget> window_;
    std::optional<PasswordManager> pm_;
};

// Runs the deletions the teardowns scheduled and any pending layout, as the event loop would.
void settle();

// Runs a Python program with Debian's interpreter; returns its standard output, or fails the test.
QByteArray run_python(const QString& program, const QStringList& args = {}, const QByteArray& input = {});

// Captures what the program writes to standard error while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    QString text();  // what was written so far

private:
    int saved_fd_ = -1;
    QTemporaryDir dir_;
    QString path_;
};

// Adds a profile row directly, its master password wrapped at bcrypt cost 4 so tests stay quick;
// the check works at whatever cost the stored hash names. Returns the profile id.
vault::ProfileId add_profile(const vault::TokenCipher& cipher, const QString& username,
                             const QString& password);

// Runs SQL straight on the test's vault database, as another program would.
void exec_sql(const TempVault& vault, const std::string& sql);

// The key text in the test's key file.
std::string key_text();

// Whole-file helpers for tests that spoil or inspect files; write_file makes missing folders.
void write_file(const QString& path, const QByteArray& bytes);
QByteArray read_file(const QString& path);
