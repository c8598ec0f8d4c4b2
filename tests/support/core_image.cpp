#include "support/core_image.h"

#include <unistd.h>

#include <QFile>
#include <QList>
#include <QProcess>
#include <QTest>

namespace {

// CPU ticks the process has used so far (user and system), or -1 once it is gone.
qint64 cpu_ticks(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// The size of the process's address space (VmSize), or -1 when it is not known.
qint64 mapped_kib(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

QByteArray utf16_bytes(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

}  // namespace

bool may_trace_undumpable() {
    if (::geteuid() == 0)
        return true;
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("CapEff:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> 19) & 1;  // CAP_SYS_PTRACE
    }
    return false;
}

void wait_until_idle(qint64 pid) {
    qint64 ticks = cpu_ticks(pid);
    for (int quiet = 0, waited = 0; quiet < 4 && waited < 200 && ticks >= 0; ++waited) {
        QTest::qWait(100);
        const qint64 now = cpu_ticks(pid);
        quiet = now == ticks ? quiet + 1 : 0;
        ticks = now;
    }
}

bool CoreImage::take(qint64 pid, const QString& folder) {
    // A sanitizer's shadow memory maps terabytes, which gcore would write out in full and fill the disk.
    constexpr qint64 kLargestImageKiB = qint64(64) << 20;
    const qint64 mapped = mapped_kib(pid);
    if (mapped < 0 || mapped > kLargestImageKiB) {
        qWarning("no image taken: the process maps %lld KiB", mapped);
        return false;
    }
    const QString prefix = folder + "/core";
    QProcess gcore;
    gcore.start("gcore", {"-o", prefix, QString::number(pid)});
    if (!gcore.waitForFinished(180000) || gcore.exitCode() != 0) {
        qWarning("gcore failed: %s", gcore.readAllStandardError().constData());
        return false;
    }
    QFile core(QString("%1.%2").arg(prefix).arg(pid));
    if (!core.open(QIODevice::ReadOnly))
        return false;
    image_ = core.readAll();
    core.remove();
    return !image_.isEmpty();
}

qsizetype CoreImage::occurrences(const QByteArray& bytes) const {
    qsizetype n = 0;
    for (qsizetype at = image_.indexOf(bytes); at >= 0; at = image_.indexOf(bytes, at + 1))
        ++n;
    return n;
}

Found CoreImage::find(const QString& secret) const {
    return {occurrences(secret.toUtf8()), occurrences(utf16_bytes(secret))};
}
