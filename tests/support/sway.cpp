#include "support/sway.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

namespace {

// No X server, no wayland compositor to nest in, no GPU: the headless backend with the software renderer.
// Xwayland and the bar would be extra processes the clipboard tests never need.
QProcessEnvironment sway_environment(const QString& runtime_dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SWAYSOCK", "I3SOCK"}) {
        env.remove(name);
    }
    env.insert("XDG_RUNTIME_DIR", runtime_dir);
    env.insert("WLR_BACKENDS", "headless");
    env.insert("WLR_RENDERER", "pixman");
    return env;
}

}  // namespace

Sway::Sway() {
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString config = runtime_.path() + "/sway.conf";
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write("xwayland disable\n") < 0) {
        return;
    }
    file.close();
    sway_.setProcessEnvironment(sway_environment(runtime_.path()));
    sway_.setProcessChannelMode(QProcess::MergedChannels);
    sway_.setStandardOutputFile(log_path());
    // -V logs the line that names the socket once the compositor runs its event loop.
    QStringList arguments{"sway", "-V", "-c", config};
    if (geteuid() == 0) {
        // sway refuses to start while it could take root back. In a user namespace without a mapping it
        // runs as the overflow user, and what it creates still belongs to us.
        arguments.prepend("--user");
        arguments.prepend("unshare");
    }
    sway_.start(arguments.takeFirst(), arguments);
    if (!sway_.waitForStarted(5000)) {
        return;
    }
    static const QRegularExpression running("Running compositor on wayland display '([^'/]+)'");
    for (int i = 0; i < 500 && sway_.state() == QProcess::Running && socket_.isEmpty(); ++i) {
        QTest::qWait(20);
        const QRegularExpressionMatch match = running.match(log());
        if (match.hasMatch() && QFileInfo::exists(runtime_.path() + "/" + match.captured(1))) {
            socket_ = match.captured(1);
        }
    }
}

Sway::~Sway() {
    sway_.terminate();
    if (!sway_.waitForFinished(5000)) {
        sway_.kill();
        sway_.waitForFinished(5000);
    }
}

QString Sway::log() const {
    QFile file(log_path());
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}
