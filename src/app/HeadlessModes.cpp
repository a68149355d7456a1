#include "HeadlessModes.h"

#include "Modes.h"
#include "Output.h"
#include "PlanReport.h"
#include "controller/TarnwickController.h"
#include "controller/Timing.h"
#include "platform/Platform.h"

#include <QElapsedTimer>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace {

enum Exit { safe = 0, error = 1, blocked = 3, stillInUse = 4, unconfirmed = 5 };

// Progress on a terminal is one line written over; elsewhere (a log, a pipe) a plain line now and
// then, so a long flush does not fill the log.
class ProgressLine {
  public:
    void show(const QString& text) {
        if (m_terminal) {
            const QByteArray line = "\r\033[K" + printable(text).toUtf8();
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            std::fflush(stdout);
            m_open = true;
            return;
        }
        if (m_shown.isValid() && m_shown.elapsed() < plainEvery.count()) return;
        m_shown.start();
        printLine(text);
    }
    // A line of its own, after the progress line if there is one.
    void print(const QString& text) {
        if (m_open) std::fputs("\n", stdout);
        m_open = false;
        m_shown.invalidate();
        printLine(text);
    }
    ~ProgressLine() {
        if (m_open) std::fputs("\n", stdout);
    }

  private:
    static constexpr std::chrono::milliseconds plainEvery{5000};
    const bool m_terminal = ::isatty(STDOUT_FILENO) == 1;
    bool m_open = false;
    QElapsedTimer m_shown;
};

// Ctrl-C while the drive's data is written out cancels the detach and leaves the drive mounted;
// at any other moment it ends the program as always.
volatile std::sig_atomic_t interrupted = 0;
void onInterrupt(int) {
    interrupted = 1;
}

class InterruptCancelsFlush {
  public:
    InterruptCancelsFlush(TarnwickController& c, Clock& clock) : m_c(c) {
        std::signal(SIGINT, onInterrupt);
        m_poll = clock.every(Timing::interruptPoll, [this] {
            if (!interrupted) return;
            interrupted = 0;
            if (m_c.flushing()) {
                m_c.cancelDetach();
                return;
            }
            std::signal(SIGINT, SIG_DFL);
            std::raise(SIGINT);
        });
    }
    ~InterruptCancelsFlush() { std::signal(SIGINT, SIG_DFL); }

  private:
    TarnwickController& m_c;
    std::unique_ptr<Clock::Timer> m_poll;
};

// A controller for one given drive, which keeps no settings, so the user's chosen drive and
// remembered applications stay as they are; its steps are printed as they come.
class HeadlessRun {
  public:
    HeadlessRun(Platform& platform, const QString& uuid)
        : controller(std::make_unique<TarnwickController>(platform, uuid)) {
        // Every step as it comes, once; the writing as it goes.
        QObject::connect(controller.get(), &TarnwickController::statusChanged, [this] {
            const QString status = controller->status();
            if (status.isEmpty() || status == m_lastStatus) return;
            m_lastStatus = status;
            if (controller->writing())
                m_progress.show(status);
            else
                m_progress.print(status);
        });
    }
    ~HeadlessRun() {
        // Coroutines still under way (a refresh started by a timer) must not outlive it.
        QCoro::waitFor(controller->finishWork());
    }

    std::unique_ptr<TarnwickController> controller;

  private:
    QString m_lastStatus;
    ProgressLine m_progress;
};

std::optional<QString> driveOf(const QStringList& arguments, const char* keyword,
                               Platform& platform) {
    const auto uuid = chosenUuid(uuidAfter(arguments, QLatin1String(keyword)), platform);
    if (!uuid)
        printError(QStringLiteral("error: no drive chosen; name one by its UUID (see --plan) "
                                  "or choose it in Tarnwick's window"));
    return uuid;
}

// What holds the drive, in the plan's lines, from the scan that found it held or blocked.
void printHolders(const TarnwickController& c) {
    const bool held = c.presence().kind == DiskPresence::Kind::held;
    for (const QString& line : diskReportLines(c.lastReport(), held))
        printLine(line);
}

// A drive found held after every holder had its moment: what holds it, and why it is not safe.
int heldOutcome(const TarnwickController& c) {
    if (!c.presence().confirmed)
        printLine(QStringLiteral("cannot confirm that nothing uses the drive: ") + c.volumeName() +
                  QStringLiteral(" was detached while programs used it, and this user cannot see "
                                 "whether they have let go. Keep it connected until they have "
                                 "ended, or restart the computer before unplugging it."));
    printHolders(c);
    return c.presence().confirmed ? stillInUse : unconfirmed;
}

// The drive cannot be looked up: say why, rather than "not connected".
bool reportProblem(const TarnwickController& c) {
    if (c.driveProblem().isEmpty()) return false;
    printError(QStringLiteral("error: ") + c.driveProblem());
    return true;
}

// The mode prints its outcome itself: no notification.
QCoro::Task<int> detaching(TarnwickController& c, bool force, bool powerOff) {
    co_await c.firstLook();
    if (reportProblem(c)) co_return error;
    switch (c.presence().kind) {
    case DiskPresence::Kind::absent:
        printError(QStringLiteral("error: the drive is not connected"));
        co_return error;
    case DiskPresence::Kind::held:
        // A holder that just ended may take a moment to let go.
        co_await c.waitForRelease();
        if (c.presence().kind == DiskPresence::Kind::held) co_return heldOutcome(c);
        break;
    case DiskPresence::Kind::unmounted:
        break;
    case DiskPresence::Kind::mounted:
        co_await c.detachDrive({.powerOff = powerOff, .notify = false}, force);
        break;
    }
    if (c.phase().is(Phase::Kind::failed)) {
        printError(QStringLiteral("error: ") + c.phase().message);
        co_return error;
    }
    if (c.phase().is(Phase::Kind::blocked)) {
        printHolders(c);
        co_return blocked;
    }
    if (c.presence().kind == DiskPresence::Kind::held) co_return heldOutcome(c);
    if (c.presence().isMounted()) {
        // Cancelled while its data was being written: still mounted, nothing lost.
        printError(QStringLiteral("error: ") + c.status());
        co_return error;
    }
    printLine(QStringLiteral("safe to remove: ") + c.volumeName());
    if (const auto& powered = c.powerOffOutcome()) {
        if (powered->succeeded)
            printLine(QStringLiteral("powered off: ") + c.volumeName());
        else
            printLine(QStringLiteral("not powered off: ") + powered->message);
    }
    co_return safe;
}

// A line typed on the terminal without echo, or nothing when standard input is no terminal.
std::optional<QString> askPassphrase(const QString& name) {
    if (::isatty(STDIN_FILENO) != 1) return std::nullopt;
    termios shown;
    if (::tcgetattr(STDIN_FILENO, &shown) != 0) return std::nullopt;
    // Echo goes off before the prompt shows, so nothing typed after it is ever shown.
    termios hidden = shown;
    hidden.c_lflag &= ~tcflag_t(ECHO);
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden) != 0) return std::nullopt;
    const QByteArray prompt = QStringLiteral("Passphrase for %1: ").arg(name).toUtf8();
    std::fwrite(prompt.constData(), 1, size_t(prompt.size()), stderr);
    std::fflush(stderr);
    char line[1024];
    const bool read = std::fgets(line, sizeof line, stdin) != nullptr;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &shown);
    std::fputs("\n", stderr);
    if (!read) return std::nullopt;
    QString passphrase = QString::fromUtf8(line).chopped(std::strchr(line, '\n') ? 1 : 0);
    // Through volatile, so the wipe is not left out as a dead store (explicit_bzero is not
    // everywhere).
    volatile char* wipe = line;
    for (size_t i = 0; i < sizeof line; ++i)
        wipe[i] = 0;
    return passphrase;
}

QCoro::Task<int> reattaching(TarnwickController& c) {
    co_await c.firstLook();
    if (reportProblem(c)) co_return error;
    if (c.presence().kind == DiskPresence::Kind::absent) {
        printError(QStringLiteral("error: the drive is not connected"));
        co_return error;
    }
    if (c.presence().locked) {
        // The keyring's passphrase first; the terminal is asked only when it has none that fits.
        co_await c.mountDrive();
        if (c.presence().locked && c.passphraseNeeded()) {
            const auto passphrase = askPassphrase(c.volumeName());
            if (!passphrase) {
                printError(QStringLiteral("error: ") + c.volumeName() +
                           QStringLiteral(" is locked, and there is no terminal to ask for its "
                                          "passphrase on; run tarnwick --reattach in a terminal, "
                                          "or unlock it in Tarnwick's window"));
                co_return error;
            }
            co_await c.mountDrive(*passphrase);
        }
    } else if (!c.presence().isMounted()) {
        co_await c.mountDrive();
    }
    if (!c.presence().isMounted()) {
        printError(QStringLiteral("error: ") + c.phase().message);
        co_return error;
    }
    printLine(QStringLiteral("mounted: ") + c.presence().mountPoint);
    co_return safe;
}

} // namespace

int detachMode(const QStringList& arguments, bool force, bool powerOff, Platform& platform) {
    const auto uuid = driveOf(arguments, "--detach", platform);
    if (!uuid) return error;
    HeadlessRun run(platform, *uuid);
    InterruptCancelsFlush interrupt(*run.controller, *platform.clock);
    return QCoro::waitFor(detaching(*run.controller, force, powerOff));
}

int reattachMode(const QStringList& arguments, Platform& platform) {
    const auto uuid = driveOf(arguments, "--reattach", platform);
    if (!uuid) return error;
    HeadlessRun run(platform, *uuid);
    return QCoro::waitFor(reattaching(*run.controller));
}
