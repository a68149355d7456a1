#include "WriteCounters.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

// Larger than any of the three files; sysfs and procfs report no size, so read until the end.
constexpr qsizetype bufferBytes = 16384;

// The whole file into buffer; nothing when it cannot be read or does not fit.
std::optional<QByteArrayView> readInto(const QString& path, char (&buffer)[bufferBytes]) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    qsizetype used = 0;
    ssize_t n = 0;
    do {
        n = ::read(fd, buffer + used, size_t(bufferBytes - used));
        if (n > 0) used += n;
    } while ((n > 0 && used < bufferBytes) || (n < 0 && errno == EINTR));
    ::close(fd);
    if (n != 0) return std::nullopt; // an error, or a file too big to be the one meant
    return QByteArrayView(buffer, used);
}

// One or more ASCII digits within 64 bits, nothing else.
std::optional<quint64> decimal(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 20) return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const quint64 digit = quint64(c - '0');
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The fields of a one-line file, each a decimal number, separated by runs of blanks; the kernel
// pads them to a width and ends the line with a newline. Nothing for anything else.
std::optional<QList<quint64>> numbersOfLine(QByteArrayView text) {
    if (text.endsWith('\n')) text.chop(1);
    QList<quint64> numbers;
    while (!text.isEmpty()) {
        if (text.front() == ' ') {
            text = text.sliced(1);
            continue;
        }
        const qsizetype end = text.indexOf(' ');
        const auto number = decimal(end < 0 ? text : text.first(end));
        if (!number) return std::nullopt;
        numbers << *number;
        text = end < 0 ? QByteArrayView() : text.sliced(end);
    }
    return numbers;
}

// The value of a "Name:   N kB" line in bytes, or nothing when the line is not that.
std::optional<quint64> kilobytesLine(QByteArrayView rest) {
    while (rest.startsWith(' '))
        rest = rest.sliced(1);
    if (!rest.endsWith(QByteArrayView(" kB"))) return std::nullopt;
    const auto kilobytes = decimal(rest.chopped(3));
    if (!kilobytes || *kilobytes > std::numeric_limits<quint64>::max() / 1024) return std::nullopt;
    return *kilobytes * 1024;
}

} // namespace

std::optional<quint64> WriteCounters::sectorsWrittenOfStat(QByteArrayView stat) {
    const auto fields = numbersOfLine(stat);
    if (!fields || (fields->size() != 11 && fields->size() != 15 && fields->size() != 17))
        return std::nullopt;
    return fields->at(6);
}

std::optional<quint64> WriteCounters::writesOfInflight(QByteArrayView inflight) {
    const auto fields = numbersOfLine(inflight);
    if (!fields || fields->size() != 2) return std::nullopt;
    return fields->at(1);
}

std::optional<WriteCounters::Unwritten> WriteCounters::unwrittenOfMeminfo(QByteArrayView meminfo) {
    std::optional<quint64> dirty;
    std::optional<quint64> writeback;
    while (!meminfo.isEmpty()) {
        const qsizetype end = meminfo.indexOf('\n');
        const QByteArrayView line = end < 0 ? meminfo : meminfo.first(end);
        meminfo = end < 0 ? QByteArrayView() : meminfo.sliced(end + 1);
        std::optional<quint64>* wanted = line.startsWith("Dirty:")       ? &dirty
                                         : line.startsWith("Writeback:") ? &writeback
                                                                         : nullptr;
        if (!wanted) continue;
        const auto value = kilobytesLine(line.sliced(line.indexOf(':') + 1));
        if (!value || wanted->has_value()) return std::nullopt; // malformed or said twice
        *wanted = value;
    }
    if (!dirty || !writeback) return std::nullopt;
    return Unwritten{*dirty, *writeback};
}

std::optional<WriteProgress::Sample> WriteCounters::sample(const QString& disk, const Clock& clock,
                                                           const QString& sysRoot,
                                                           const QString& procRoot) {
    if (disk.isEmpty() || disk.contains(u'/') || disk.startsWith(u'.')) return std::nullopt;
    // /sys/block holds whole disks only; a partition's counters live inside its disk's folder.
    const QString base = sysRoot + QLatin1String("/block/") + disk;
    char buffer[bufferBytes];
    const auto stat = readInto(base + QLatin1String("/stat"), buffer);
    const auto sectors = stat ? sectorsWrittenOfStat(*stat) : std::nullopt;
    if (!sectors) return std::nullopt;
    const Clock::TimePoint at = clock.now();
    const auto inflight = readInto(base + QLatin1String("/inflight"), buffer);
    const auto writes = inflight ? writesOfInflight(*inflight) : std::nullopt;
    if (!writes) return std::nullopt;
    const auto meminfo = readInto(procRoot + QLatin1String("/meminfo"), buffer);
    const auto unwritten = meminfo ? unwrittenOfMeminfo(*meminfo) : std::nullopt;
    if (!unwritten) return std::nullopt;
    return WriteProgress::Sample{at, *sectors, *writes, unwritten->dirtyBytes,
                                 unwritten->writebackBytes};
}
