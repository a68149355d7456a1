#include "DiskutilHolders.h"

#include "Diskutil.h"

#include <algorithm>

namespace {

DiskHolding failed(const QString& why) {
    return {{}, {}, 0, why};
}

// One entry per process, its files from every volume in scan order; processes by pid, as lsof
// lists them.
void addHolders(QList<Holder>& into, const QList<Holder>& found) {
    for (const Holder& holder : found) {
        const auto same = std::find_if(into.begin(), into.end(),
                                       [&](const Holder& h) { return h.pid == holder.pid; });
        if (same == into.end())
            into << holder;
        else
            same->files << holder.files;
    }
    std::sort(into.begin(), into.end(),
              [](const Holder& a, const Holder& b) { return a.pid < b.pid; });
}

} // namespace

DiskutilHolders::DiskutilHolders(OpenFileScan scan, QString program)
    : m_scan(std::move(scan)), m_program(std::move(program)) {}

DiskHolding DiskutilHolders::find(const QString& disk) const {
    const Diskutil::Answer answer = Diskutil::query(m_program, {"list", "-plist"});
    if (!answer.dictionary)
        return failed(!answer.problem.isEmpty()
                          ? answer.problem
                          : QStringLiteral("“%1 list -plist” failed; what holds %2 cannot be "
                                           "found until the disk utility lists the disks.")
                                .arg(m_program, disk));
    const auto volumes = Diskutil::mountedVolumesOf(*answer.dictionary, disk);
    if (!volumes)
        return failed(
            QStringLiteral("The disk utility lists no disk “%1”; is it still attached?").arg(disk));
    DiskHolding holding;
    // Processes of other users are left out silently: lsof cannot count what it may not see.
    for (const ListedVolume& volume : *volumes) {
        VolumeHolding found = m_scan(volume.mountPoint);
        if (found.error)
            return failed(QStringLiteral("The open files on %1 could not be listed: %2")
                              .arg(volume.mountPoint, *found.error));
        addHolders(holding.processes, found.holders);
    }
    return holding;
}
