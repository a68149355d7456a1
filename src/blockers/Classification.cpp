#include "Classification.h"

#include "SystemHelpers.h"
#include "platform/AppIdentity.h"
#include "platform/Shells.h"
#include "platform/Strings.h"

#include <QFileInfo>
#include <algorithm>

const QSet<QString>& protectedBundleIDs() {
    // Built once; static initialisation is thread-safe.
    static const QSet<QString> ids{
#ifdef __APPLE__
        "com.anthropic.claudefordesktop",
        "com.apple.Terminal",
        "com.googlecode.iterm2",
        "com.mitchellh.ghostty",
        "dev.warp.Warp-Stable",
        "com.apple.finder",
#else
        // Terminal emulators.
        "org.gnome.Terminal",
        "org.gnome.Console",
        "org.gnome.Ptyxis",
        "org.kde.konsole",
        "xfce4-terminal",
        "org.xfce.terminal",
        "com.mitchellh.ghostty",
        "dev.warp.Warp",
        "org.wezfurlong.wezterm",
        "kitty",
        "Alacritty",
        "foot",
        "footclient",
        "debian-xterm",
        "debian-uxterm",
        "xterm",
        "com.gexperts.Tilix",
        "terminator",
        "lxterminal",
        "mate-terminal",
        "qterminal",
        "io.elementary.terminal",
        "com.raggesilver.BlackBox",
        // File managers.
        "org.gnome.Nautilus",
        "org.kde.dolphin",
        "thunar",
        "org.xfce.Thunar",
        "nemo",
        "caja",
        "pcmanfm",
        "pcmanfm-qt",
        "io.elementary.files",
        // The Claude desktop app.
        "com.anthropic.claudefordesktop",
#endif
        QLatin1String(AppIdentity::desktopId),
    };
    return ids;
}

bool isWriting(const QList<OpenFile>& files) {
    return std::any_of(files.begin(), files.end(), [](const OpenFile& f) {
        return f.access && (*f.access == u'w' || *f.access == u'u');
    });
}

qint64 fileCount(const QList<OpenFile>& files) {
    // A working or root folder is where a process is, not a file it has open.
    return std::count_if(files.begin(), files.end(), [](const OpenFile& f) {
        return f.fd != QLatin1String("cwd") && f.fd != QLatin1String("rtd");
    });
}

QString firstPath(const Holder& holder) {
    for (const OpenFile& f : holder.files)
        if (!f.path.isEmpty()) return f.path;
    return {};
}

QStringList openedPaths(const Holder& holder) {
    QStringList paths;
    for (const OpenFile& f : holder.files)
        if (!f.path.isEmpty() && !f.fd.isEmpty() && f.fd[0].isDigit() && !paths.contains(f.path))
            paths << f.path;
    return paths;
}

std::optional<QString> daemonLabel(const QString& command) {
    if (command.contains(QLatin1String("GradleDaemon"))) return Strings::text("daemon.gradle");
    if (command.contains(QLatin1String("KotlinCompileDaemon")) ||
        command.contains(QLatin1String("kotlin-daemon")))
        return Strings::text("daemon.kotlin");
    return std::nullopt;
}

namespace {

// Applications asked for during one classification, so a parent shared by many holders is
// looked up once.
class AppLookup {
  public:
    explicit AppLookup(Workspace& workspace) : m_workspace(workspace) {}
    AppRef operator()(int pid) {
        auto it = m_cache.find(pid);
        if (it == m_cache.end()) it = m_cache.insert(pid, m_workspace.applicationForProcess(pid));
        return *it;
    }

  private:
    Workspace& m_workspace;
    QHash<int, AppRef> m_cache;
};

AppRef walkToApp(int pid, const ProcessTable& table, AppLookup& lookup) {
    for (int examined = 0; examined < 20; ++examined) {
        if (pid <= 1) return nullptr;
        if (AppRef app = lookup(pid);
            app && app->activationPolicy() == RunningApplication::ActivationPolicy::regular)
            return app;
        const auto row = table.constFind(pid);
        if (row == table.constEnd()) return nullptr;
        pid = row->ppid;
    }
    return nullptr;
}

QString displayName(const Holder& holder, const ProcInfo* row) {
    QString name;
    if (row) {
        const QStringList pieces = row->command.split(u' ', Qt::SkipEmptyParts);
        const QString program = pieces.isEmpty() ? row->command : pieces.first();
        name = QFileInfo(program).fileName();
    }
    // The kernel keeps a process's own name to 15 characters: where the program's file name
    // goes on from there, it is the whole name.
    constexpr qsizetype kernelNameLength = 15;
    if (!holder.command.isEmpty()) {
        if (holder.command.size() >= kernelNameLength && name.size() > holder.command.size() &&
            name.startsWith(holder.command))
            return name;
        return holder.command;
    }
    return name.isEmpty() ? QStringLiteral("?") : name;
}

// Code-point order of the canonically decomposed names; no locale rules.
bool nameBefore(const BlockerReport::App& a, const BlockerReport::App& b) {
    const auto key = [](const BlockerReport::App& e) {
        return e.app->localizedName()
            .value_or(QString())
            .normalized(QString::NormalizationForm_D)
            .toUcs4();
    };
    return key(a) < key(b);
}

} // namespace

AppRef owningApp(int pid, const ProcessTable& table, Workspace& workspace) {
    AppLookup lookup(workspace);
    return walkToApp(pid, table, lookup);
}

BlockerReport classifyBlockers(const QList<Holder>& holders, const ProcessTable& table,
                               Workspace& workspace) {
    BlockerReport report;
    AppLookup lookup(workspace);
    QHash<int, qsizetype> appIndex; // application pid → its element in report.apps
    const QString folderReason = Strings::text("reason.folder");

    for (const Holder& holder : holders) {
        const auto found = table.constFind(holder.pid);
        const ProcInfo* row = found == table.constEnd() ? nullptr : &*found;
        // ps's figure here; classifyScanNow judges daemons again by their share now.
        const bool idle = !row || row->cpu < busyDaemonCpu;
        QString name = displayName(holder, row);
        const QString path = firstPath(holder);

        const bool onlyFolders = fileCount(holder.files) == 0;
        if (!onlyFolders)
            if (const auto helper =
                    SystemHelpers::recognise(holder.command, row ? row->command : QString())) {
                if (helper->kind == SystemHelpers::Kind::documentPortal)
                    report.helpers << BlockerReport::Helper{
                        holder.pid, helper->name, Strings::text("detail.documentPortal"), path};
                else
                    report.daemons
                        << BlockerReport::Daemon{holder.pid, helper->name, path, {}, true};
                continue;
            }
        const AppRef app = walkToApp(holder.pid, table, lookup);
        const bool isProtected =
            app && protectedBundleIDs().contains(app->bundleIdentifier().value_or(QString()));
        if (onlyFolders) {
            BlockerReport::Kept kept{holder.pid, name, folderReason, path};
            if (app && !isProtected) {
                // Quitting it would be the only way to free the folder: it is asked, as any
                // application is.
                kept.app = app;
                kept.name = app->localizedName().value_or(name);
            } else if (Shells::isShell(name) ||
                       (row && Shells::isShell(row->command.section(u' ', 0, 0)))) {
                kept.shell = true;
                kept.reason = Strings::text("reason.shellFolder");
                // Named with its terminal window's application where there is one.
                if (app)
                    kept.name = app->localizedName().value_or(QStringLiteral("?")) +
                                QStringLiteral(" \u00B7 ") + name;
            }
            report.kept << kept;
            continue;
        }

        if (app) {
            if (!isProtected) {
                const int appPid = app->processIdentifier();
                if (!appIndex.contains(appPid)) {
                    appIndex.insert(appPid, report.apps.size());
                    report.apps << BlockerReport::App{app, 0, path};
                }
                BlockerReport::App& entry = report.apps[appIndex.value(appPid)];
                entry.files += fileCount(holder.files);
                for (const QString& opened : openedPaths(holder))
                    if (!entry.documents.contains(opened)) entry.documents << opened;
                continue;
            }
            if (app->processIdentifier() == holder.pid) {
                if (!isWriting(holder.files)) {
                    report.kept << BlockerReport::Kept{holder.pid,
                                                       app->localizedName().value_or(name),
                                                       Strings::text("reason.readOnly"), path};
                    continue;
                }
            } else {
                // A child of a protected application, such as a shell in a terminal window.
                name = app->localizedName().value_or(QStringLiteral("?")) +
                       QStringLiteral(" \u00B7 ") + name;
            }
        }

        if (const auto label = daemonLabel(row ? row->command : holder.command)) {
            (idle ? report.daemons : report.busyDaemons)
                << BlockerReport::Daemon{holder.pid, *label, path};
            continue;
        }
        report.programs << BlockerReport::Program{holder.pid, name, fileCount(holder.files),
                                                  isWriting(holder.files), path};
    }
    std::stable_sort(report.apps.begin(), report.apps.end(), nameBefore);
    return report;
}

BlockerReport classifyScan(const VolumeScan& scan, Workspace& workspace) {
    if (scan.error) return BlockerReport{.error = scan.error};
    BlockerReport report = classifyBlockers(scan.holders, scan.table, workspace);
    report.kernel = scan.kernelHolders;
    report.unreadable = scan.unreadable;
    report.signs = scan.signs;
    return report;
}

bool findsNothing(const BlockerReport& report) {
    return report.apps.isEmpty() && report.daemons.isEmpty() && report.busyDaemons.isEmpty() &&
           report.programs.isEmpty() && report.kept.isEmpty() && report.helpers.isEmpty() &&
           report.kernel.isEmpty() && report.signs.isEmpty();
}

bool holdsUnseen(const BlockerReport& report, bool diskHeld) {
    return !report.error && (report.unreadable > 0 || diskHeld) && findsNothing(report);
}
