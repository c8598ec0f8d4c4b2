#pragma once

#include <QProcess>
#include <QString>

// An X server of our own (Xvfb) on a free display, gone with the object.
class XServer {
public:
    // `screen` as Xvfb takes it: width x height x depth.
    explicit XServer(const QString& screen = "1280x1100x24");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    QString display() const { return display_; }  // empty when it did not start

private:
    QProcess server_;
    QString display_;
};
