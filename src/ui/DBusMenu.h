#pragma once

#include "TrayMenu.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariantMap>

// A menu on the session bus as com.canonical.dbusmenu describes it, for a StatusNotifier host
// to draw at the icon (KDE Plasma, Xfce, GNOME's AppIndicator extension, waybar): the host
// reads the layout and the items' properties, and sends back which item was clicked.
class DBusMenu : public QObject {
    Q_OBJECT
  public:
    // One item and, to the depth asked for, its children: (ia{sv}av) on the bus.
    struct Layout {
        int id = 0;
        QVariantMap properties;
        QList<QDBusVariant> children; // each a Layout
    };
    // An item's properties: (ia{sv}).
    struct ItemProperties {
        int id = 0;
        QVariantMap properties;
    };
    // Properties an item no longer has: (ias).
    struct ItemPropertyNames {
        int id = 0;
        QStringList names;
    };
    // One event of EventGroup: (isvu).
    struct Event {
        int id = 0;
        QString eventId;
        QDBusVariant data;
        uint timestamp = 0;
    };

    static inline const QString path = QStringLiteral("/MenuBar");
    static inline const QString interface = QStringLiteral("com.canonical.dbusmenu");

    explicit DBusMenu(QObject* parent = nullptr);

    // Exports the menu at path on the session bus; false when the bus refused it.
    bool exportOn(QDBusConnection bus);
    void unexportFrom(QDBusConnection bus);
    // Puts these entries on show; a host is told what changed: a new layout, with a new
    // revision, when items came or went, else the properties that changed.
    void setEntries(const TrayMenu& entries);
    const TrayMenu& entries() const { return m_entries; }
    uint revision() const { return m_revision; }

    // An entry's properties as the protocol names them; its label escapes '_', which a host
    // would otherwise take for a mnemonic.
    static QVariantMap propertiesOf(const TrayMenuEntry& entry);

  signals:
    // The user clicked an enabled entry.
    void triggered(const TrayMenuEntry& entry);

  private:
    friend class DBusMenuAdaptor;
    const TrayMenuEntry* entry(int id) const;

    TrayMenu m_entries;
    uint m_revision = 1;
    class DBusMenuAdaptor* m_adaptor = nullptr;
};

Q_DECLARE_METATYPE(DBusMenu::Layout)
Q_DECLARE_METATYPE(DBusMenu::ItemProperties)
Q_DECLARE_METATYPE(DBusMenu::ItemPropertyNames)
Q_DECLARE_METATYPE(DBusMenu::Event)

QDBusArgument& operator<<(QDBusArgument& out, const DBusMenu::Layout& layout);
const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenu::Layout& layout);
QDBusArgument& operator<<(QDBusArgument& out, const DBusMenu::ItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenu::ItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& out, const DBusMenu::ItemPropertyNames& item);
const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenu::ItemPropertyNames& item);
QDBusArgument& operator<<(QDBusArgument& out, const DBusMenu::Event& event);
const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenu::Event& event);
