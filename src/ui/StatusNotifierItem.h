#pragma once

#include "DBusMenu.h"
#include "platform/Clock.h"

#include <QDBusArgument>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <memory>

// The tray icon as a freedesktop StatusNotifierItem, for panels whose tray is a
// StatusNotifier host (Xfce, KDE Plasma, GNOME's AppIndicator extension). Qt's own item drops
// the position a host reports with a click, and without it the popup cannot be placed next to
// the icon; this one passes it on. It carries a menu of its own (hosts drop an item without
// one) and follows whether a host keeps it: a watcher alone shows nothing.
class StatusNotifierItem : public QObject {
    Q_OBJECT
  public:
    // How long after its registration the item looks whether the watcher still lists it: a
    // host that rejects an item drops it within that time, and may not say so (GNOME's
    // AppIndicator extension reads an item's Id and Menu up to three times, a second apart).
    static constexpr std::chrono::milliseconds hostCheckDelay{5000};

    // Whether a host keeps the item: asking until the watcher has answered and the item was
    // still listed a moment later; dropped when there is no watcher or no host, or the host
    // let the item go.
    enum class Hosting { asking, hosted, dropped };

    // One picture of the icon, as the protocol carries it: ARGB32 in network byte order.
    struct Pixmap {
        int width = 0;
        int height = 0;
        QByteArray argb;
    };
    using Pixmaps = QList<Pixmap>;
    struct ToolTip {
        QString iconName;
        Pixmaps icon;
        QString title;
        QString text;
    };

    // The clock times the look, a moment after each registration, whether the item is kept.
    explicit StatusNotifierItem(Clock& clock, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Whether a StatusNotifier host's watcher is on the session bus now.
    static bool watcherPresent();
    // Registers the item and its menu on the session bus and with the watcher (again whenever a
    // watcher or a host appears); false when the bus refused the item.
    bool show();
    bool isShown() const { return m_shown; }
    Hosting hosting() const { return m_hosting; }
    QString serviceName() const { return m_service; }
    // The menu a host draws at the icon.
    DBusMenu& menu() { return m_menu; }

    // iconName: a name in the icon theme that a host may draw in its panel's colours; icon: the
    // pictures for hosts that do not find it.
    void setIcon(const QString& iconName, const QIcon& icon);
    // Plain text, shown as it is.
    void setToolTip(const QString& title, const QString& text);
    // A state that wants the user's attention (a blocked or failed detach).
    void setNeedsAttention(bool on);

  signals:
    // A primary click on the icon, at this point of the screen (0, 0 when the host did not say).
    void activated(QPoint at);
    void contextMenuRequested(QPoint at);
    void hostingChanged(StatusNotifierItem::Hosting hosting);

  private slots:
    // The watcher's signals.
    void itemUnregistered(const QString& item);
    void hostRegistered();

  private:
    friend class StatusNotifierItemAdaptor;
    void registerWithWatcher();
    void askForHost(int attempt);
    void checkListed(int attempt);
    // Whether a watcher's name for an item ("service", "service/path", ":1.5@/path") is ours.
    bool isOurs(const QString& item) const;
    void setHosting(Hosting hosting);

    Clock& m_clock;
    DBusMenu m_menu;
    QString m_service;
    bool m_shown = false;
    Hosting m_hosting = Hosting::asking;
    int m_attempt = 0; // the registration under way; answers to earlier ones are stale
    std::unique_ptr<Clock::Timer> m_listedCheck;
    QString m_iconName;
    Pixmaps m_pixmaps;
    QString m_title;
    QString m_toolTipTitle;
    QString m_toolTipText;
    bool m_attention = false;
    class StatusNotifierItemAdaptor* m_adaptor = nullptr;
};

Q_DECLARE_METATYPE(StatusNotifierItem::Pixmap)
Q_DECLARE_METATYPE(StatusNotifierItem::ToolTip)

QDBusArgument& operator<<(QDBusArgument& out, const StatusNotifierItem::Pixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& in, StatusNotifierItem::Pixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& out, const StatusNotifierItem::ToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& in, StatusNotifierItem::ToolTip& tip);
