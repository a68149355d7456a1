#include "ProcessFacts.h"

#include "ProcFiles.h"
#include "ProcStat.h"

#include <QFile>
#include <fcntl.h>

namespace {

// The process's folder, open, so each file in it is one lookup away rather than a whole path's;
// a classification reads these for every holder and its parents.
class ProcessDir {
  public:
    ProcessDir(int pid, const QString& procRoot)
        : m_fd(pid > 0
                   ? ::open(QFile::encodeName(procRoot + u'/' + QString::number(pid)).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                   : -1) {}
    ~ProcessDir() {
        if (m_fd >= 0) ::close(m_fd);
    }
    ProcessDir(const ProcessDir&) = delete;
    ProcessDir& operator=(const ProcessDir&) = delete;

    // The file's whole text, valid until the next read of this thread; empty when unreadable.
    QByteArrayView read(const char* name) const {
        thread_local std::vector<char> buffer;
        if (m_fd < 0) return {};
        return ProcFiles::readAt(m_fd, name, buffer).value_or(QByteArrayView());
    }
    QString link(const char* name) const {
        if (m_fd < 0) return {};
        return QFile::decodeName(ProcFiles::linkAt(m_fd, name).value_or(QByteArray()));
    }
    bool open() const { return m_fd >= 0; }

  private:
    int m_fd;
};

} // namespace

std::optional<ProcessFacts::Facts> ProcessFacts::read(int pid, const QString& procRoot) {
    const ProcessDir dir(pid, procRoot);
    if (!dir.open()) return std::nullopt;
    Facts facts;
    {
        const auto stat = ProcStat::parse(dir.read("stat"));
        if (!stat || stat->fields.size() < 4) return std::nullopt;
        facts.ppid = int(stat->number(ProcStat::Field::ppid).value_or(0));
        facts.group = int(stat->number(ProcStat::Field::group).value_or(0));
        facts.session = int(stat->number(ProcStat::Field::session).value_or(0));
        facts.name = QString::fromLocal8Bit(stat->name);
    }
    facts.pid = pid;
    const QString exe = dir.link("exe");
    // A program replaced while it runs shows as "… (deleted)".
    facts.exe = exe.endsWith(QLatin1String(" (deleted)")) ? exe.chopped(10) : exe;
    QByteArrayView cmdline = dir.read("cmdline");
    if (cmdline.endsWith('\0')) cmdline.chop(1);
    for (QByteArrayView rest = cmdline; !rest.isEmpty();) {
        const qsizetype end = rest.indexOf('\0');
        facts.arguments << QString::fromLocal8Bit(end < 0 ? rest : rest.first(end));
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (end >= 0 && rest.isEmpty()) facts.arguments << QString(); // an empty last argument
    }
    return facts;
}

QHash<QString, QString> ProcessFacts::environment(int pid, const QStringList& names,
                                                  const QString& procRoot) {
    QList<QByteArray> wanted;
    for (const QString& name : names)
        wanted << name.toLocal8Bit() + '=';
    QHash<QString, QString> found;
    const ProcessDir dir(pid, procRoot);
    for (QByteArrayView rest = dir.read("environ"); !rest.isEmpty();) {
        const qsizetype end = rest.indexOf('\0');
        const QByteArrayView item = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        for (qsizetype i = 0; i < wanted.size(); ++i)
            if (item.startsWith(wanted[i]))
                found.insert(names[i], QString::fromLocal8Bit(item.sliced(wanted[i].size())));
    }
    return found;
}

QString ProcessFacts::unit(int pid, const QString& procRoot) {
    // The unified hierarchy's line "0::/user.slice/…/app-…-id-123.scope".
    const ProcessDir dir(pid, procRoot);
    for (QByteArrayView rest = dir.read("cgroup"); !rest.isEmpty();) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (line.startsWith("0::")) {
            const QByteArrayView path = line.sliced(3);
            return QString::fromUtf8(path.sliced(path.lastIndexOf('/') + 1));
        }
    }
    return {};
}
