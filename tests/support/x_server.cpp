#include "support/x_server.h"

// Xvfb picks a free display itself (its lock file is taken atomically) and writes the number to its
// standard output once it accepts clients. Picking the number here and probing for a server raced with
// the other tests of a parallel run: two could choose one display, and one of them then took the
// other's server, gone when that test ended.
XServer::XServer(const QString& screen) {
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
    if (!server_.waitForStarted(5000))
        return;
    QByteArray number;
    for (int i = 0; i < 300 && !number.endsWith('\n') && server_.state() == QProcess::Running; ++i) {
        server_.waitForReadyRead(50);
        number += server_.readAllStandardOutput();
    }
    bool ok = false;
    const int n = number.trimmed().toInt(&ok);
    if (ok && number.endsWith('\n')) {
        display_ = QString(":%1").arg(n);
        return;
    }
    server_.kill();  // never ready
    server_.waitForFinished(5000);
}

XServer::~XServer() {
    server_.terminate();
    server_.waitForFinished(5000);
}
