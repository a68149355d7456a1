#include "ProcTable.h"

#include "ProcFiles.h"

#include <QFile>
#include <fcntl.h>

namespace {

// Fields of a stat line as proc(5) numbers them, counted from the state (field 3) on.
constexpr int ppidAt = 4 - 3;
constexpr int utimeAt = 14 - 3;
constexpr int stimeAt = 15 - 3;
constexpr int startTimeAt = 22 - 3;

std::optional<double> uptimeOf(QByteArrayView text) {
    // "12345.67 23456.78": seconds up, then idle.
    const qsizetype space = text.indexOf(' ');
    bool ok = false;
    const double seconds = text.first(space < 0 ? text.size() : space).toDouble(&ok);
    return ok ? std::optional(seconds) : std::nullopt;
}

} // namespace

std::optional<ProcInfo> ProcTable::row(QByteArrayView stat, QByteArrayView cmdline,
                                       const Uptime& uptime) {
    // "pid (comm) state ppid …": whatever comm holds, it ends at the last ")".
    const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
    if (open < 0 || close < open) return std::nullopt;
    quint64 fields[startTimeAt + 1] = {};
    QByteArrayView rest = stat.sliced(close + 1).trimmed();
    for (int i = 0; i <= startTimeAt; ++i) {
        const qsizetype space = rest.indexOf(' ');
        const QByteArrayView field = space < 0 ? rest : rest.first(space);
        rest = space < 0 ? QByteArrayView() : rest.sliced(space + 1);
        // Only the numbers wanted are read: others may be negative (tpgid, nice).
        if (i != ppidAt && i != utimeAt && i != stimeAt && i != startTimeAt) continue;
        const auto value = ProcFiles::readUnsigned(field, 10);
        if (!value) return std::nullopt;
        fields[i] = *value;
    }
    ProcInfo info;
    info.ppid = int(fields[ppidAt]);
    // As ps works it out: whole seconds of life, tenths of a percent rounded down.
    const long hz = uptime.ticksPerSecond > 0 ? uptime.ticksPerSecond : 100;
    const double lived = uptime.seconds - double(fields[startTimeAt]) / double(hz);
    const auto seconds = lived > 0 ? quint64(lived) : 0;
    const quint64 used = fields[utimeAt] + fields[stimeAt];
    if (seconds > 0) info.cpu = double(used * 1000 / quint64(hz) / seconds) / 10.0;
    while (cmdline.endsWith('\0'))
        cmdline.chop(1);
    if (cmdline.isEmpty()) {
        info.command = u'[' + QString::fromUtf8(stat.sliced(open + 1, close - open - 1)) + u']';
    } else {
        QByteArray joined = cmdline.toByteArray();
        joined.replace('\0', ' ');
        info.command = QString::fromUtf8(joined);
    }
    return info;
}

std::optional<ProcessTable> ProcTable::read(const QString& procRoot) {
    const QByteArray root = QFile::encodeName(procRoot);
    const int rootFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return std::nullopt;
    std::vector<char> buffer, arguments;
    const auto up = ProcFiles::readAt(rootFd, "uptime", buffer);
    const auto seconds = up ? uptimeOf(*up) : std::nullopt;
    if (!seconds) {
        ::close(rootFd);
        return std::nullopt;
    }
    const Uptime uptime{*seconds, ::sysconf(_SC_CLK_TCK)};
    ProcessTable table;
    ProcFiles::forEachEntry(rootFd, [&](const char* name) {
        const auto pid = ProcFiles::numberName(name);
        if (!pid) return true;
        const int pidFd = ::openat(rootFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pidFd < 0) return true; // gone
        const auto stat = ProcFiles::readAt(pidFd, "stat", buffer);
        const auto cmdline = ProcFiles::readAt(pidFd, "cmdline", arguments);
        ::close(pidFd);
        if (stat && cmdline)
            if (auto info = row(*stat, *cmdline, uptime)) table.insert(*pid, std::move(*info));
        return true;
    });
    ::close(rootFd);
    return table;
}
