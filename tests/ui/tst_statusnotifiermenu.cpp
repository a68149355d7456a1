// The tray item's menu and its host, on a session bus of the test's own: a StatusNotifier
// watcher that treats items as GNOME's AppIndicator extension does (it reads an item's Id and
// Menu and lets go of an item without them, saying so), the com.canonical.dbusmenu menu as a
// host reads and clicks it, and what the program does when no host keeps the item.
#include "controller/ControllerRig.h"
#include "fakes/SessionBus.h"
#include "ui/DBusMenu.h"
#include "ui/MenuView.h"
#include "ui/StatusNotifierItem.h"
#include "ui/TrayIcon.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTextDocument>

namespace {

const QString watcherName = "org.kde.StatusNotifierWatcher";
const QString watcherPath = "/StatusNotifierWatcher";

// A call on the host's connection, answered while the event loop runs: the item lives in
// this very process, so a blocking call would wait on itself.
QDBusMessage callOn(QDBusConnection& bus, QDBusMessage call) {
    QDBusPendingCall pending = bus.asyncCall(call);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000)) return {};
    return pending.reply();
}

} // namespace

// Stands in for a StatusNotifier watcher and host as GNOME's AppIndicator extension is one: it
// answers a registration at once, then reads the item's Id and Menu; an item without either it
// destroys, with StatusNotifierItemUnregistered. It names a well-known item by that name.
class ExtensionWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registered)
  public:
    enum class Mode { keep, drop, dropSilently };

    explicit ExtensionWatcher(QDBusConnection& bus) : m_bus(bus) {}

    Mode mode = Mode::keep;
    bool host = true;
    QStringList items;           // the ids of the items it shows
    QStringList registrations;   // what each RegisterStatusNotifierItem was given
    QList<QVariantMap> readings; // the Id and Menu read from each item

    bool hostRegistered() const { return host; }
    int protocolVersion() const { return 0; }
    QStringList registered() const { return items; }

  public slots:
    void RegisterStatusNotifierItem(const QString& service) {
        registrations << service;
        const bool path = service.startsWith('/');
        const QString busName = path ? message().service() : service;
        const QString objectPath = path ? service : "/StatusNotifierItem";
        const QString id = path ? busName + "@" + objectPath : service;
        // Read after the answer, as the extension's proxy does.
        QMetaObject::invokeMethod(
            this, [=] { read(id, busName, objectPath); }, Qt::QueuedConnection);
    }
    void RegisterStatusNotifierHost(const QString&) {
        sendErrorReply(QDBusError::NotSupported, "additional hosts are not supported");
    }

  signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

  private:
    QVariant property(const QString& busName, const QString& path, const QString& name) {
        QDBusMessage get =
            QDBusMessage::createMethodCall(busName, path, "org.freedesktop.DBus.Properties", "Get");
        get << QString("org.kde.StatusNotifierItem") << name;
        const QDBusMessage reply = callOn(m_bus, get);
        if (reply.type() != QDBusMessage::ReplyMessage) return {};
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    void read(const QString& id, const QString& busName, const QString& path) {
        QVariantMap reading;
        for (const QString& name : {QString("Id"), QString("Menu")})
            if (const QVariant value = property(busName, path, name); value.isValid())
                reading.insert(name, value);
        readings << reading;
        const bool complete = reading.contains("Id") && reading.contains("Menu");
        if (complete && mode == Mode::keep) {
            if (!items.contains(id)) items << id;
            emit StatusNotifierItemRegistered(id);
            return;
        }
        items.removeAll(id);
        if (mode != Mode::dropSilently) emit StatusNotifierItemUnregistered(id);
    }

    QDBusConnection& m_bus;
};

Q_DECLARE_METATYPE(ExtensionWatcher::Mode)

class TestStatusNotifierMenu : public QObject {
    Q_OBJECT
    QDBusConnection m_host{QString()};
    std::unique_ptr<ExtensionWatcher> m_watcher;

    // A call of the tray's menu as a host makes it.
    QDBusMessage callMenu(const TrayIcon& tray, const QString& method, const QVariantList& args) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            tray.statusNotifierItem()->serviceName(), DBusMenu::path, DBusMenu::interface, method);
        call.setArguments(args);
        return callOn(m_host, call);
    }

    QVariant menuProperty(const TrayIcon& tray, const QString& name) {
        QDBusMessage get =
            QDBusMessage::createMethodCall(tray.statusNotifierItem()->serviceName(), DBusMenu::path,
                                           "org.freedesktop.DBus.Properties", "Get");
        get << DBusMenu::interface << name;
        return callOn(m_host, get).arguments().value(0).value<QDBusVariant>().variant();
    }

    // The whole menu as GetLayout gives it: the root's children, each its properties.
    QList<DBusMenu::Layout> layout(const TrayIcon& tray, uint* revision = nullptr) {
        const QDBusMessage reply = callMenu(tray, "GetLayout", {0, -1, QStringList()});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return {};
        if (revision) *revision = reply.arguments().at(0).toUInt();
        const auto root = qdbus_cast<DBusMenu::Layout>(reply.arguments().at(1));
        if (root.id != 0 || root.properties.value("children-display") != "submenu") return {};
        QList<DBusMenu::Layout> children;
        for (const QDBusVariant& child : root.children)
            children << qdbus_cast<DBusMenu::Layout>(child.variant());
        return children;
    }

    static QStringList labels(const QList<DBusMenu::Layout>& items) {
        QStringList out;
        for (const auto& item : items)
            out << (item.properties.value("type") == "separator"
                        ? "---"
                        : item.properties.value("label").toString() +
                              (item.properties.value("enabled", true).toBool() ? "" : " (off)"));
        return out;
    }

    void click(const TrayIcon& tray, int id, const QString& event = "clicked") {
        const QDBusMessage reply =
            callMenu(tray, "Event", {id, event, QVariant::fromValue(QDBusVariant(QString())), 0u});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    }

    // Waits for the item's verdict; with look, the clock comes to the look after each
    // registration, again and again, as long as the verdict is not there.
    static bool settles(ControllerRig& rig, const TrayIcon& tray,
                        StatusNotifierItem::Hosting hosting, bool look = true) {
        const auto reached = [&] {
            return tray.statusNotifierItem() && tray.statusNotifierItem()->hosting() == hosting;
        };
        for (int i = 0; i < 50 && look; ++i) {
            if (QTest::qWaitFor(reached, 100)) return true;
            rig.fake.clock->advance(StatusNotifierItem::hostCheckDelay);
        }
        return QTest::qWaitFor(reached);
    }

    static bool ordinaryWindow(const QWidget& view) {
        return !(view.windowFlags() & Qt::FramelessWindowHint) &&
               (view.windowFlags() & Qt::WindowType_Mask) == Qt::Window;
    }

  private slots:
    void initTestCase() {
        m_host =
            QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "host");
        QVERIFY(m_host.isConnected());
        qDBusRegisterMetaType<DBusMenu::Layout>();
        qDBusRegisterMetaType<DBusMenu::ItemProperties>();
        qDBusRegisterMetaType<QList<DBusMenu::ItemProperties>>();
        qDBusRegisterMetaType<DBusMenu::ItemPropertyNames>();
        qDBusRegisterMetaType<QList<DBusMenu::ItemPropertyNames>>();
        qDBusRegisterMetaType<DBusMenu::Event>();
        qDBusRegisterMetaType<QList<DBusMenu::Event>>();
    }

    void init() {
        m_watcher = std::make_unique<ExtensionWatcher>(m_host);
        QVERIFY(m_host.registerObject(watcherPath, m_watcher.get(),
                                      QDBusConnection::ExportAllContents));
        QVERIFY(m_host.registerService(watcherName));
    }

    void cleanup() {
        m_host.unregisterService(watcherName);
        m_host.unregisterObject(watcherPath);
        m_watcher.reset();
    }

    // The extension reads Id and Menu and keeps the item; the menu has the drive's state (its
    // name as it is, '_' escaped from the mnemonic, '<b>' left as text) and the actions.
    void theHostKeepsTheItemAndReadsItsMenu() {
        ControllerRig rig;
        const QString name = "my_drive <b>x</b>";
        rig.fake.disk->set(ControllerRig::uuid, [&](auto& v) { v.name = name; });
        rig.fake.volumes->setVolumes(
            {{rig.mountPath, true, false, false, ControllerRig::uuid, name}});
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        TrayIcon tray(*rig.c, view, *rig.fake.platform.clock);
        QVERIFY(tray.statusNotifierItem());
        const QString service = tray.statusNotifierItem()->serviceName();
        QTRY_COMPARE(m_watcher->items, QStringList{service});
        QVERIFY(settles(rig, tray, StatusNotifierItem::Hosting::hosted));
        QCOMPARE(m_watcher->items, QStringList{service});
        QCOMPARE(m_watcher->readings.size(), 1);
        QCOMPARE(m_watcher->readings[0].value("Menu").value<QDBusObjectPath>().path(),
                 DBusMenu::path);
        QVERIFY(!m_watcher->readings[0].value("Id").toString().isEmpty());
        QVERIFY(tray.hasTray());
        QVERIFY(!view.isVisible()); // the tray is there: nothing opens by itself

        QCOMPARE(menuProperty(tray, "Version").toUInt(), 3u);
        QCOMPARE(menuProperty(tray, "Status").toString(), "normal");
        QCOMPARE(menuProperty(tray, "TextDirection").toString(), "ltr");
        QCOMPARE(menuProperty(tray, "IconThemePath").toStringList(), QStringList());
        const QList<DBusMenu::Layout> items = layout(tray);
        QCOMPARE(labels(items),
                 (QStringList{"my__drive <b>x</b> — " + Strings::text("state.mounted") + " (off)",
                              "---", Strings::text("action.open"), Strings::text("action.detach"),
                              "---", Strings::text("action.quit")}));
        for (const auto& item : items)
            QVERIFY2(item.children.isEmpty(), qPrintable(QString::number(item.id)));

        // The tooltip is markup to a host: the name goes escaped, to be shown as it is; so it
        // does in Qt's own tooltip of an XEmbed tray.
        QDBusMessage get = QDBusMessage::createMethodCall(service, "/StatusNotifierItem",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << QString("org.kde.StatusNotifierItem") << QString("ToolTip");
        const auto tip = qdbus_cast<StatusNotifierItem::ToolTip>(
            callOn(m_host, get).arguments().value(0).value<QDBusVariant>().variant());
        QCOMPARE(tip.text, "my_drive &lt;b&gt;x&lt;/b&gt; — " + Strings::text("state.mounted"));
        const auto* xembed = tray.findChild<QSystemTrayIcon*>();
        QVERIFY(xembed);
        QTextDocument shown;
        shown.setHtml(xembed->toolTip());
        QCOMPARE(shown.toPlainText(), tray.toolTip());
        QVERIFY(tray.toolTip().contains(name));
    }

    // Detach clicked in the host's menu detaches; the menu follows: Detach is off while it
    // works, then Mount again takes its place (a new layout), and clicking that mounts the
    // drive; a late click on the Detach that has gone does nothing.
    void clickingTheMenuRunsItsActions() {
        ControllerRig rig;
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        TrayIcon tray(*rig.c, view, *rig.fake.platform.clock);
        QVERIFY(settles(rig, tray, StatusNotifierItem::Hosting::hosted));
        const QString service = tray.statusNotifierItem()->serviceName();
        QVERIFY(m_host.connect(service, DBusMenu::path, DBusMenu::interface, "LayoutUpdated", this,
                               SLOT(recordLayout(QDBusMessage))));
        QVERIFY(m_host.connect(service, DBusMenu::path, DBusMenu::interface,
                               "ItemsPropertiesUpdated", this,
                               SLOT(recordProperties(QDBusMessage))));
        m_layouts.clear();
        m_properties.clear();
        uint before = 0;
        QCOMPARE(layout(tray, &before).size(), 6);

        click(tray, TrayMenuEntry::detachId);
        QTRY_VERIFY(rig.fake.disk->calls().contains("unmountDisk " + ControllerRig::disk));
        QTRY_COMPARE(rig.c->presence().kind, DiskPresence::Kind::unmounted);
        QTRY_VERIFY(!m_layouts.isEmpty());
        uint after = 0;
        const QList<DBusMenu::Layout> detached = layout(tray, &after);
        QVERIFY(after > before);
        QCOMPARE(m_layouts.last().value(0).toUInt(), after);
        QCOMPARE(m_layouts.last().value(1).toInt(), 0);
        QCOMPARE(labels(detached).mid(2, 2),
                 (QStringList{Strings::text("action.open"), Strings::text("action.reattach")}));
        QCOMPARE(detached[3].id, int(TrayMenuEntry::mountId));
        // While it worked, Detach was off and the state said so: items changed in place.
        bool detachOff = false, stateChanged = false;
        for (const QVariantList& args : m_properties)
            for (const auto& item : qdbus_cast<QList<DBusMenu::ItemProperties>>(args.value(0))) {
                detachOff |= item.id == TrayMenuEntry::detachId &&
                             !item.properties.value("enabled").toBool();
                stateChanged |= item.id == TrayMenuEntry::stateId &&
                                !item.properties.value("label").toString().isEmpty();
            }
        QVERIFY(detachOff);
        QVERIFY(stateChanged);

        const QDBusMessage late = callMenu(tray, "Event",
                                           {int(TrayMenuEntry::detachId), QString("clicked"),
                                            QVariant::fromValue(QDBusVariant(QString())), 0u});
        QCOMPARE(late.type(), QDBusMessage::ErrorMessage);
        click(tray, TrayMenuEntry::mountId);
        QTRY_VERIFY(rig.fake.disk->calls().contains("mountDisk " + ControllerRig::disk));
        QTRY_COMPARE(rig.c->presence().kind, DiskPresence::Kind::mounted);
        QTRY_COMPARE(labels(layout(tray)).value(3), Strings::text("action.detach"));

        // Open shows the window; Quit asks the program to end.
        QSignalSpy quit(&tray, &TrayIcon::quitRequested);
        click(tray, TrayMenuEntry::openId);
        QTRY_VERIFY(view.isVisible());
        click(tray, TrayMenuEntry::quitId);
        QTRY_COMPARE(quit.size(), 1);
    }

    // What a host may ask besides the layout, and what it must not be able to do: click the
    // state line or an item that is not there, or act on an event other than a click.
    void theMenuAnswersWhatTheProtocolAsks() {
        ControllerRig rig;
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        TrayIcon tray(*rig.c, view, *rig.fake.platform.clock);
        QVERIFY(settles(rig, tray, StatusNotifierItem::Hosting::hosted));
        const int detach = TrayMenuEntry::detachId, missing = 99;

        QDBusMessage reply =
            callMenu(tray, "GetGroupProperties",
                     {QVariant::fromValue(QList<int>{TrayMenuEntry::stateId, detach, missing}),
                      QStringList{"label"}});
        const auto group = qdbus_cast<QList<DBusMenu::ItemProperties>>(reply.arguments().value(0));
        QCOMPARE(group.size(), 2);
        QCOMPARE(group[0].id, int(TrayMenuEntry::stateId));
        QCOMPARE(group[0].properties.keys(), QStringList{"label"});
        QCOMPARE(group[1].properties, (QVariantMap{{"label", Strings::text("action.detach")}}));

        reply = callMenu(tray, "GetProperty", {detach, QString("enabled")});
        QCOMPARE(reply.arguments().value(0).value<QDBusVariant>().variant(), QVariant(true));
        QCOMPARE(callMenu(tray, "GetProperty", {missing, QString("label")}).type(),
                 QDBusMessage::ErrorMessage);
        QCOMPARE(callMenu(tray, "GetLayout", {missing, -1, QStringList()}).type(),
                 QDBusMessage::ErrorMessage);
        reply = callMenu(tray, "GetLayout", {detach, 0, QStringList{"label"}});
        const auto one = qdbus_cast<DBusMenu::Layout>(reply.arguments().value(1));
        QCOMPARE(one.id, detach);
        QCOMPARE(one.properties, (QVariantMap{{"label", Strings::text("action.detach")}}));
        // Depth 0: the root alone.
        reply = callMenu(tray, "GetLayout", {0, 0, QStringList()});
        QVERIFY(qdbus_cast<DBusMenu::Layout>(reply.arguments().value(1)).children.isEmpty());

        reply = callMenu(tray, "AboutToShow", {0});
        QCOMPARE(reply.arguments().value(0), QVariant(false));
        reply = callMenu(tray, "AboutToShowGroup",
                         {QVariant::fromValue(QList<int>{0, detach, missing})});
        QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().value(0)), QList<int>());
        QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().value(1)), QList<int>{missing});

        QCOMPARE(callMenu(tray, "Event",
                          {missing, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u})
                     .type(),
                 QDBusMessage::ErrorMessage);
        const auto event = [](int id, const QString& what) {
            return DBusMenu::Event{id, what, QDBusVariant(QString()), 0};
        };
        reply = callMenu(tray, "EventGroup",
                         {QVariant::fromValue(QList<DBusMenu::Event>{event(missing, "clicked")})});
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        // The state line clicked, Detach only hovered over, an item that is not there: nothing
        // is done, and only the missing one is named.
        reply = callMenu(tray, "EventGroup",
                         {QVariant::fromValue(QList<DBusMenu::Event>{
                             event(TrayMenuEntry::stateId, "clicked"), event(detach, "hovered"),
                             event(missing, "clicked")})});
        QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().value(0)), QList<int>{missing});
        click(tray, TrayMenuEntry::stateId);
        click(tray, detach, "opened");
        QTest::qWait(100);
        QVERIFY(!rig.fake.disk->calls().contains("unmountDisk " + ControllerRig::disk));
        QVERIFY(!view.isVisible());
        // The same clicked as one of a group acts.
        reply = callMenu(tray, "EventGroup",
                         {QVariant::fromValue(QList<DBusMenu::Event>{event(detach, "clicked")})});
        QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().value(0)), QList<int>());
        QTRY_VERIFY(rig.fake.disk->calls().contains("unmountDisk " + ControllerRig::disk));
        QTRY_VERIFY(rig.settled());
    }

    // However the host lets the item go, or when there is none, the window opens as an
    // ordinary window; once a host is back, the item is registered again and the window is
    // the icon's popup once more.
    void aHostDroppingTheItemOpensTheWindow_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("byTheLook"); // found only by the look after the registration
        QTest::newRow("dropped, with StatusNotifierItemUnregistered") << "drop" << false;
        QTest::newRow("dropped without a word: no longer listed") << "silent" << true;
        QTest::newRow("a watcher without a host") << "nohost" << false;
        QTest::newRow("the panel quits") << "quit" << false;
    }
    void aHostDroppingTheItemOpensTheWindow() {
        QFETCH(QString, how);
        QFETCH(bool, byTheLook);
        if (how == "drop") m_watcher->mode = ExtensionWatcher::Mode::drop;
        if (how == "silent") m_watcher->mode = ExtensionWatcher::Mode::dropSilently;
        if (how == "nohost") m_watcher->host = false;
        ControllerRig rig;
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        TrayIcon tray(*rig.c, view, *rig.fake.platform.clock);
        QVERIFY(tray.statusNotifierItem());
        QVERIFY(tray.isPopup());
        if (how == "quit") {
            QVERIFY(settles(rig, tray, StatusNotifierItem::Hosting::hosted));
            QVERIFY(!view.isVisible());
            QVERIFY(m_host.unregisterService(watcherName));
        }
        if (byTheLook) {
            QTRY_COMPARE(m_watcher->readings.size(), 1);
            QTest::qWait(200);
            QCOMPARE(tray.statusNotifierItem()->hosting(), StatusNotifierItem::Hosting::asking);
            QVERIFY(!view.isVisible());
        }
        QVERIFY(settles(rig, tray, StatusNotifierItem::Hosting::dropped, byTheLook));
        QTRY_VERIFY(view.isVisible());
        QVERIFY(!tray.hasTray());
        QVERIFY(!tray.isPopup());
        if (how == "drop" || how == "silent") QVERIFY(m_watcher->items.isEmpty());
        QVERIFY(ordinaryWindow(view));

        // A host again: the same item registers anew and is kept.
        const int registrations = m_watcher->registrations.size();
        m_watcher->mode = ExtensionWatcher::Mode::keep;
        m_watcher->host = true;
        if (how == "quit")
            QVERIFY(m_host.registerService(watcherName));
        else
            emit m_watcher->StatusNotifierHostRegistered();
        QTRY_VERIFY(m_watcher->registrations.size() > registrations);
        QCOMPARE(m_watcher->registrations.last(), tray.statusNotifierItem()->serviceName());
        QTRY_COMPARE(m_watcher->items, QStringList{tray.statusNotifierItem()->serviceName()});
        QVERIFY(settles(rig, tray, StatusNotifierItem::Hosting::hosted));
        QVERIFY(tray.hasTray());
        QVERIFY(tray.isPopup());
        QVERIFY(view.windowFlags() & Qt::FramelessWindowHint);
        // The window the user had open stays open, now beside the icon.
        QVERIFY(view.isVisible());
    }

  public slots:
    void recordLayout(const QDBusMessage& m) { m_layouts << m.arguments(); }
    void recordProperties(const QDBusMessage& m) { m_properties << m.arguments(); }

  private:
    QList<QVariantList> m_layouts, m_properties;
};

int main(int argc, char** argv) {
    PrivateSessionBus bus;
    const QString address = bus.start(false);
    if (address.isEmpty()) {
        qCritical("no session bus could be started");
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    Strings::install(app);
    // Qt asks a StatusNotifier watcher once per process whether a host is there, with a call
    // that blocks: asked before this process hosts one, it does not wait on itself.
    QSystemTrayIcon::isSystemTrayAvailable();
    TestStatusNotifierMenu test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_statusnotifiermenu.moc"
