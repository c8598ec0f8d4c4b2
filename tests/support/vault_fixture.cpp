#include "support/vault_fixture.h"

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
