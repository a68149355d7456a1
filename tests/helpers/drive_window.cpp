// The controller behind Tarnwick's window on the real system, driven line by line from standard
// input, for tests that act as a desktop user would: "detach", "detachsleep" (Detach & Sleep),
// "cancel", "force", "quitholders", "reattach", "quit". Each change it makes is printed as a line:
// "phase KIND", "state TEXT", "rows N", "notify BODY", "status TEXT". Usage: drive_window UUID
#include "controller/SettingsKeys.h"
#include "controller/TarnwickController.h"
#include "platform/Platform.h"
#include "platform/Strings.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// Notifications as lines, so the test counts them.
class PrintedNotifier final : public Notifier {
  public:
    void notify(const QString&, const QString& body) override { say("notify " + body); }
};

QString phaseName(const Phase& p) {
    if (p.is(Phase::Kind::working)) return "working";
    if (p.is(Phase::Kind::blocked)) return "blocked";
    if (p.is(Phase::Kind::failed)) return "failed " + p.message;
    return "idle";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    Strings::install(app);
    QTemporaryDir settings;
    auto platform = makeSystemPlatform(PlatformUse::application);
    platform->settings = std::make_unique<SettingsStore>(settings.filePath("settings.ini"));
    platform->settings->setValue(SettingsKeys::volumeUUID, QString::fromLocal8Bit(argv[1]));
    platform->settings->setValue(SettingsKeys::reopenApps, false);
    platform->notifier = std::make_unique<PrintedNotifier>();
    TarnwickController c(*platform);
    QObject::connect(&c, &TarnwickController::phaseChanged,
                     [&c] { say("phase " + phaseName(c.phase())); });
    QString lastState;
    QObject::connect(&c, &TarnwickController::presenceChanged, [&c, &lastState] {
        if (c.stateText() == lastState) return;
        lastState = c.stateText();
        say("state " + lastState);
    });
    qsizetype lastRows = -1;
    QObject::connect(&c, &TarnwickController::blockersChanged, [&c, &lastRows] {
        if (c.blockers().size() == lastRows) return;
        lastRows = c.blockers().size();
        say(QStringLiteral("rows %1").arg(lastRows));
    });
    QObject::connect(&c, &TarnwickController::statusChanged, [&c] {
        if (!c.status().isEmpty()) say("status " + c.status());
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[256];
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        const QStringList commands = QString::fromLatin1(line, n).split(u'\n', Qt::SkipEmptyParts);
        for (const QString& command : commands) {
            if (command == "detach") c.detach(false);
            if (command == "detachsleep") c.detach(true);
            if (command == "cancel") c.cancelDetach();
            if (command == "force") c.forceDetach();
            if (command == "quitholders") c.quitHolders();
            if (command == "reattach") c.reattach();
            if (command == "quit") app.quit();
        }
    });
    const int status = app.exec();
    while (c.activeTasks() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return status;
}
