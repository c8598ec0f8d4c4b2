#include "support/sync_machines.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>

#include "app/text.h"
#include "support/vault_fixture.h"
#include "vault/database.h"
#include "vault/text_tokens.h"

Machine::Machine(const std::string& key_text) : cipher_(std::make_unique<vault::TokenCipher>(key_text)) {
    QDir().mkpath(home() + "/.vault-key");
    QFile::setPermissions(home() + "/.vault-key", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    write_file(home() + "/.vault-key/encryption_key.key", QByteArray::fromStdString(key_text));
}

void Machine::enter() const {
    qputenv("HOME", home().toUtf8());
    QDir::setCurrent(work());
}

CliRun Machine::cli(const QStringList& args) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work());
    p.start(TESSARINE_CLI, args);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

void Machine::add_profile(const QString& name, const QString& master_password) {
    enter();
    vault::create_data_folder();
    ::add_profile(*cipher_, name, master_password);
}

void Machine::add(const QString& profile, const QString& service, const QString& username,
                  const QString& password) {
    enter();
    vault::VaultDatabase db;
    db.create_records_table();
    const auto owner = db.lookup_profile_credentials(utf8(profile))->id;
    db.insert_record(owner, utf8(service), vault::encrypt_text(*cipher_, utf8(username)),
                     vault::encrypt_text(*cipher_, utf8(password)));
}

vault::RecordId Machine::find(const QString& profile, const QString& service, const QString& username,
                              const QString& password) const {
    enter();
    vault::VaultDatabase db;
    const auto owner = db.lookup_profile_credentials(utf8(profile))->id;
    vault::RecordId found = 0;
    db.for_each_record(owner, [&](const vault::StoredRecord& r) {
        if (!found && from_utf8(r.service) == service &&
            from_utf8(vault::decrypt_text(*cipher_, r.username_token)) == username &&
            from_utf8(vault::decrypt_text(*cipher_, r.password_token)) == password) {
            found = r.id;
        }
    });
    return found;
}

bool Machine::remove(const QString& profile, const QString& service, const QString& username,
                     const QString& password) {
    const vault::RecordId found = find(profile, service, username, password);
    if (found) {
        vault::VaultDatabase db;
        db.delete_record(found, db.lookup_profile_credentials(utf8(profile))->id);
    }
    return found != 0;
}

bool Machine::edit(const QString& profile, const QString& service, const QString& username,
                   const QString& password, const QString& new_password) {
    const vault::RecordId found = find(profile, service, username, password);
    if (found) {
        vault::VaultDatabase db;
        db.update_record(found, db.lookup_profile_credentials(utf8(profile))->id, utf8(service),
                         vault::encrypt_text(*cipher_, utf8(username)),
                         vault::encrypt_text(*cipher_, utf8(new_password)));
    }
    return found != 0;
}

QMap<QString, QStringList> Machine::listing() const {
    enter();
    QMap<QString, QStringList> out;
    if (!QFile::exists(work() + "/.data/vault.db")) {
        return out;
    }
    vault::VaultDatabase db;
    db.for_each_profile([&](const vault::StoredProfile& p) {
        QStringList& records = out[from_utf8(p.username)];
        db.for_each_record(p.id, [&](const vault::StoredRecord& r) {
            records << from_utf8(r.service) + " / " +
                           from_utf8(vault::decrypt_text(*cipher_, r.username_token)) + " / " +
                           from_utf8(vault::decrypt_text(*cipher_, r.password_token));
        });
        records.sort();
    });
    return out;
}

QString Machine::master_hash(const QString& profile) const {
    enter();
    vault::VaultDatabase db;
    return from_utf8(
        vault::decrypt_text(*cipher_, db.lookup_profile_credentials(utf8(profile))->master_password_token));
}

FoldersKept::FoldersKept() : home_(qgetenv("HOME")), cwd_(QDir::currentPath()) {}

FoldersKept::~FoldersKept() {
    QDir::setCurrent(cwd_);
    qputenv("HOME", home_);
}
