#include "support/x_server.h"

#include <QFileInfo>
#include <QTest>

XServer::XServer() {
    for (int n = 140; n < 240 && display_.isEmpty(); ++n) {
        if (QFileInfo::exists(QString("/tmp/.X%1-lock").arg(n)))
            continue;
        server_.start("Xvfb", {QString(":%1").arg(n), "-screen", "0", "1280x1100x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted(5000))
            return;
        for (int i = 0; i < 100 && server_.state() == QProcess::Running; ++i) {
            if (QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(n))) {
                display_ = QString(":%1").arg(n);
                break;
            }
            QTest::qWait(50);
        }
    }
}

XServer::~XServer() {
    server_.terminate();
    server_.waitForFinished(5000);
}
