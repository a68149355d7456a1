#include "StatusNotifierItem.h"

#include "platform/AppIdentity.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QtEndian>

Q_LOGGING_CATEGORY(lcTray, "tarnwick.tray", QtInfoMsg)

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemPath = QStringLiteral("/StatusNotifierItem");

// Asks the watcher for one of its properties without waiting; then calls back with the answer,
// invalid when the watcher did not give one.
template <typename Then> void watcherProperty(QObject* context, const QString& name, Then then) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << watcherService << name;
    auto* pending =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), context);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, context,
                     [then](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         const QDBusMessage reply = call->reply();
                         then(reply.type() == QDBusMessage::ReplyMessage
                                  ? reply.arguments().value(0).value<QDBusVariant>().variant()
                                  : QVariant());
                     });
}

StatusNotifierItem::Pixmaps pixmapsOf(const QIcon& icon) {
    StatusNotifierItem::Pixmaps pixmaps;
    for (int size : {16, 22, 24, 32, 48}) {
        QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) continue;
        StatusNotifierItem::Pixmap p{image.width(), image.height(), {}};
        p.argb.resize(qsizetype(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<quint32*>(p.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        pixmaps << p;
    }
    return pixmaps;
}

int itemNumber() {
    static int n = 0;
    return ++n;
}

} // namespace

QDBusArgument& operator<<(QDBusArgument& out, const StatusNotifierItem::Pixmap& pixmap) {
    out.beginStructure();
    out << pixmap.width << pixmap.height << pixmap.argb;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, StatusNotifierItem::Pixmap& pixmap) {
    in.beginStructure();
    in >> pixmap.width >> pixmap.height >> pixmap.argb;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const StatusNotifierItem::ToolTip& tip) {
    out.beginStructure();
    out << tip.iconName << tip.icon << tip.title << tip.text;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, StatusNotifierItem::ToolTip& tip) {
    in.beginStructure();
    in >> tip.iconName >> tip.icon >> tip.title >> tip.text;
    in.endStructure();
    return in;
}

// The object on the bus: the protocol's properties, methods and signals.
class StatusNotifierItemAdaptor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(StatusNotifierItem::Pixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(StatusNotifierItem::Pixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ iconName)
    Q_PROPERTY(StatusNotifierItem::Pixmaps AttentionIconPixmap READ iconPixmap)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(StatusNotifierItem::ToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
  public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem& item) : m_item(item) {}

    QString category() const { return QStringLiteral("Hardware"); }
    QString id() const { return QLatin1String(AppIdentity::desktopId); }
    QString title() const { return m_item.m_title; }
    QString status() const {
        return m_item.m_attention ? QStringLiteral("NeedsAttention") : QStringLiteral("Active");
    }
    int windowId() const { return 0; }
    QString iconName() const { return m_item.m_iconName; }
    StatusNotifierItem::Pixmaps iconPixmap() const { return m_item.m_pixmaps; }
    QString empty() const { return {}; }
    StatusNotifierItem::Pixmaps noPixmaps() const { return {}; }
    // The protocol's tooltip is markup, which hosts draw as such (Plasma, waybar): the texts go
    // escaped, so a name shows as it is.
    StatusNotifierItem::ToolTip toolTip() const {
        return {m_item.m_iconName, m_item.m_pixmaps, m_item.m_toolTipTitle.toHtmlEscaped(),
                m_item.m_toolTipText.toHtmlEscaped()};
    }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(DBusMenu::path); }

  public slots:
    void Activate(int x, int y) { emit m_item.activated(QPoint(x, y)); }
    // The window is the item's one face: a middle click opens it too.
    void SecondaryActivate(int x, int y) { emit m_item.activated(QPoint(x, y)); }
    void ContextMenu(int x, int y) { emit m_item.contextMenuRequested(QPoint(x, y)); }
    void Scroll(int, const QString&) {}

  signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

  private:
    StatusNotifierItem& m_item;
};

StatusNotifierItem::StatusNotifierItem(Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock) {
    qDBusRegisterMetaType<Pixmap>();
    qDBusRegisterMetaType<Pixmaps>();
    qDBusRegisterMetaType<ToolTip>();
    m_title = QCoreApplication::applicationName();
    m_adaptor = new StatusNotifierItemAdaptor(*this);
    m_adaptor->setParent(this);
    m_service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                    .arg(QCoreApplication::applicationPid())
                    .arg(itemNumber());
}

StatusNotifierItem::~StatusNotifierItem() {
    if (!m_shown) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(itemPath);
    m_menu.unexportFrom(bus);
    bus.unregisterService(m_service);
}

bool StatusNotifierItem::watcherPresent() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(watcherService).value();
}

bool StatusNotifierItem::show() {
    if (m_shown) return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(itemPath, m_adaptor,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties))
        return false;
    if (!m_menu.exportOn(bus)) {
        bus.unregisterObject(itemPath);
        return false;
    }
    if (!bus.registerService(m_service)) {
        bus.unregisterObject(itemPath);
        m_menu.unexportFrom(bus);
        return false;
    }
    m_shown = true;
    // A panel restarted, or started after us, brings a new watcher: tell it about the item. A
    // panel that quits takes its host along.
    auto* watcher = new QDBusServiceWatcher(watcherService, bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this,
            &StatusNotifierItem::registerWithWatcher);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        qCInfo(lcTray) << "the tray's watcher has gone";
        ++m_attempt;
        m_listedCheck.reset();
        setHosting(Hosting::dropped);
    });
    bus.connect(watcherService, watcherPath, watcherService,
                QStringLiteral("StatusNotifierItemUnregistered"), this,
                SLOT(itemUnregistered(QString)));
    bus.connect(watcherService, watcherPath, watcherService,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::registerWithWatcher() {
    const int attempt = ++m_attempt;
    m_listedCheck.reset();
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcherService, watcherPath, watcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    // Not waited for: the watcher may be a panel that is busy starting.
    auto* pending =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, attempt](QDBusPendingCallWatcher* reply) {
                reply->deleteLater();
                if (attempt != m_attempt) return;
                if (reply->isError()) {
                    qCInfo(lcTray)
                        << "the tray's watcher refused the item:" << reply->error().message();
                    setHosting(Hosting::dropped);
                    return;
                }
                askForHost(attempt);
            });
}

void StatusNotifierItem::askForHost(int attempt) {
    watcherProperty(this, QStringLiteral("IsStatusNotifierHostRegistered"),
                    [this, attempt](const QVariant& answer) {
                        if (attempt != m_attempt) return;
                        // No host draws the item: wait for one (StatusNotifierHostRegistered).
                        if (answer.isValid() && !answer.toBool()) {
                            qCInfo(lcTray) << "a tray watcher runs, but no host shows its items";
                            setHosting(Hosting::dropped);
                            return;
                        }
                        // Looked at once the host has had time to read the item.
                        m_listedCheck = m_clock.every(hostCheckDelay, [this, attempt] {
                            // Stopped once the call is over (the timer is the one calling),
                            // unless a new registration has a timer of its own by then.
                            QMetaObject::invokeMethod(
                                this,
                                [this, attempt] {
                                    if (attempt == m_attempt) m_listedCheck.reset();
                                },
                                Qt::QueuedConnection);
                            checkListed(attempt);
                        });
                    });
}

void StatusNotifierItem::checkListed(int attempt) {
    watcherProperty(this, QStringLiteral("RegisteredStatusNotifierItems"),
                    [this, attempt](const QVariant& answer) {
                        if (attempt != m_attempt) return;
                        const QStringList items = answer.toStringList();
                        // A watcher that does not say is taken at its word of the registration.
                        const bool listed =
                            !answer.isValid() ||
                            std::any_of(items.begin(), items.end(),
                                        [this](const QString& item) { return isOurs(item); });
                        if (!listed) qCInfo(lcTray) << "the tray's host let the item go";
                        setHosting(listed ? Hosting::hosted : Hosting::dropped);
                    });
}

void StatusNotifierItem::itemUnregistered(const QString& item) {
    if (!isOurs(item)) return;
    qCInfo(lcTray) << "the tray's host dropped the item";
    ++m_attempt;
    m_listedCheck.reset();
    setHosting(Hosting::dropped);
}

void StatusNotifierItem::hostRegistered() {
    // A host that starts later, or again: it reads the items the watcher has, ours among them
    // once it is registered anew.
    if (m_hosting != Hosting::hosted) registerWithWatcher();
}

bool StatusNotifierItem::isOurs(const QString& item) const {
    // A bus name holds neither '/' nor '@': what follows either is the object's path.
    const QString name = item.left(item.indexOf(QRegularExpression(QStringLiteral("[/@]"))));
    return name == m_service || name == QDBusConnection::sessionBus().baseService();
}

void StatusNotifierItem::setHosting(Hosting hosting) {
    if (hosting == m_hosting) return;
    if (hosting == Hosting::hosted && m_hosting == Hosting::dropped)
        qCInfo(lcTray) << "a tray's host shows the item again";
    m_hosting = hosting;
    emit hostingChanged(hosting);
}

void StatusNotifierItem::setIcon(const QString& iconName, const QIcon& icon) {
    m_iconName = iconName;
    m_pixmaps = pixmapsOf(icon);
    if (m_shown) {
        emit m_adaptor->NewIcon();
        emit m_adaptor->NewAttentionIcon();
    }
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& text) {
    if (title == m_toolTipTitle && text == m_toolTipText) return;
    m_toolTipTitle = title;
    m_toolTipText = text;
    if (m_shown) emit m_adaptor->NewToolTip();
}

void StatusNotifierItem::setNeedsAttention(bool on) {
    if (on == m_attention) return;
    m_attention = on;
    if (m_shown) emit m_adaptor->NewStatus(m_adaptor->status());
}

#include "StatusNotifierItem.moc"
