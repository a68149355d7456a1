#include "TarnwickApp.h"

#include "HeadlessModes.h"
#include "LoginItemMode.h"
#include "Modes.h"
#include "Output.h"
#include "PlanReport.h"
#include "WindowModule.h"
#include "platform/AppIdentity.h"
#include "platform/Display.h"
#include "platform/Platform.h"
#include "platform/Strings.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace {

QStringList argumentList(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int TarnwickApp::run(int argc, char** argv) {
    const QStringList arguments = argumentList(argc, argv);
    const ModeChoice choice = chooseMode(arguments);
    QCoreApplication::setOrganizationName(QLatin1String(AppIdentity::organization));
    QCoreApplication::setApplicationName(QLatin1String(AppIdentity::application));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));

    if (choice.mode == Mode::help) {
        printText(usage());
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
    return startWindowModes(argc, argv, choice);
}
