#include "support/x_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFileInfo>
#include <QTest>
#include <cstring>

namespace {

// Whether an X server listens on the socket of display `n`. The socket file alone is not enough: it
// may be left from a server that has just ended, or bound by ours a moment before it listens.
bool accepts_clients(int n) {
    const QByteArray path = QString("/tmp/.X11-unix/X%1").arg(n).toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

XServer::XServer(const QString& screen) {
    for (int n = 140; n < 240 && display_.isEmpty(); ++n) {
        if (QFileInfo::exists(QString("/tmp/.X%1-lock").arg(n)))
            continue;
        server_.start("Xvfb", {QString(":%1").arg(n), "-screen", "0", screen, "-nolisten", "tcp"});
        if (!server_.waitForStarted(5000))
            return;
        for (int i = 0; i < 300 && server_.state() == QProcess::Running; ++i) {
            if (accepts_clients(n)) {
                display_ = QString(":%1").arg(n);
                break;
            }
            QTest::qWait(50);
        }
        if (display_.isEmpty() && server_.state() != QProcess::NotRunning) {
            server_.kill();  // never ready: the next display gets a server of its own
            server_.waitForFinished(5000);
        }
    }
}

XServer::~XServer() {
    server_.terminate();
    server_.waitForFinished(5000);
}
