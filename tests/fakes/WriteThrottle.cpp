#include "WriteThrottle.h"

#include "platform/linux/MountTable.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <unistd.h>

namespace {

const QString v1Limits = QStringLiteral("/blkio.throttle.write_bps_device");

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The kernel takes a control file's setting in one write; empty, or why it refused.
QString writeControl(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(text) != text.size())
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    return {};
}

QByteArray ownPid() {
    return QByteArray::number(::getpid());
}

// "MAJOR:MINOR" of a whole disk, or empty.
QString deviceOf(const QString& root, const QString& disk) {
    if (disk.isEmpty() || disk.contains(u'/')) return {};
    const QString number =
        QString::fromLatin1(contentOf(root + "/sys/block/" + disk + "/dev")).trimmed();
    const QStringList parts = number.split(u':');
    bool majorOk = false;
    bool minorOk = false;
    if (parts.size() == 2) {
        parts[0].toUInt(&majorOk);
        parts[1].toUInt(&minorOk);
    }
    return majorOk && minorOk ? number : QString();
}

const MountTable::Mount* find(const QList<MountTable::Mount>& mounts, auto&& wanted) {
    const auto it = std::find_if(mounts.begin(), mounts.end(), wanted);
    return it == mounts.end() ? nullptr : &*it;
}

} // namespace

WriteThrottle::WriteThrottle(const QString& disk, quint64 bytesPerSecond, const QString& root) {
    if (root.isEmpty() && ::geteuid() != 0) {
        m_reason = QStringLiteral("slowing a disk's writes needs root; run ./test as root");
        return;
    }
    m_device = deviceOf(root, disk);
    if (m_device.isEmpty()) {
        m_reason = QStringLiteral("there is no disk named %1").arg(disk);
        return;
    }
    const QList<MountTable::Mount> mounts = MountTable::read(root + "/proc/self/mountinfo");
    const auto* v1 = find(mounts, [&root](const MountTable::Mount& m) {
        return m.type == QLatin1String("cgroup") && QFile::exists(root + m.mountPoint + v1Limits);
    });
    const auto* v2 = find(mounts, [&root](const MountTable::Mount& m) {
        return m.type == QLatin1String("cgroup2") &&
               contentOf(root + m.mountPoint + "/cgroup.controllers").split(' ').contains("io");
    });
    // A hierarchy mounted from below its root (in a container) leaves the writeback threads out.
    if (v1 && v1->root != QLatin1String("/")) {
        m_reason = QStringLiteral("the blkio hierarchy at %1 is mounted from %2, not its root")
                       .arg(v1->mountPoint, v1->root);
    } else if (v1) {
        m_reason = limitV1(root + v1->mountPoint, bytesPerSecond);
        m_means = m_reason.isEmpty() ? Means::blkioV1 : Means::none;
    } else if (v2 && v2->root != QLatin1String("/")) {
        m_reason = QStringLiteral("the cgroup2 hierarchy at %1 is mounted from %2, not its root")
                       .arg(v2->mountPoint, v2->root);
    } else if (v2) {
        m_reason = limitV2(root, root + v2->mountPoint, bytesPerSecond);
        m_means = m_reason.isEmpty() ? Means::ioMaxV2 : Means::none;
    } else {
        m_reason = QStringLiteral("neither a cgroup v1 blkio hierarchy nor cgroup v2's io "
                                  "controller is mounted");
    }
    if (m_means == Means::none) undo();
}

WriteThrottle::~WriteThrottle() {
    undo();
}

QString WriteThrottle::limitV1(const QString& hierarchy, quint64 bytesPerSecond) {
    m_hierarchy = hierarchy;
    const QByteArray line = m_device.toLatin1() + ' ' + QByteArray::number(bytesPerSecond);
    if (const QString error = writeControl(hierarchy + v1Limits, line + '\n'); !error.isEmpty())
        return error;
    m_limited = true;
    // The kernel lists the limits it keeps, one device a line.
    if (!contentOf(hierarchy + v1Limits).split('\n').contains(line))
        return QStringLiteral("the kernel did not keep the limit in %1").arg(hierarchy + v1Limits);
    return {};
}

QString WriteThrottle::limitV2(const QString& root, const QString& hierarchy,
                               quint64 bytesPerSecond) {
    m_hierarchy = hierarchy;
    QString from; // this process's cgroup: the line "0::/path" of /proc/self/cgroup
    for (const QByteArray& line : contentOf(root + "/proc/self/cgroup").split('\n'))
        if (line.startsWith("0::")) from = QString::fromUtf8(line.mid(3));
    if (!from.startsWith(u'/'))
        return QStringLiteral("%1/proc/self/cgroup names no cgroup v2").arg(root);
    const QString children = hierarchy + "/cgroup.subtree_control";
    if (!contentOf(children).trimmed().split(' ').contains("io")) {
        if (const QString error = writeControl(children, "+io"); !error.isEmpty()) return error;
        m_enabledIo = true;
    }
    const QString own = hierarchy + "/tw-throttle-" + ownPid();
    if (!QDir().mkdir(own)) return QStringLiteral("could not make the cgroup %1").arg(own);
    m_ownCgroup = own;
    const QByteArray limit = "wbps=" + QByteArray::number(bytesPerSecond);
    if (const QString error = writeControl(own + "/io.max", m_device.toLatin1() + ' ' + limit);
        !error.isEmpty())
        return error;
    // The kernel lists every limit of a device on its line, "7:3 rbps=max wbps=5242880 …".
    const QList<QByteArray> lines = contentOf(own + "/io.max").split('\n');
    if (std::none_of(lines.begin(), lines.end(), [&](const QByteArray& line) {
            return line.startsWith(m_device.toLatin1() + ' ') && line.split(' ').contains(limit);
        }))
        return QStringLiteral("the kernel did not keep the limit in %1/io.max").arg(own);
    if (const QString error = writeControl(own + "/cgroup.procs", ownPid()); !error.isEmpty())
        return error;
    m_originalCgroup = hierarchy + from;
    return {};
}

void WriteThrottle::undo() {
    if (m_limited) writeControl(m_hierarchy + v1Limits, m_device.toLatin1() + " 0\n");
    m_limited = false;
    if (!m_originalCgroup.isEmpty()) writeControl(m_originalCgroup + "/cgroup.procs", ownPid());
    m_originalCgroup.clear();
    if (!m_ownCgroup.isEmpty()) QDir().rmdir(m_ownCgroup);
    m_ownCgroup.clear();
    if (m_enabledIo) writeControl(m_hierarchy + "/cgroup.subtree_control", "-io");
    m_enabledIo = false;
}
