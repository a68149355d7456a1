#include "AutostartLoginItem.h"

#include "DesktopEntry.h"
#include "platform/AppIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString defaultConfigHome() {
    const QString fromEnv = qEnvironmentVariable("XDG_CONFIG_HOME");
    // XDG base directories must be absolute; a relative value counts as unset.
    if (!fromEnv.isEmpty() && QDir::isAbsolutePath(fromEnv)) return fromEnv;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString selfExecutable() {
    const QString path = QCoreApplication::applicationFilePath();
    return path.isEmpty() ? QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget() : path;
}

// The path to start at login: when PATH finds this very program under its own name (an
// installed program, /usr/bin/tarnwick or a link to it), the path PATH finds, which stays
// right when a link is pointed at a newer build; otherwise the program's own path.
QString programToStart(const QString& executable) {
    const QString found = QStandardPaths::findExecutable(QFileInfo(executable).fileName());
    if (!found.isEmpty() &&
        QFileInfo(found).canonicalFilePath() == QFileInfo(executable).canonicalFilePath())
        return found;
    return executable;
}

} // namespace

AutostartLoginItem::AutostartLoginItem(QString configHome, QString executable)
    : m_entryPath((configHome.isEmpty() ? defaultConfigHome() : configHome) +
                  QStringLiteral("/autostart/") + QLatin1String(AppIdentity::desktopId) +
                  QStringLiteral(".desktop")),
      m_executable(programToStart(executable.isEmpty() ? selfExecutable() : executable)) {}

QString AutostartLoginItem::execValue(const QString& program) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (QChar ch : program)
        needsQuotes = needsQuotes || reserved.contains(ch);
    QString value;
    if (needsQuotes) {
        // Inside quotes, ", `, $ and \ take a backslash; then every backslash of the value is
        // doubled again by the string escaping of the file format.
        QString quoted;
        for (QChar ch : program) {
            if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\') quoted += u'\\';
            quoted += ch;
        }
        value = u'"' + quoted + u'"';
        value.replace(u'\\', QStringLiteral("\\\\"));
    } else {
        value = program;
    }
    value.replace(u'%', QStringLiteral("%%")); // field codes start with %
    value.replace(u'\n', QStringLiteral("\\n"));
    value.replace(u'\t', QStringLiteral("\\t"));
    return value;
}

QString AutostartLoginItem::tryExecValue(const QString& program) {
    // A plain string, not a command line: no quoting, only the escapes of the file format.
    QString value = program;
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'\n', QStringLiteral("\\n"));
    value.replace(u'\t', QStringLiteral("\\t"));
    return value;
}

std::optional<QString> AutostartLoginItem::enable() {
    const QFileInfo entry(m_entryPath);
    if (!QDir().mkpath(entry.absolutePath()))
        return QStringLiteral("Cannot create the folder %1.").arg(entry.absolutePath());
    QSaveFile file(m_entryPath);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write %1: %2").arg(m_entryPath, file.errorString());
    // Named after the desktop id, so that a desktop's autostart settings show it as the
    // installed application, and an entry of the same name in the system's autostart folder is
    // overridden rather than doubled. TryExec lets the session pass over an entry whose program
    // has since been removed.
    const QString program = execValue(m_executable);
    const QString text =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Tarnwick\n"
                       "Comment=Detach an external drive safely\n"
                       "Exec=%1\n"
                       "TryExec=%2\n"
                       "Icon=%3\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n")
            .arg(program, tryExecValue(m_executable), QLatin1String(AppIdentity::desktopId));
    file.write(text.toUtf8());
    if (!file.commit())
        return QStringLiteral("Cannot write %1: %2").arg(m_entryPath, file.errorString());
    return std::nullopt;
}

std::optional<QString> AutostartLoginItem::disable() {
    QFile file(m_entryPath);
    if (!file.exists() || file.remove()) return std::nullopt;
    return QStringLiteral("Cannot remove %1: %2").arg(m_entryPath, file.errorString());
}

bool AutostartLoginItem::isEnabled() const {
    // An entry marked hidden counts as deleted.
    const auto entry = DesktopEntry::load(m_entryPath);
    return entry && !entry->boolean(QStringLiteral("Hidden"));
}
