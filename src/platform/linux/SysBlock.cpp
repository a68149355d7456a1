#include "SysBlock.h"

#include "ProcHolders.h"

#include <QDir>
#include <QFile>

QString SysBlock::folder(const QString& name, const QString& sysRoot) {
    return sysRoot + QLatin1String("/class/block/") + name;
}

std::optional<quint64> SysBlock::deviceNumberIn(const QString& folder) {
    QFile f(folder + QLatin1String("/dev"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return ProcHolders::parseDeviceNumber(f.read(64).trimmed(), 10);
}

std::optional<quint64> SysBlock::deviceNumber(const QString& name, const QString& sysRoot) {
    return deviceNumberIn(folder(name, sysRoot));
}

QStringList SysBlock::holdersIn(const QString& folder) {
    return QDir(folder + QLatin1String("/holders"))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
}
