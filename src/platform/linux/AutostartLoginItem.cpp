#include "AutostartLoginItem.h"

#include "DesktopEntry.h"
#include "platform/AppIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString defaultConfigHome() {
    const QString fromEnv = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The base directory spec ignores relative values.
    if (!fromEnv.isEmpty() && QDir::isAbsolutePath(fromEnv)) return fromEnv;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString selfExecutable() {
    const QString path = QCoreApplication::applicationFilePath();
    return path.isEmpty() ? QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget() : path;
}

} // namespace

AutostartLoginItem::AutostartLoginItem(QString configHome, QString executable)
    : m_entryPath((configHome.isEmpty() ? defaultConfigHome() : configHome) +
                  QStringLiteral("/autostart/") + QLatin1String(AppIdentity::desktopId) +
                  QStringLiteral(".desktop")),
      m_executable(executable.isEmpty() ? selfExecutable() : executable) {}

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

std::optional<QString> AutostartLoginItem::enable() {
    const QFileInfo entry(m_entryPath);
    if (!QDir().mkpath(entry.absolutePath()))
        return QStringLiteral("Cannot create the folder %1.").arg(entry.absolutePath());
    QSaveFile file(m_entryPath);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write %1: %2").arg(m_entryPath, file.errorString());
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Tarnwick\n"
                                        "Comment=Detach an external drive safely\n"
                                        "Exec=%1\n"
                                        "Icon=drive-removable-media\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(execValue(m_executable));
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
