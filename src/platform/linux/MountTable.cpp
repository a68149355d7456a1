#include "MountTable.h"

#include "ProcHolders.h"

#include <QFile>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

bool MountTable::Mount::anonymousDevice() const {
    return major(device) == 0;
}

std::optional<MountTable::Mount> MountTable::parseLine(QByteArrayView line) {
    // The scan's parser, which reads without copying; a table line names its type and source.
    const auto m = ProcHolders::parseMountinfoLine(line);
    if (!m || m->type.isEmpty() || m->source.isEmpty()) return std::nullopt;
    return Mount{m->device,
                 ProcHolders::decodePath(m->root),
                 ProcHolders::decodePath(m->mountPoint),
                 ProcHolders::decodePath(m->type),
                 ProcHolders::decodePath(m->source),
                 m->id};
}

QList<MountTable::Mount> MountTable::parse(QByteArrayView table) {
    QList<Mount> mounts;
    const QList<QByteArray> lines = table.toByteArray().split('\n');
    for (const QByteArray& line : lines)
        if (const auto mount = parseLine(line)) mounts << *mount;
    return mounts;
}

namespace {

const QString ownTable = QStringLiteral("/proc/self/mountinfo");

// Our own table, kept with the file it was read from open: the kernel marks that file with a
// priority event at every mount, unmount or change of a mount in our namespace.
class OwnTable {
  public:
    std::optional<QList<MountTable::Mount>> read() {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (m_fd < 0) m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) return std::nullopt;
        pollfd changed{m_fd, POLLPRI, 0};
        // The poll takes the event: a change after it shows at the next one.
        if (::poll(&changed, 1, 0) == 0 && m_known) return m_mounts;
        QByteArray text;
        char chunk[16384];
        ::lseek(m_fd, 0, SEEK_SET);
        for (ssize_t n; (n = ::read(m_fd, chunk, sizeof chunk)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                m_known = false;
                return std::nullopt;
            }
            text.append(chunk, n);
        }
        m_mounts = MountTable::parse(text);
        m_known = true;
        return m_mounts;
    }

  private:
    std::mutex m_lock;
    int m_fd = -1;
    bool m_known = false;
    QList<MountTable::Mount> m_mounts;
};

} // namespace

QList<MountTable::Mount> MountTable::read(const QString& path) {
    if (path == ownTable) {
        static OwnTable own;
        if (auto mounts = own.read()) return *mounts;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return parse(file.readAll());
}
