#include "FileSystemTraces.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QtEndian>
#include <optional>

namespace FileSystemTraces {

QList<Trace> alive(const QStringList& blockNames, const QString& sysRoot, const QString& procRoot) {
    // Drivers that name a folder after the device each live file system is on.
    static const std::pair<const char*, const char*> byDevice[] = {
        {"ext4", "/fs/ext4/"}, {"xfs", "/fs/xfs/"}, {"f2fs", "/fs/f2fs/"}};
    QList<Trace> found;
    for (const QString& name : blockNames) {
        for (const auto& [type, folder] : byDevice)
            if (QFileInfo::exists(sysRoot + QLatin1String(folder) + name))
                found << Trace{QLatin1String(type), name, {}};
        if (QFileInfo::exists(procRoot + QLatin1String("/fs/ntfs3/") + name))
            found << Trace{QStringLiteral("ntfs3"), name, {}};
    }
    // btrfs names the folder after the file system and lists its devices inside, as links.
    const QString btrfs = sysRoot + QLatin1String("/fs/btrfs");
    const QStringList filesystems =
        QDir(btrfs).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& fsid : filesystems) {
        if (QUuid::fromString(fsid).isNull()) continue; // "features" and the like
        for (const QString& name : blockNames)
            if (QFileInfo(btrfs + u'/' + fsid + QLatin1String("/devices/") + name).isSymLink())
                found << Trace{QStringLiteral("btrfs"), name, fsid};
    }
    return found;
}

bool traceable(const QString& type) {
    // ext2 and ext3 are served by the ext4 driver; NTFS and exFAT through FUSE show their program.
    static const QStringList types{"ext2", "ext3", "ext4", "xfs", "f2fs", "btrfs", "ntfs", "ntfs3"};
    return types.contains(type);
}

std::optional<quint32> btrfsFsidWord(const QString& uuid) {
    const QUuid id = QUuid::fromString(uuid);
    if (id.isNull()) return std::nullopt;
    const QByteArray bytes = id.toRfc4122();
    // The kernel reads the UUID as big-endian words and folds the first into the third.
    const auto word = [&bytes](int at) { return qFromBigEndian<quint32>(bytes.constData() + at); };
    return word(0) ^ word(8);
}

} // namespace FileSystemTraces
