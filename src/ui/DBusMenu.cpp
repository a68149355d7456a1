#include "DBusMenu.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QGuiApplication>

QDBusArgument& operator<<(QDBusArgument& out, const DBusMenu::Layout& layout) {
    out.beginStructure();
    out << layout.id << layout.properties;
    out.beginArray(qMetaTypeId<QDBusVariant>());
    for (const QDBusVariant& child : layout.children)
        out << child;
    out.endArray();
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenu::Layout& layout) {
    in.beginStructure();
    in >> layout.id >> layout.properties;
    layout.children.clear();
    in.beginArray();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        layout.children << child;
    }
    in.endArray();
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const DBusMenu::ItemProperties& item) {
    out.beginStructure();
    out << item.id << item.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenu::ItemProperties& item) {
    in.beginStructure();
    in >> item.id >> item.properties;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const DBusMenu::ItemPropertyNames& item) {
    out.beginStructure();
    out << item.id << item.names;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenu::ItemPropertyNames& item) {
    in.beginStructure();
    in >> item.id >> item.names;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const DBusMenu::Event& event) {
    out.beginStructure();
    out << event.id << event.eventId << event.data << event.timestamp;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenu::Event& event) {
    in.beginStructure();
    in >> event.id >> event.eventId >> event.data >> event.timestamp;
    in.endStructure();
    return in;
}

namespace {

constexpr int rootId = 0;

QVariantMap only(const QVariantMap& properties, const QStringList& names) {
    if (names.isEmpty()) return properties;
    QVariantMap chosen;
    for (const QString& name : names)
        if (properties.contains(name)) chosen.insert(name, properties.value(name));
    return chosen;
}

QVariantMap rootProperties() {
    return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
}

// Whether two menus have the same items in the same order: then only properties changed.
bool sameItems(const TrayMenu& a, const TrayMenu& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.id == y.id && x.separator == y.separator;
    });
}

} // namespace

// The object on the bus: the protocol's methods, properties and signals.
class DBusMenuAdaptor : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
  public:
    explicit DBusMenuAdaptor(DBusMenu& menu) : m_menu(menu) {}

    uint version() const { return 3; }
    QString textDirection() const {
        return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                     : QStringLiteral("ltr");
    }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

  public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   DBusMenu::Layout& layout) {
        if (parentId == rootId) {
            layout = {rootId, only(rootProperties(), propertyNames), {}};
            // Every item is a child of the root: any depth but none brings them all.
            if (recursionDepth != 0)
                for (const TrayMenuEntry& e : m_menu.m_entries)
                    layout.children << QDBusVariant(QVariant::fromValue(DBusMenu::Layout{
                        e.id, only(DBusMenu::propertiesOf(e), propertyNames), {}}));
        } else if (const TrayMenuEntry* e = known(parentId)) {
            layout = {e->id, only(DBusMenu::propertiesOf(*e), propertyNames), {}};
        }
        return m_menu.m_revision;
    }

    QList<DBusMenu::ItemProperties> GetGroupProperties(const QList<int>& ids,
                                                       const QStringList& propertyNames) {
        QList<DBusMenu::ItemProperties> items;
        for (int id : ids) {
            if (id == rootId)
                items << DBusMenu::ItemProperties{id, only(rootProperties(), propertyNames)};
            else if (const TrayMenuEntry* e = m_menu.entry(id))
                items << DBusMenu::ItemProperties{id,
                                                  only(DBusMenu::propertiesOf(*e), propertyNames)};
        }
        return items;
    }

    QDBusVariant GetProperty(int id, const QString& name) {
        QVariantMap properties;
        if (id == rootId)
            properties = rootProperties();
        else if (const TrayMenuEntry* e = known(id))
            properties = DBusMenu::propertiesOf(*e);
        else
            return {};
        if (!properties.contains(name) && calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs,
                           QStringLiteral("item %1 has no property %2").arg(id).arg(name));
        return QDBusVariant(properties.value(name));
    }

    void Event(int id, const QString& eventId, const QDBusVariant&, uint) {
        if (id != rootId && !known(id)) return;
        handle(id, eventId);
    }

    QList<int> EventGroup(const QList<DBusMenu::Event>& events) {
        QList<int> unknown;
        for (const DBusMenu::Event& event : events) {
            if (event.id != rootId && !m_menu.entry(event.id))
                unknown << event.id;
            else
                handle(event.id, event.eventId);
        }
        if (!events.isEmpty() && unknown.size() == events.size())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("none of the items exists"));
        return unknown;
    }

    // The items are always up to date: a host never needs to fetch them again before showing.
    bool AboutToShow(int id) {
        if (id != rootId) known(id);
        return false;
    }

    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
        idErrors.clear();
        for (int id : ids)
            if (id != rootId && !m_menu.entry(id)) idErrors << id;
        return {};
    }

  signals:
    void ItemsPropertiesUpdated(const QList<DBusMenu::ItemProperties>& updatedProps,
                                const QList<DBusMenu::ItemPropertyNames>& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

  private:
    // The entry of this id, or else an error for the caller.
    const TrayMenuEntry* known(int id) {
        const TrayMenuEntry* e = m_menu.entry(id);
        if (!e && calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no item %1").arg(id));
        return e;
    }

    void handle(int id, const QString& eventId) {
        const TrayMenuEntry* e = m_menu.entry(id);
        if (!e || eventId != QLatin1String("clicked") || !e->enabled || e->separator) return;
        // After the reply: the act may end the program or open a window.
        QMetaObject::invokeMethod(
            &m_menu, [menu = &m_menu, entry = *e] { emit menu->triggered(entry); },
            Qt::QueuedConnection);
    }

    DBusMenu& m_menu;
};

DBusMenu::DBusMenu(QObject* parent) : QObject(parent) {
    qDBusRegisterMetaType<Layout>();
    qDBusRegisterMetaType<ItemProperties>();
    qDBusRegisterMetaType<QList<ItemProperties>>();
    qDBusRegisterMetaType<ItemPropertyNames>();
    qDBusRegisterMetaType<QList<ItemPropertyNames>>();
    qDBusRegisterMetaType<Event>();
    qDBusRegisterMetaType<QList<Event>>();
    m_adaptor = new DBusMenuAdaptor(*this);
    m_adaptor->setParent(this);
}

bool DBusMenu::exportOn(QDBusConnection bus) {
    return bus.registerObject(path, m_adaptor,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                  QDBusConnection::ExportAllProperties);
}

void DBusMenu::unexportFrom(QDBusConnection bus) {
    bus.unregisterObject(path);
}

QVariantMap DBusMenu::propertiesOf(const TrayMenuEntry& e) {
    if (e.separator) return {{QStringLiteral("type"), QStringLiteral("separator")}};
    QString label = e.label;
    label.replace(u'_', QStringLiteral("__"));
    return {{QStringLiteral("label"), label}, {QStringLiteral("enabled"), e.enabled}};
}

const TrayMenuEntry* DBusMenu::entry(int id) const {
    for (const TrayMenuEntry& e : m_entries)
        if (e.id == id) return &e;
    return nullptr;
}

void DBusMenu::setEntries(const TrayMenu& entries) {
    if (entries == m_entries) return;
    if (!sameItems(entries, m_entries)) {
        m_entries = entries;
        emit m_adaptor->LayoutUpdated(++m_revision, rootId);
        return;
    }
    QList<ItemProperties> updated;
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (const QVariantMap now = propertiesOf(entries[i]); now != propertiesOf(m_entries[i]))
            updated << ItemProperties{entries[i].id, now};
    // The revision is the layout's: items changed in place keep it.
    m_entries = entries;
    if (!updated.isEmpty()) emit m_adaptor->ItemsPropertiesUpdated(updated, {});
}

#include "DBusMenu.moc"
