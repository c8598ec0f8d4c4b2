#include "support/sway.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRect>
#include <QRegularExpression>
#include <QTest>

namespace {

// No X server, no wayland compositor to nest in, no GPU: the headless backend with the software renderer.
// The bar would be an extra process the tests never need.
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

// Xwayland starts on the first free display number, which sway gives only to the programs it starts:
// one of them writes it down (whole, by a rename) for the test.
QByteArray sway_config(const Sway::Options& options, const QString& display_file) {
    QByteArray config = QString("output HEADLESS-1 mode %1x%2\n")
                            .arg(options.output.width())
                            .arg(options.output.height())
                            .toUtf8();
    if (!options.xwayland) {
        return config + "xwayland disable\n";
    }
    return config + "xwayland enable\n" +
           QString("exec sh -c 'echo \"$DISPLAY\" > \"$0.new\" && mv \"$0.new\" \"$0\"' '%1'\n")
               .arg(display_file)
               .toUtf8();
}

}  // namespace

Sway::Sway(const Options& options) : xwayland_(options.xwayland) {
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString config = runtime_.path() + "/sway.conf";
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(sway_config(options, display_path())) < 0) {
        return;
    }
    file.close();
    sway_.setProcessEnvironment(sway_environment(runtime_.path()));
    sway_.setProcessChannelMode(QProcess::MergedChannels);
    sway_.setStandardOutputFile(log_path());
    // -V logs the line that names the socket once the compositor runs its event loop.
    QStringList arguments{"sway", "-V", "-c", config};
    if (geteuid() == 0) {
        // sway refuses to start while it could take root back: in a user namespace it runs as an
        // ordinary user, and what it creates still belongs to us.
        arguments = QStringList{"unshare", "--user", "--map-user=1000", "--map-group=1000"} + arguments;
    }
    sway_.start(arguments.takeFirst(), arguments);
    if (!sway_.waitForStarted(5000)) {
        return;
    }
    static const QRegularExpression started("Running compositor on wayland display '([^'/]+)'");
    for (int i = 0; i < 500 && sway_.state() == QProcess::Running && !running(); ++i) {
        QTest::qWait(20);
        const QRegularExpressionMatch match = started.match(log());
        if (match.hasMatch() && QFileInfo::exists(runtime_.path() + "/" + match.captured(1))) {
            socket_ = match.captured(1);
        }
        QFile display(display_path());
        if (xwayland_ && display.open(QIODevice::ReadOnly)) {
            x_display_ = QString::fromLocal8Bit(display.readAll()).trimmed();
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

QJsonObject Sway::tree() const {
    const QStringList sockets = QDir(runtime_.path()).entryList({"sway-ipc.*.sock"}, QDir::System);
    if (sockets.isEmpty()) {
        return {};
    }
    QProcess swaymsg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SWAYSOCK", runtime_.path() + "/" + sockets.first());
    swaymsg.setProcessEnvironment(env);
    swaymsg.start("swaymsg", {"-r", "-t", "get_tree"});
    if (!swaymsg.waitForFinished(10000)) {
        swaymsg.kill();
        swaymsg.waitForFinished();
        return {};
    }
    return QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object();
}

QJsonObject sway_window(const QJsonObject& tree, const QString& title) {
    const bool window = tree.contains("app_id") && !tree.value("app_id").isNull();
    if ((window || tree.value("window").toInt() != 0) && tree.value("name").toString() == title) {
        return tree;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : tree.value(children).toArray()) {
            const QJsonObject found = sway_window(child.toObject(), title);
            if (!found.isEmpty()) {
                return found;
            }
        }
    }
    return {};
}

QRect sway_rect(const QJsonObject& node, const char* key) {
    const QJsonObject r = node.value(key).toObject();
    return QRect(r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(),
                 r.value("height").toInt());
}
