#include "ProcTable.h"

#include "ProcFiles.h"
#include "ProcStat.h"

#include <QFile>
#include <fcntl.h>

namespace {

std::optional<double> uptimeOf(QByteArrayView text) {
    // "12345.67 23456.78": seconds up, then idle.
    const qsizetype space = text.indexOf(' ');
    bool ok = false;
    const double seconds = text.first(space < 0 ? text.size() : space).toDouble(&ok);
    return ok ? std::optional(seconds) : std::nullopt;
}

bool isTerminalJob(const ProcStat::Line& line) {
    const auto terminal = line.number(ProcStat::Field::terminal);
    if (!terminal || *terminal == 0) return false;
    const bool stopped = line.fields.value(0) == "T";
    // A group of -1 (no foreground job) reads as no number, so it never matches.
    const auto group = line.number(ProcStat::Field::group),
               foreground = line.number(ProcStat::Field::terminalGroup);
    return stopped || (group && foreground && *group == *foreground);
}

} // namespace

std::optional<ProcInfo> ProcTable::row(QByteArrayView stat, QByteArrayView cmdline,
                                       const Uptime& uptime) {
    const auto line = ProcStat::parse(stat);
    if (!line) return std::nullopt;
    const auto ppid = line->number(ProcStat::Field::ppid),
               user = line->number(ProcStat::Field::userTime),
               system = line->number(ProcStat::Field::systemTime),
               started = line->number(ProcStat::Field::startTime);
    if (!ppid || !user || !system || !started) return std::nullopt;
    ProcInfo info;
    info.ppid = int(*ppid);
    info.terminalJob = isTerminalJob(*line);
    info.terminal = line->number(ProcStat::Field::terminal).value_or(0);
    // As ps works it out: whole seconds of life, tenths of a percent rounded down.
    const long hz = uptime.ticksPerSecond > 0 ? uptime.ticksPerSecond : 100;
    const double lived = uptime.seconds - double(*started) / double(hz);
    const auto seconds = lived > 0 ? quint64(lived) : 0;
    const quint64 used = *user + *system;
    if (seconds > 0) info.cpu = double(used * 1000 / quint64(hz) / seconds) / 10.0;
    while (cmdline.endsWith('\0'))
        cmdline.chop(1);
    if (cmdline.isEmpty()) {
        info.command = u'[' + QString::fromUtf8(line->name) + u']';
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
