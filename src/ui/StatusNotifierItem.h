#pragma once

#include <QDBusArgument>
#include <QIcon>
#include <QObject>
#include <QPoint>

// The tray icon as a freedesktop StatusNotifierItem, for panels whose tray is a
// StatusNotifier host (Xfce, KDE Plasma, GNOME's AppIndicator extension). Qt's own item drops
// the position a host reports with a click, and without it the popup cannot be placed next to
// the icon; this one passes it on.
class StatusNotifierItem : public QObject {
    Q_OBJECT
  public:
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

    explicit StatusNotifierItem(QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Whether a StatusNotifier host's watcher is on the session bus now.
    static bool watcherPresent();
    // Registers the item on the session bus and with the watcher (again whenever a watcher
    // appears); false when the bus refused the item.
    bool show();
    bool isShown() const { return m_shown; }
    QString serviceName() const { return m_service; }

    // iconName: a name in the icon theme that a host may draw in its panel's colours; icon: the
    // pictures for hosts that do not find it.
    void setIcon(const QString& iconName, const QIcon& icon);
    void setToolTip(const QString& title, const QString& text);
    // A state that wants the user's attention (a blocked or failed detach).
    void setNeedsAttention(bool on);

  signals:
    // A primary click on the icon, at this point of the screen (0, 0 when the host did not say).
    void activated(QPoint at);
    void contextMenuRequested(QPoint at);

  private:
    friend class StatusNotifierItemAdaptor;
    void registerWithWatcher();

    QString m_service;
    bool m_shown = false;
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
