#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh exFAT filesystem, which has no hard links, on a loop device mounted through FUSE, gone
// with the object. Mounting needs root, exfatprogs and exfat-fuse; where it is impossible,
// path() is empty and why_not() says what was missing.
class ExfatMount {
public:
    ExfatMount();
    ~ExfatMount();
    ExfatMount(const ExfatMount&) = delete;
    ExfatMount& operator=(const ExfatMount&) = delete;

    QString path() const { return mounted_ ? mount_point() : QString(); }
    QString why_not() const { return why_not_; }

private:
    QString mount_point() const { return base_.path() + "/mnt"; }
    bool step(const QString& program, const QStringList& args, QString* output = nullptr);

    QTemporaryDir base_;
    QString loop_device_;
    bool mounted_ = false;
    QString why_not_;
};
