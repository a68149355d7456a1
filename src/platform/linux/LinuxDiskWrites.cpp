#include "LinuxDiskWrites.h"

#include "Flush.h"
#include "WriteCounters.h"

std::optional<WriteProgress::Sample> LinuxDiskWrites::sample(const QString& disk) const {
    return WriteCounters::sample(disk, m_clock);
}

QFuture<QStringList> LinuxDiskWrites::flush(const QString& disk) const {
    return Flush::start(disk).then([](const QList<Flush::Failure>& failures) {
        QStringList reasons;
        for (const Flush::Failure& f : failures)
            reasons << (f.mountPoint.isEmpty() ? f.reason
                                               : f.mountPoint + QLatin1String(": ") + f.reason);
        return reasons;
    });
}
