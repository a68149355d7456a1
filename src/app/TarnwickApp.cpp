#include "TarnwickApp.h"

#include "HeadlessModes.h"
#include "LoginItemMode.h"
#include "Modes.h"
#include "Output.h"
#include "PlanReport.h"
#include "controller/TarnwickController.h"
#include "platform/AppIdentity.h"
#include "platform/Platform.h"
#include "platform/Shell.h"
#include "platform/SingleInstance.h"
#include "platform/Strings.h"
#include "ui/DriveNotices.h"
#include "ui/MenuView.h"
#include "ui/Snapshot.h"
#include "ui/SymbolIcons.h"
#include "ui/TrayIcon.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThreadPool>

namespace {

QStringList argumentList(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

bool hasDisplay() {
#ifdef __APPLE__
    // Every user session has the window server; Finder, open and the login item start the
    // program without any of the variables below.
    return true;
#else
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#endif
}

} // namespace

int TarnwickApp::run(int argc, char** argv) {
    const QStringList arguments = argumentList(argc, argv);
    const ModeChoice choice = chooseMode(arguments);
    QCoreApplication::setOrganizationName(QLatin1String(AppIdentity::organization));
    QCoreApplication::setApplicationName(QLatin1String(AppIdentity::application));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    // Window managers and Wayland compositors match our windows to the installed desktop entry.
    QGuiApplication::setDesktopFileName(QLatin1String(AppIdentity::desktopId));

    if (choice.mode == Mode::help) {
        printLine(usage());
        return 0;
    }
    if (choice.mode == Mode::version) {
        printLine(QStringLiteral("tarnwick ") + QStringLiteral(TARNWICK_VERSION));
        return 0;
    }
    // The modes without a window run before any window system is touched.
    if (choice.mode == Mode::plan || choice.mode == Mode::loginItem ||
        choice.mode == Mode::detach || choice.mode == Mode::reattach) {
        QCoreApplication app(argc, argv);
        Strings::install(app);
        auto platform = makeSystemPlatform(PlatformUse::commandLine);
        int status = 0;
        switch (choice.mode) {
        case Mode::plan:
            printPlan(arguments, *platform);
            break;
        case Mode::loginItem:
            switchLoginItem(*platform->loginItem, choice.value);
            break;
        case Mode::detach:
            status = detachMode(arguments, choice.force, choice.powerOff, *platform);
            break;
        default:
            status = reattachMode(arguments, *platform);
            break;
        }
        QThreadPool::globalInstance()->waitForDone();
        return status;
    }

    // A snapshot needs no screen: draw off screen when there is none.
    if (choice.mode == Mode::snapshot && !hasDisplay())
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    if (!hasDisplay()) {
        printError(
            QStringLiteral("error: no graphical session (neither DISPLAY nor WAYLAND_DISPLAY "
                           "is set); run inside a desktop session, or use --plan"));
        return 1;
    }
    QApplication app(argc, argv);
    Strings::install(app);
    // One tray copy per session: a second start shows the first one's window instead.
    const std::unique_ptr<SingleInstance> instance = makeSingleInstance();
    if (choice.mode == Mode::normal && !instance->claim()) {
        const bool shown = instance->activateRunning();
        printError(shown ? QStringLiteral("Tarnwick is already running; its window is shown.")
                         : QStringLiteral("error: Tarnwick is already running, but does not "
                                          "answer; quit it, then start it again"));
        return shown ? 0 : 1;
    }
    app.setQuitOnLastWindowClosed(false);
    SymbolIcons::useThemeFallback();
    auto platform = makeSystemPlatform(choice.mode == Mode::snapshot ? PlatformUse::snapshot
                                                                     : PlatformUse::application);
    TarnwickController controller(*platform);
    MenuView view(controller, *platform->loginItem);
    QObject::connect(&view, &MenuView::quitRequested, &app, &QApplication::quit);
    int status = 0;
    if (choice.mode == Mode::snapshot) {
        renderSnapshot(view, choice.value, *platform->clock);
    } else {
        TrayIcon tray(controller, view, *platform->clock);
        QObject::connect(instance.get(), &SingleInstance::activated, &tray, &TrayIcon::present);
        QObject::connect(&tray, &TrayIcon::quitRequested, &app, &QApplication::quit);
        DriveNotices notices(controller, *platform->notifier, view);
        QObject::connect(&notices, &DriveNotices::openRequested, &tray, &TrayIcon::present);
        // Closing the window only hides it, with or without a tray: the drive is still watched
        // (notifications, mounting after wake), and starting Tarnwick again shows the window.
        status = app.exec();
    }
    // The user quit: a tool still running (an lsof that hangs) is killed, not waited for.
    Shell::terminateAll();
    // Background work still running uses the platform: let it end before the platform goes.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
