#include "DiskutilTool.h"

#include "Diskutil.h"
#include "platform/Shell.h"

DiskutilTool::DiskutilTool(QString program) : m_program(std::move(program)) {}

std::optional<VolumeInfo> DiskutilTool::volumeInfo(const QString& uuid) const {
    const auto answer = Diskutil::query(m_program, {"info", "-plist", uuid});
    {
        QMutexLocker lock(&m_mutex);
        m_lookedUp = uuid;
        m_problem = answer.problem;
    }
    if (!answer.dictionary) return std::nullopt;
    return Diskutil::volumeInfo(*answer.dictionary, uuid);
}

QString DiskutilTool::lookupProblem(const QString& uuid) const {
    if (uuid.isEmpty()) return Diskutil::query(m_program, {"list", "-plist"}).problem;
    QMutexLocker lock(&m_mutex);
    return uuid == m_lookedUp ? m_problem : QString();
}

DiskOutcome DiskutilTool::unmountDisk(const QString& disk) const {
    return Diskutil::outcome(Shell::run(m_program, {"unmountDisk", disk}));
}

DiskOutcome DiskutilTool::forceUnmountDisk(const QString& disk) const {
    return Diskutil::outcome(Shell::run(m_program, {"unmountDisk", "force", disk}));
}

DiskOutcome DiskutilTool::mountDisk(const QString& disk) const {
    return Diskutil::outcome(Shell::run(m_program, {"mountDisk", disk}));
}
