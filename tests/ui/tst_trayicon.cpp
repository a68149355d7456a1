// The tray icon and its popup on a real X server (Xvfb) and a session bus of the test's own,
// with a StatusNotifier host that clicks the icon at a point of the screen and a notification
// server that records what it is sent.
#include "controller/ControllerRig.h"
#include "fakes/SessionBus.h"
#include "fakes/XvfbDisplay.h"
#include "platform/linux/LinuxDesktop.h"
#include "ui/DBusMenu.h"
#include "ui/DriveNotices.h"
#include "ui/MenuView.h"
#include "ui/StatusNotifierItem.h"
#include "ui/TrayIcon.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>

// Stands in for a panel's StatusNotifier watcher and host.
class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  public:
    QStringList items; // "service" as the item gave it
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
  public slots:
    void RegisterStatusNotifierItem(const QString& service) { items << service; }
    void RegisterStatusNotifierHost(const QString&) {}
};

// Stands in for the desktop's notification server.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    QStringList received;       // "title|body"
    QList<QStringList> actions; // each notification's actions
  public slots:
    uint Notify(const QString&, uint, const QString&, const QString& title, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        received << title + "|" + body;
        this->actions << actions;
        return uint(received.size());
    }
    QStringList GetCapabilities() { return {"body", "actions"}; }
  signals:
    void ActionInvoked(uint id, const QString& action);
};

class TestTrayIcon : public QObject {
    Q_OBJECT
    QDBusConnection m_host{QString()};
    Watcher m_watcher;
    NotificationServer m_server;

    // Calls a method of the tray's item as the host does, without waiting for the answer.
    void callItem(const QString& method, const QVariantList& args) {
        QVERIFY(!m_watcher.items.isEmpty());
        QDBusMessage call = QDBusMessage::createMethodCall(
            m_watcher.items.last(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", method);
        call.setArguments(args);
        QVERIFY(m_host.send(call));
    }

    QVariant itemProperty(const QString& name) {
        QDBusMessage get =
            QDBusMessage::createMethodCall(m_watcher.items.last(), "/StatusNotifierItem",
                                           "org.freedesktop.DBus.Properties", "Get");
        get << QString("org.kde.StatusNotifierItem") << name;
        QDBusPendingCall pending = m_host.asyncCall(get);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 5000)) return {};
        const QDBusMessage reply = pending.reply();
        if (reply.type() != QDBusMessage::ReplyMessage) return {};
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    // Waits until the tray's item has told the watcher about itself.
    bool registered(const TrayIcon& tray) {
        return tray.statusNotifierItem() && QTest::qWaitFor([&] {
                   return !m_watcher.items.isEmpty() &&
                          m_watcher.items.last() == tray.statusNotifierItem()->serviceName();
               });
    }

    static QRect screenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

  private slots:
    void initTestCase() {
        Strings::install(*QCoreApplication::instance());
        m_host =
            QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "host");
        QVERIFY(m_host.isConnected());
        QVERIFY(m_host.registerObject("/StatusNotifierWatcher", &m_watcher,
                                      QDBusConnection::ExportAllContents));
        QVERIFY(m_host.registerService("org.kde.StatusNotifierWatcher"));
        QVERIFY(m_host.registerObject("/org/freedesktop/Notifications", &m_server,
                                      QDBusConnection::ExportAllContents));
        QVERIFY(m_host.registerService("org.freedesktop.Notifications"));
    }

    // Where the panel is, the popup opens beside the point the icon was clicked at, on the
    // side away from the screen's edge, whole on the screen.
    void popupOpensWhereTheIconWasClicked_data() {
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<Qt::Edge>("panel");
        QTest::newRow("bottom right") << QPoint(1010, 760) << Qt::BottomEdge;
        QTest::newRow("top left") << QPoint(12, 6) << Qt::TopEdge;
        QTest::newRow("top middle") << QPoint(500, 6) << Qt::TopEdge;
        QTest::newRow("left side") << QPoint(6, 400) << Qt::LeftEdge;
        QTest::newRow("right side") << QPoint(1018, 300) << Qt::RightEdge;
    }
    void popupOpensWhereTheIconWasClicked() {
        QFETCH(QPoint, click);
        QFETCH(Qt::Edge, panel);
        ControllerRig rig;
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        TrayIcon tray(*rig.c, view, *rig.fake.platform.clock);
        QVERIFY(registered(tray));
        QVERIFY(!view.isVisible());

        callItem("Activate", {click.x(), click.y()});
        QTRY_VERIFY(view.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QRect at = view.frameGeometry();
        QVERIFY2(
            screenArea().contains(at),
            qPrintable(
                QString("%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));
        QVERIFY(!at.contains(click));
        // Next to the point: at most a few pixels away, on the side away from the panel, and
        // level with it along the panel.
        constexpr int near = 10;
        switch (panel) {
        case Qt::BottomEdge:
            QVERIFY(at.bottom() < click.y() && click.y() - at.bottom() <= near);
            QVERIFY(at.left() <= click.x() && click.x() <= at.right() + near);
            break;
        case Qt::TopEdge:
            QVERIFY(at.top() > click.y() && at.top() - click.y() <= near);
            QVERIFY(at.left() - near <= click.x() && click.x() <= at.right());
            break;
        case Qt::LeftEdge:
            QVERIFY(at.left() > click.x() && at.left() - click.x() <= near);
            QVERIFY(at.top() <= click.y() && click.y() <= at.bottom());
            break;
        case Qt::RightEdge:
            QVERIFY(at.right() < click.x() && click.x() - at.right() <= near);
            QVERIFY(at.top() <= click.y() && click.y() <= at.bottom());
            break;
        }
        // A second click on the icon closes it again, as it would a menu.
        QTRY_VERIFY(view.isActiveWindow());
        callItem("Activate", {click.x(), click.y()});
        QTRY_VERIFY(!view.isVisible());
    }

    // Open Tarnwick picked in the menu the host draws at the icon, before any click on the icon
    // itself: the popup opens beside the pointer, which is still at the icon.
    void openFromTheHostsMenuGoesBesideThePointer() {
        ControllerRig rig;
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        TrayIcon tray(*rig.c, view, *rig.fake.platform.clock);
        QVERIFY(registered(tray));
        const QPoint pointer(1000, 760);
        QCursor::setPos(pointer);
        QTRY_COMPARE(QCursor::pos(), pointer);
        QDBusMessage click = QDBusMessage::createMethodCall(m_watcher.items.last(), DBusMenu::path,
                                                            DBusMenu::interface, "Event");
        click << int(TrayMenuEntry::openId) << QString("clicked")
              << QVariant::fromValue(QDBusVariant(QString())) << 0u;
        QVERIFY(m_host.send(click));
        QTRY_VERIFY(view.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QRect at = view.frameGeometry();
        const QString where =
            QString("%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height());
        QVERIFY2(!at.contains(pointer), qPrintable(where));
        QVERIFY2(at.bottom() < pointer.y() && pointer.y() - at.bottom() <= 10, qPrintable(where));
        QVERIFY2(at.left() <= pointer.x() && pointer.x() <= at.right() + 10, qPrintable(where));
        view.hide();
    }

    // On an XEmbed tray (trayer, a panel along the bottom edge, icons at its right end) the icon
    // has a geometry: the popup opens just above the icon, whole on the screen. (One panel per
    // run: a second tray started in the same process is not always taken up by Qt's icon.)
    void popupOpensBesideAnXEmbedTraysIcon() {
        if (!QFile::exists("/usr/bin/trayer")) {
            if (qEnvironmentVariableIsSet("CI")) QFAIL("trayer is missing; ./test installs it");
            QSKIP("trayer is not installed; ./test installs it");
        }
        // No StatusNotifier host for this one: the icon goes to the XEmbed tray.
        QVERIFY(m_host.unregisterService("org.kde.StatusNotifierWatcher"));
        auto watcherBack =
            qScopeGuard([this] { m_host.registerService("org.kde.StatusNotifierWatcher"); });
        QProcess panel;
        panel.start("/usr/bin/trayer", {"--edge", "bottom", "--align", "right", "--widthtype",
                                        "pixel", "--width", "120", "--height", "24"});
        QVERIFY(panel.waitForStarted());
        auto stopPanel = qScopeGuard([&panel] {
            panel.terminate();
            if (!panel.waitForFinished(10000)) panel.kill();
        });
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);

        ControllerRig rig;
        rig.start();
        // An icon window of an earlier tray icon may still wait to be deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<QWidget*> before = QApplication::topLevelWidgets();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        TrayIcon tray(*rig.c, view, *rig.fake.platform.clock);
        QVERIFY(!tray.statusNotifierItem());
        // Qt's own icon window, and where the X server has it once the tray has taken it in.
        QPointer<QWidget> icon;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (QByteArray(w->metaObject()->className()) == "QSystemTrayIconSys" &&
                        w->isVisible() && !before.contains(w))
                        icon = w;
                return !icon.isNull();
            }(),
            10000);
        const auto embedded = [&icon]() -> std::optional<QRect> {
            if (!icon) return std::nullopt;
            QProcess info;
            info.start("/usr/bin/xwininfo", {"-id", QString::number(icon->winId()), "-children"});
            info.waitForFinished(10000);
            const QString out = QString::fromUtf8(info.readAllStandardOutput());
            if (out.contains(
                    QRegularExpression("Parent window id: 0x[0-9a-f]+ \\(the root window")))
                return std::nullopt; // not taken in yet
            info.start("/usr/bin/xwininfo", {"-id", QString::number(icon->winId())});
            info.waitForFinished(10000);
            const QString geometry = QString::fromUtf8(info.readAllStandardOutput());
            const auto field = [&geometry](const QString& name) {
                const QRegularExpression re(name + ":\\s+(-?\\d+)");
                return re.match(geometry).captured(1).toInt();
            };
            return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                         field("Width"), field("Height"));
        };
        // Taken in, and the panel settled at its edge: the same place twice running.
        std::optional<QRect> last;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const std::optional<QRect> now = embedded();
                const bool settled = now && now == last;
                last = now;
                QTest::qWait(100);
                return settled;
            }(),
            10000);
        const QRect at0 = *last;
        QVERIFY(screenArea().contains(at0.center()));
        QVERIFY(!view.isVisible());

        QTest::mouseClick(icon, Qt::LeftButton, {}, icon->rect().center());
        QTRY_VERIFY(view.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QRect at = view.frameGeometry();
        const QString where = QString("popup %1,%2 %3x%4, icon %5,%6 %7x%8")
                                  .arg(at.x())
                                  .arg(at.y())
                                  .arg(at.width())
                                  .arg(at.height())
                                  .arg(at0.x())
                                  .arg(at0.y())
                                  .arg(at0.width())
                                  .arg(at0.height());
        QVERIFY2(screenArea().contains(at), qPrintable(where));
        QVERIFY2(!at.intersects(at0), qPrintable(where));
        // Next to the icon, above it (away from the panel), and level with it along the panel.
        constexpr int near = 10;
        QVERIFY2(at.bottom() < at0.top() && at0.top() - at.bottom() <= near, qPrintable(where));
        QVERIFY2(at.left() <= at0.right() + near && at0.left() <= at.right() + near,
                 qPrintable(where));
        view.hide();
    }

    // The popup closes when the user turns to another window, unless the detach waits for
    // the user's answer.
    // A panel that starts after the program: the window shows meanwhile, and the next look for
    // a tray host, when the clock comes to it, moves the icon there.
    void aTrayHostStartingLaterIsTakenUpOnTheClock() {
        if (QSystemTrayIcon::isSystemTrayAvailable()) QSKIP("an XEmbed tray is running");
        QVERIFY(m_host.unregisterService("org.kde.StatusNotifierWatcher"));
        auto watcherBack =
            qScopeGuard([this] { m_host.registerService("org.kde.StatusNotifierWatcher"); });
        ControllerRig rig;
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        TrayIcon tray(*rig.c, view, *rig.fake.platform.clock);
        QVERIFY(!tray.hasTray());
        QVERIFY(view.isVisible());
        QVERIFY(m_host.registerService("org.kde.StatusNotifierWatcher"));
        const std::chrono::milliseconds ms{1};
        rig.fake.clock->advance(TrayIcon::trayWatchInterval - ms);
        QVERIFY(!tray.statusNotifierItem()); // not looked for yet
        rig.fake.clock->advance(ms);
        QVERIFY(tray.statusNotifierItem());
        QVERIFY(registered(tray));
    }

    void lookingElsewhereClosesThePopup() {
        ControllerRig rig;
        rig.addHolder(400, "writer", {{"3", u'w'}});
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        TrayIcon tray(*rig.c, view, *rig.fake.platform.clock);
        QVERIFY(registered(tray));
        QWidget other;
        other.setGeometry(100, 100, 200, 200);

        callItem("Activate", {1000, 760});
        QTRY_VERIFY(view.isActiveWindow());
        other.show();
        other.activateWindow();
        QTRY_VERIFY(!view.isVisible());

        // Blocked: the answer is awaited, the window stays.
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        callItem("Activate", {1000, 760});
        QTRY_VERIFY(view.isActiveWindow());
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        QTest::qWait(100);
        QVERIFY(view.isVisible());
        rig.c->cancelDetach();
    }

    // The tray's tooltip names the drive and what it needs; the symbol and the item's status
    // call for attention.
    void trayTellsABlockedHeldOrFailedDrive_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("stateText");
        QTest::newRow("blocked") << "blocked" << Strings::text("tray.blocked");
        QTest::newRow("failed") << "failed" << Strings::text("tray.failed");
        QTest::newRow("held") << "held" << Strings::text("state.held");
    }
    void trayTellsABlockedHeldOrFailedDrive() {
        QFETCH(QString, state);
        QFETCH(QString, stateText);
        ControllerRig rig;
        if (state == "blocked") {
            rig.addHolder(400, "writer", {{"3", u'w'}});
        } else if (state == "failed") {
            rig.fake.disk->unmountResult = DiskOutcome::failure("refused");
            rig.fake.disk->forceResult = DiskOutcome::failure("refused again");
        } else {
            rig.addHolder(400, "writer", {{"3", u'w'}});
            rig.fake.disk->unmountResult = DiskOutcome::failure("target is busy");
            rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.claimed = true; });
        }
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        TrayIcon tray(*rig.c, view, *rig.fake.platform.clock);
        QVERIFY(registered(tray));
        QCOMPARE(itemProperty("Status").toString(), "Active");
        const QString mountedTip = "storage — " + Strings::text("state.mounted");
        QCOMPARE(tray.toolTip(), "Tarnwick\n" + mountedTip);

        rig.c->detach(false);
        if (state == "held") {
            QTRY_COMPARE(rig.c->phase(), Phase::blocked());
            rig.c->forceDetach();
        }
        QTRY_VERIFY(rig.settled());
        const QString tip = "storage — " + stateText;
        QCOMPARE(tray.toolTip(), "Tarnwick\n" + tip);
        QCOMPARE(rig.c->menuBarSymbol(), "externaldrive.badge.exclamationmark");
        QTRY_COMPARE(itemProperty("Status").toString(), "NeedsAttention");
        const QVariant toolTip = itemProperty("ToolTip");
        const auto shown = qdbus_cast<StatusNotifierItem::ToolTip>(toolTip);
        QCOMPARE(shown.title, "Tarnwick");
        QCOMPARE(shown.text, tip);
        QVERIFY(!shown.icon.isEmpty());
    }

    // On a dark desktop the icon is drawn in its light text colour, not the fixed dark fill.
    void trayIconFollowsTheDesktopsColours() {
        ControllerRig rig;
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        TrayIcon tray(*rig.c, view, *rig.fake.platform.clock);
        QVERIFY(registered(tray));
        const QPalette before = QApplication::palette();
        QPalette dark = before;
        dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
        dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        QApplication::setPalette(dark);
        const auto lightest = [&] {
            const auto pixmaps =
                qdbus_cast<StatusNotifierItem::Pixmaps>(itemProperty("IconPixmap"));
            // Every opaque pixel's brightness, ARGB in network byte order.
            int darkest = 255;
            bool any = false;
            for (const auto& p : pixmaps)
                for (qsizetype i = 0; i + 3 < p.argb.size(); i += 4)
                    if (quint8(p.argb[i]) == 255) {
                        any = true;
                        darkest =
                            std::min({darkest, int(quint8(p.argb[i + 1])),
                                      int(quint8(p.argb[i + 2])), int(quint8(p.argb[i + 3]))});
                    }
            return any ? darkest : -1;
        };
        QTRY_COMPARE(lightest(), 0xee);
        QApplication::setPalette(before);
    }

    // Blocked, failed and held are each notified once while the window is closed, with an
    // action that opens it; nothing is notified while the window is on show.
    void blockedAndFailedAreNotifiedOnce() {
        ControllerRig rig;
        rig.addHolder(400, "writer", {{"3", u'w'}});
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        TrayIcon tray(*rig.c, view, *rig.fake.platform.clock);
        FreedesktopNotifier notifier;
        DriveNotices notices(*rig.c, notifier, view);
        connect(&notices, &DriveNotices::openRequested, &tray, &TrayIcon::present);
        m_server.received.clear();
        m_server.actions.clear();

        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        // A refresh announces the same state again: no news.
        const int renders = view.renders();
        rig.c->requestRefresh();
        QTRY_VERIFY(view.renders() > renders);
        QTRY_COMPARE(m_server.received.size(), 1);
        QCOMPARE(m_server.received.first(), Strings::format("notify.blocked.title", "storage") +
                                                "|" + Strings::text("notify.blocked.body"));
        QCOMPARE(m_server.actions.first(), (QStringList{"default", Strings::text("action.open")}));
        QTest::qWait(200);
        QCOMPARE(m_server.received.size(), 1);

        // The user clicks the notification: the window opens.
        QVERIFY(!view.isVisible());
        emit m_server.ActionInvoked(1, "default");
        QTRY_VERIFY(view.isVisible());

        // With the window on show, a failure is seen there and not notified.
        rig.holders.clear();
        rig.fake.disk->unmountResult = DiskOutcome::failure("refused");
        rig.fake.disk->forceResult = DiskOutcome::failure("refused again");
        rig.c->retryDetach();
        QTRY_VERIFY(rig.settled());
        QVERIFY(rig.c->phase().is(Phase::Kind::failed));
        QTest::qWait(200);
        QCOMPARE(m_server.received.size(), 1);

        // Closed, the next failure is notified with the tool's words.
        view.hide();
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QTRY_COMPARE(m_server.received.size(), 2);
        QCOMPARE(m_server.received.last(),
                 Strings::format("notify.failed.title", "storage") + "|" + rig.c->phase().message);
    }
};

int main(int argc, char** argv) {
    // The display and the bus must exist before the application connects to them.
    if (const QString reason = XvfbDisplay::unavailableReason(); !reason.isEmpty()) {
        qWarning("SKIP: %s", qPrintable(reason));
        return 0;
    }
    XvfbDisplay display;
    const QString name = display.start();
    PrivateSessionBus bus;
    const QString address = bus.start();
    if (name.isEmpty() || address.isEmpty()) {
        qCritical("no X server or session bus could be started");
        return 1;
    }
    qputenv("DISPLAY", name.toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // Qt asks a StatusNotifier watcher once per process whether a host is there, with a call
    // that blocks; asked now, before this very process hosts the watcher, it does not wait on
    // itself for the call's timeout. Tarnwick's own item asks the bus without blocking on it.
    QSystemTrayIcon::isSystemTrayAvailable();
    TestTrayIcon test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_trayicon.moc"
