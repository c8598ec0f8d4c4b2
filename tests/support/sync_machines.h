#pragma once

// Machines sharing one vault key, each a home folder and a working folder of its own, for the tests
// of tessarine-cli sync: their vaults changed in-process as the program changes them, the companion
// run on them as a child process, and every vault listed whole.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "vault/database.h"
#include "vault/token_cipher.h"

struct CliRun {
    int exit_code = -1;
    QString out;
    QString err;
};

class Machine {
public:
    // A machine whose key file holds `key_text`.
    explicit Machine(const std::string& key_text);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    QString home() const { return home_.path(); }
    QString work() const { return work_.path(); }
    // Makes this machine's home and working folder the process's, for the in-process helpers.
    void enter() const;

    // tessarine-cli with these arguments, in this machine's folders.
    CliRun cli(const QStringList& args) const;
    CliRun sync(const QString& folder, const QStringList& more = {}) const {
        return cli(QStringList{"sync", folder} + more);
    }

    void add_profile(const QString& name, const QString& master_password);
    void add(const QString& profile, const QString& service, const QString& username,
             const QString& password);
    // Removes one record holding these texts, or gives it a new password in place, as Modify does;
    // false when none holds them.
    bool remove(const QString& profile, const QString& service, const QString& username,
                const QString& password);
    bool edit(const QString& profile, const QString& service, const QString& username,
              const QString& password, const QString& new_password);
    // Every profile with its records as "service / username / password", sorted.
    QMap<QString, QStringList> listing() const;
    // The master-password token a profile holds, opened: its bcrypt hash.
    QString master_hash(const QString& profile) const;

private:
    vault::RecordId find(const QString& profile, const QString& service, const QString& username,
                         const QString& password) const;

    QTemporaryDir home_;
    QTemporaryDir work_;
    std::unique_ptr<vault::TokenCipher> cipher_;
};

// Makes the process's HOME and working folder what they were when it goes.
class FoldersKept {
public:
    FoldersKept();
    ~FoldersKept();
    FoldersKept(const FoldersKept&) = delete;
    FoldersKept& operator=(const FoldersKept&) = delete;

private:
    QByteArray home_;
    QString cwd_;
};
