#include "support/exfat_mount.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

bool is_mount_point(const QString& path) {
    QFile mounts("/proc/self/mounts");
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    const QByteArray needle = " " + QFile::encodeName(path) + " ";
    return mounts.readAll().contains(needle);
}

}  // namespace

ExfatMount::ExfatMount() {
    if (::geteuid() != 0) {
        why_not_ = "mounting a loop device needs root";
        return;
    }
    for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup"}) {
        if (QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}).isEmpty()) {
            why_not_ = QString("%1 is not installed (exfatprogs, exfat-fuse, util-linux)").arg(tool);
            return;
        }
    }
    const QString image = base_.path() + "/exfat.img";
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(32 << 20)) {
        why_not_ = "cannot make the image file";
        return;
    }
    file.close();
    QDir().mkpath(mount_point());
    QString device;
    if (!step("mkfs.exfat", {image}) || !step("losetup", {"--find", "--show", image}, &device))
        return;
    loop_device_ = device.trimmed();
    if (!step("mount.exfat-fuse", {loop_device_, mount_point()}))
        return;
    mounted_ = is_mount_point(mount_point());
    if (!mounted_)
        why_not_ = "mount.exfat-fuse reported success but nothing is mounted";
}

ExfatMount::~ExfatMount() {
    if (mounted_)
        step("umount", {mount_point()});
    if (!loop_device_.isEmpty())
        step("losetup", {"--detach", loop_device_});
}

bool ExfatMount::step(const QString& program, const QStringList& args, QString* output) {
    QProcess p;
    p.start(program, args);
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput());
    if (!ok && why_not_.isEmpty()) {
        why_not_ =
            QString("%1 failed: %2").arg(program, QString::fromUtf8(p.readAllStandardError()).trimmed());
    }
    return ok;
}
