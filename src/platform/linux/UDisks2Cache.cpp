#include "UDisks2Cache.h"

#include "UDisks2Names.h"

#include <QCoreApplication>
#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QPointer>
#include <QThread>

namespace Names = UDisks2::Names;

namespace {

// Values as plain Qt types: byte-string lists decoded, other D-Bus arguments (structures, which
// nothing reads) left out, so a copy keeps no decoding state.
QVariantMap plainValues(const QVariantMap& values) {
    QVariantMap result;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it->userType() != qMetaTypeId<QDBusArgument>())
            result.insert(it.key(), *it);
        else if (const auto arg = it->value<QDBusArgument>();
                 arg.currentSignature() == QLatin1String("aay"))
            result.insert(it.key(), QVariant::fromValue(qdbus_cast<QByteArrayList>(arg)));
    }
    return result;
}

UDisks2::Interfaces plainValues(const UDisks2::Interfaces& interfaces) {
    UDisks2::Interfaces result;
    for (auto it = interfaces.begin(); it != interfaces.end(); ++it)
        result.insert(it.key(), plainValues(*it));
    return result;
}

// The unique name that owns the service now; empty when none does or there is no bus.
QCoro::Task<QString> serviceOwner(QDBusConnection bus) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    call << Names::service;
    QDBusPendingCall pending = bus.asyncCall(call, int(UDisks2::lookupWait().count()));
    const QDBusMessage reply = co_await pending;
    co_return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString()
                                                         : QString();
}

// A connection of its own: the shared one holds the service's announcements back until the main
// event loop first runs, and a read may come before that.
const QString cacheConnection = QStringLiteral("tarnwick-udisks2-objects");

// Lives on the application's thread, which applies the service's announcements between reads.
class ObjectCache final : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;
    ~ObjectCache() override { QDBusConnection::disconnectFromBus(cacheConnection); }

    QCoro::Task<UDisks2::ObjectsRead> read() {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SystemBus, cacheConnection);
        if (!m_subscribed) m_subscribed = subscribe(bus); // before the fetch: nothing falls between
        // A round trip on the bus: every announcement sent before it has been posted to this
        // object by the time it is answered, and is applied here. The service announces a change
        // before it answers the call that made it, and the bus passes both on in that order.
        const QString owner = co_await serviceOwner(bus);
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (m_fresh && !owner.isEmpty() && owner == m_owner)
            co_return UDisks2::ObjectsRead{{UDisks2::Reach::answered, {}, {}}, m_objects};
        // One fetch at a time: a read that comes while one is under way takes its answer.
        if (m_fetching) {
            co_await qCoro(this, &ObjectCache::fetched);
            co_return UDisks2::ObjectsRead{m_lastAnswer, m_objects};
        }
        m_fetching = true;
        const UDisks2::ObjectsRead answer = co_await UDisks2::readObjects(bus);
        // The answer holds every announcement sent before it. Those still waiting to be applied
        // are applied after it, in order: each ends where the answer stands, and the later ones
        // move it on.
        m_fetching = false;
        ++m_fetches;
        ++m_generation;
        m_fresh = answer.answer.reach == UDisks2::Reach::answered;
        m_owner = owner;
        m_lastAnswer = answer.answer;
        m_objects.clear();
        for (auto it = answer.objects.begin(); it != answer.objects.end(); ++it)
            m_objects.insert(it.key(), plainValues(*it));
        emit fetched();
        co_return UDisks2::ObjectsRead{answer.answer, m_objects};
    }
    // The block devices among the objects, decoded again only after the objects changed: an
    // idle look costs no decoding, however many other drives the service knows.
    QCoro::Task<UDisks2::BlocksRead> readBlocks() {
        const UDisks2::ObjectsRead objects = co_await read();
        if (objects.answer.reach != UDisks2::Reach::answered)
            co_return UDisks2::BlocksRead{objects.answer, {}};
        if (m_blocksGeneration != m_generation) {
            m_blocks = UDisks2::blocksOf(m_objects);
            m_blocksGeneration = m_generation;
        }
        co_return UDisks2::BlocksRead{objects.answer, m_blocks};
    }
    int fetches() const { return m_fetches; }

  signals:
    void fetched();

  private slots:
    void interfacesAdded(const QDBusMessage& message) {
        const QVariantList args = message.arguments();
        if (args.size() < 2) return;
        const auto path = qdbus_cast<QDBusObjectPath>(args.at(0));
        const auto added = qdbus_cast<UDisks2::Interfaces>(args.at(1));
        ++m_generation;
        UDisks2::Interfaces& object = m_objects[path];
        for (auto it = added.begin(); it != added.end(); ++it)
            object.insert(it.key(), plainValues(*it));
    }
    void interfacesRemoved(const QDBusMessage& message) {
        const QVariantList args = message.arguments();
        if (args.size() < 2) return;
        const auto object = m_objects.find(qdbus_cast<QDBusObjectPath>(args.at(0)));
        if (object == m_objects.end()) return;
        ++m_generation;
        for (const QString& name : qdbus_cast<QStringList>(args.at(1)))
            object->remove(name);
        if (object->isEmpty()) m_objects.erase(object);
    }
    void propertiesChanged(const QDBusMessage& message) {
        const QVariantList args = message.arguments();
        if (args.size() < 3) return;
        const auto object = m_objects.find(QDBusObjectPath(message.path()));
        if (object == m_objects.end()) return; // InterfacesAdded brings a new object whole
        const auto interface = object->find(args.at(0).toString());
        if (interface == object->end()) return;
        ++m_generation;
        const QVariantMap changed = plainValues(qdbus_cast<QVariantMap>(args.at(1)));
        for (auto it = changed.begin(); it != changed.end(); ++it)
            interface->insert(it.key(), *it);
        // Changed without the new values: they come with the next fetch.
        if (!qdbus_cast<QStringList>(args.at(2)).isEmpty()) m_fresh = false;
    }

  private:
    bool subscribe(QDBusConnection& bus) {
        UDisks2::registerTypes();
        const char* added = SLOT(interfacesAdded(QDBusMessage));
        const char* removed = SLOT(interfacesRemoved(QDBusMessage));
        const char* changed = SLOT(propertiesChanged(QDBusMessage));
        // An empty path: the properties of every object of the service.
        return bus.connect(Names::service, Names::root, Names::objectManager,
                           QStringLiteral("InterfacesAdded"), this, added) &&
               bus.connect(Names::service, Names::root, Names::objectManager,
                           QStringLiteral("InterfacesRemoved"), this, removed) &&
               bus.connect(Names::service, QString(), Names::properties,
                           QStringLiteral("PropertiesChanged"), this, changed);
    }

    bool m_subscribed = false;
    bool m_fresh = false; // the objects are the service's as announced since the last fetch
    bool m_fetching = false;
    QString m_owner;
    UDisks2::Answer m_lastAnswer;
    UDisks2::ManagedObjects m_objects;
    quint64 m_generation = 0; // counts the changes of m_objects
    QList<UDisks2::Block> m_blocks;
    quint64 m_blocksGeneration = ~quint64(0);
    int m_fetches = 0;
};

// Made on the first read and gone with the application.
QPointer<ObjectCache> theCache;

ObjectCache& cache() {
    Q_ASSERT(QCoreApplication::instance() &&
             QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!theCache) theCache = new ObjectCache(QCoreApplication::instance());
    return *theCache;
}

} // namespace

QCoro::Task<UDisks2::ObjectsRead> UDisks2::Cache::objects() {
    return cache().read();
}

QCoro::Task<UDisks2::BlocksRead> UDisks2::Cache::blocks() {
    return cache().readBlocks();
}

int UDisks2::Cache::fetches() {
    return theCache ? theCache->fetches() : 0;
}

#include "UDisks2Cache.moc"
