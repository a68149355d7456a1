#include "WindowModes.h"

#include "Output.h"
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
#include <QCoroTask>
#include <QThreadPool>

int runWindowModes(int argc, char** argv, const ModeChoice& choice) {
    // Window managers and Wayland compositors match our windows to the installed desktop entry.
    QGuiApplication::setDesktopFileName(QLatin1String(AppIdentity::desktopId));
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
    // The tray's window is made when first opened: most sessions never open it.
    MenuView view(controller, *platform->loginItem,
                  choice.mode == Mode::snapshot ? MenuView::Build::now
                                                : MenuView::Build::whenDrawn);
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
    // The controller's work under way ends before the controller and the platform go.
    QCoro::waitFor(controller.finishWork());
    // Background work still running uses the platform: let it end before the platform goes.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}

extern "C" __attribute__((visibility("default"))) int
tarnwick_window_main(int argc, char** argv, const ModeChoice* choice) {
    return runWindowModes(argc, argv, *choice);
}
