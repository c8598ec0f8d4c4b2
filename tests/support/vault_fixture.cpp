#include "support/vault_fixture.h"

#include <SQLiteCpp/Database.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

TempVault::TempVault() : old_home_(qgetenv("HOME")), old_cwd_(QDir::currentPath()) {
    qputenv("HOME", home_.path().toUtf8());
    QDir::setCurrent(work_.path());
}

TempVault::~TempVault() {
    QDir::setCurrent(old_cwd_);
    qputenv("HOME", old_home_);
}

RunningApp::RunningApp() : window_(new QWidget) {
    try {
        pm_.emplace(window_);
    } catch (...) {
        delete window_;
        throw;
    }
    window_->show();
    settle();
}

RunningApp::~RunningApp() {
    delete window_;  // takes every control and About window with it
    pm_.reset();
    settle();
}

void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QByteArray run_python(const QString& program, const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.start("/usr/bin/python3", QStringList{"-c", program} + args);
    if (!p.waitForStarted(10000)) {
        qWarning("cannot start /usr/bin/python3");
        return {};
    }
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("python failed: %s", p.readAllStandardError().constData());
        return QByteArray("<python failed>");
    }
    return p.readAllStandardOutput();
}

#include <crypt.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <array>
#include <cstdio>
#include <iostream>

#include "app/text.h"
#include "vault/database.h"
#include "vault/key_file.h"

StderrCapture::StderrCapture() : path_(dir_.filePath("stderr.txt")) {
    std::cerr.flush();
    std::fflush(stderr);
    saved_fd_ = ::dup(2);
    const int fd = ::open(path_.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
}

StderrCapture::~StderrCapture() {
    std::cerr.flush();
    std::fflush(stderr);
    ::dup2(saved_fd_, 2);
    ::close(saved_fd_);
}

QString StderrCapture::text() {
    std::cerr.flush();
    std::fflush(stderr);
    QFile f(path_);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

vault::ProfileId add_profile(const vault::TokenCipher& cipher, const QString& username,
                             const QString& password) {
    std::array<char, 16> salt{'t', 'e', 's', 's', 'a', 'r', 'i', 'n', 'e', 's', 'a', 'l', 't', '0', '1', '2'};
    std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting{};
    crypt_gensalt_rn("$2b$", 4, salt.data(), salt.size(), setting.data(), setting.size());
    crypt_data data{};
    const std::string hash = crypt_rn(utf8(password).c_str(), setting.data(), &data, sizeof data);
    vault::VaultDatabase db;
    db.create_users_table();
    return db.insert_profile(utf8(username), cipher.encrypt(vault::as_bytes(hash)));
}

std::string key_text() {
    return vault::load_or_generate_key();
}

void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void exec_sql(const TempVault& vault, const std::string& sql) {
    SQLite::Database db(vault.database().toStdString(), SQLite::OPEN_READWRITE);
    db.exec(sql);
}
