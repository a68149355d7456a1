/*
 * Words the holders that are not processes, as a name and a detail, and picks the disk signs worth
 * showing. The describe overloads choose their texts by the holder's kind; for loop devices and
 * swap the detail also depends on whether the program runs as root. listed() in Classification.cpp
 * puts the results after the processes.
 */
#include "HolderTexts.h"

#include "platform/Strings.h"

#include <unistd.h>

namespace {

// Only root may end what other users set up; anyone else is told an administrator must.
bool administrator() {
    return ::geteuid() == 0;
}

} // namespace

HolderText describe(const KernelHolder& h) {
    switch (h.kind) {
    case KernelHolder::Kind::loopDevice:
        return {Strings::format("row.loopDevice", h.device),
                Strings::format(administrator() ? "detail.loopDevice" : "detail.loopDeviceAdmin",
                                h.device, h.path)};
    case KernelHolder::Kind::swapFile:
        return {Strings::format("row.swapFile", h.path),
                Strings::format(administrator() ? "detail.swap" : "detail.swapAdmin", h.path)};
    case KernelHolder::Kind::swapPartition:
        return {Strings::format("row.swapPartition", h.path),
                Strings::format(administrator() ? "detail.swap" : "detail.swapAdmin", h.path)};
    case KernelHolder::Kind::stackedDevice:
        // Stacked devices are worded after the switch, where an empty path tells the two sorts
        // apart.
        break;
    }
    // A device-mapper device has a name to close it by; a RAID array is stopped by its device.
    if (!h.path.isEmpty())
        return {Strings::format("row.mappedDevice", h.device, h.path),
                Strings::format("detail.mappedDevice", h.path)};
    return {Strings::format("row.stackedDevice", h.device),
            Strings::format("detail.stackedDevice", h.device)};
}

HolderText describe(const DiskSign& s, int unreadable) {
    const QString pid = QString::number(s.pid);
    switch (s.kind) {
    case DiskSign::Kind::mountedElsewhere:
        return {Strings::format("row.mountedElsewhere", s.what),
                Strings::format("detail.mountedElsewhere", s.command, pid)};
    case DiskSign::Kind::deviceNamed:
        return {Strings::format("row.deviceNamed", s.command, pid),
                Strings::format("detail.deviceNamed", s.what)};
    case DiskSign::Kind::fileSystemOpen:
        break;
    }
    // These are the details unseenHolder uses too. Any sign in the report makes holdsUnseen false,
    // so this row has to say it instead.
    return {Strings::format("row.fileSystemOpen", s.what),
            Strings::text(unreadable > 0 ? "detail.unseen" : "detail.unseenKernel")};
}

QList<DiskSign> shownSigns(const BlockerReport& report) {
    // A lone open file system is shown, but a loop device or a deviceNamed sign beside it explains
    // the use and hides it. Two open file systems do not hide each other.
    const bool othersListed =
        !report.blockers.isEmpty() || !report.kernel.isEmpty() ||
        std::any_of(report.signs.begin(), report.signs.end(),
                    [](const DiskSign& s) { return s.kind != DiskSign::Kind::fileSystemOpen; });
    QList<DiskSign> shown;
    for (const DiskSign& s : report.signs)
        if (s.kind != DiskSign::Kind::fileSystemOpen || !othersListed) shown << s;
    return shown;
}

HolderText unseenHolder(const BlockerReport& report) {
    // When no process was unreadable, listed() gets here only because diskHeld is set, hence the
    // kernel wording.
    return {Strings::text("row.unseen"),
            Strings::text(report.unreadable > 0 ? "detail.unseen" : "detail.unseenKernel")};
}

HolderText failedScan(const QString& error) {
    return {Strings::text("row.scanFailed"), Strings::format("detail.scanFailed", error)};
}
