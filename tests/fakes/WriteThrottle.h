#pragma once

#include <QString>

// Slows the writes to a whole disk through the kernel's block I/O throttling, so that a flush
// takes seconds to watch; undone on destruction. The writeback of buffered writes is slowed
// too: cgroup v1 sets blkio.throttle.write_bps_device in the root cgroup, which holds the
// kernel's writeback threads; cgroup v2, which charges writeback to the cgroup that dirtied the
// data, sets io.max in a cgroup of its own and moves this process into it for the time being,
// so only what this process writes afterwards is slowed. Needs root.
class WriteThrottle {
  public:
    enum class Means { none, blkioV1, ioMaxV2 };

    // root: where the /sys and /proc looked at are, empty for the machine's own.
    WriteThrottle(const QString& disk, quint64 bytesPerSecond, const QString& root = {});
    ~WriteThrottle();
    WriteThrottle(const WriteThrottle&) = delete;
    WriteThrottle& operator=(const WriteThrottle&) = delete;

    Means means() const { return m_means; }
    // Why writes are not slowed, or empty when they are.
    QString unavailableReason() const { return m_reason; }

  private:
    QString limitV1(const QString& hierarchy, quint64 bytesPerSecond);
    QString limitV2(const QString& root, const QString& hierarchy, quint64 bytesPerSecond);
    void undo();

    QString m_device;    // "7:3"
    QString m_hierarchy; // where the cgroup hierarchy used is mounted
    Means m_means = Means::none;
    QString m_reason;
    bool m_limited = false; // v1: the limit is written in the root cgroup
    QString m_ownCgroup;    // v2: the cgroup made for this process, and the one it came from
    QString m_originalCgroup;
    bool m_enabledIo = false; // v2: the io controller was enabled for the root's children here
};

// Skips the test when writes cannot be slowed, except under CI where they must be.
#define REQUIRE_WRITE_THROTTLE(throttle)                                                           \
    do {                                                                                           \
        const QString reason = (throttle).unavailableReason();                                     \
        if (!reason.isEmpty()) {                                                                   \
            if (qEnvironmentVariableIsSet("CI")) QFAIL(qPrintable(reason));                        \
            QSKIP(qPrintable(reason));                                                             \
        }                                                                                          \
    } while (false)
