#include "UDisks2Cache.h"

#include "UDisks2Names.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMutex>
#include <QThread>

namespace Names = UDisks2::Names;

namespace {

// Values as plain Qt types: byte-string lists decoded, other D-Bus arguments (structures, which
// nothing reads) left out, so copies handed to other threads share no decoding state.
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
QString serviceOwner(const QDBusConnection& bus) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    call << Names::service;
    const QDBusMessage reply = bus.call(call);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString()
                                                      : QString();
}

const QString cacheConnection = QStringLiteral("tarnwick-udisks2-objects");

// Lives on a thread of its own, which does nothing but apply the service's announcements and
// answer reads, so they are applied even while every other thread waits. It has a connection of
// its own: the shared one holds incoming messages back until the main event loop first runs.
class ObjectCache final : public QObject {
    Q_OBJECT

  public:
    ~ObjectCache() override { QDBusConnection::disconnectFromBus(cacheConnection); }

    UDisks2::ObjectsRead read() {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SystemBus, cacheConnection);
        if (!m_subscribed) m_subscribed = subscribe(bus); // before the fetch: nothing falls between
        // A round trip on the bus: every announcement sent before it has been handed to this
        // thread by the time it returns, and is applied here. The service announces a change
        // before it answers the call that made it, and the bus passes both on in that order.
        const QString owner = serviceOwner(bus);
        QCoreApplication::sendPostedEvents(this);
        if (m_fresh && !owner.isEmpty() && owner == m_owner)
            return {{UDisks2::Reach::answered, {}, {}}, m_objects};
        const UDisks2::ObjectsRead fetched = UDisks2::readObjects(bus);
        m_fetches.fetchAndAddRelaxed(1);
        ++m_generation;
        m_fresh = fetched.answer.reach == UDisks2::Reach::answered;
        m_owner = owner;
        m_objects.clear();
        for (auto it = fetched.objects.begin(); it != fetched.objects.end(); ++it)
            m_objects.insert(it.key(), plainValues(*it));
        return {fetched.answer, m_objects};
    }
    // The block devices among the objects, decoded again only after the objects changed: an
    // idle look costs no decoding, however many other drives the service knows.
    UDisks2::BlocksRead readBlocks() {
        const UDisks2::ObjectsRead objects = read();
        if (objects.answer.reach != UDisks2::Reach::answered) return {objects.answer, {}};
        if (m_blocksGeneration != m_generation) {
            m_blocks = UDisks2::blocksOf(m_objects);
            m_blocksGeneration = m_generation;
        }
        return {objects.answer, m_blocks};
    }
    int fetches() const { return m_fetches.loadRelaxed(); }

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
    QString m_owner;
    UDisks2::ManagedObjects m_objects;
    quint64 m_generation = 0; // counts the changes of m_objects
    QList<UDisks2::Block> m_blocks;
    quint64 m_blocksGeneration = ~quint64(0);
    QAtomicInt m_fetches;
};

// The cache and its thread, started on the first read and stopped with the application; reads
// after that ask the service directly.
QMutex cacheGuard;
QThread* cacheThread = nullptr;
ObjectCache* cacheObject = nullptr;
bool cacheStopped = false;

void stopCache() {
    const QMutexLocker lock(&cacheGuard);
    cacheStopped = true;
    if (!cacheThread) return;
    cacheObject->deleteLater(); // deleted as the thread finishes
    cacheThread->quit();
    cacheThread->wait();
    delete cacheThread;
    cacheThread = nullptr;
    cacheObject = nullptr;
}

ObjectCache* startedCache() {
    if (cacheObject || cacheStopped || !QCoreApplication::instance()) return cacheObject;
    cacheThread = new QThread;
    cacheThread->setObjectName(QStringLiteral("UDisks2 objects"));
    cacheObject = new ObjectCache;
    cacheObject->moveToThread(cacheThread);
    cacheThread->start();
    qAddPostRoutine(stopCache);
    return cacheObject;
}

} // namespace

UDisks2::ObjectsRead UDisks2::Cache::objects() {
    const QMutexLocker lock(&cacheGuard);
    ObjectCache* const live = startedCache();
    if (!live) return readObjects(QDBusConnection::systemBus());
    ObjectsRead result;
    QMetaObject::invokeMethod(
        live, [&result, live] { result = live->read(); }, Qt::BlockingQueuedConnection);
    return result;
}

UDisks2::BlocksRead UDisks2::Cache::blocks() {
    const QMutexLocker lock(&cacheGuard);
    ObjectCache* const live = startedCache();
    if (!live) {
        const ObjectsRead read = readObjects(QDBusConnection::systemBus());
        return {read.answer, blocksOf(read.objects)};
    }
    BlocksRead result;
    QMetaObject::invokeMethod(
        live, [&result, live] { result = live->readBlocks(); }, Qt::BlockingQueuedConnection);
    return result;
}

int UDisks2::Cache::fetches() {
    const QMutexLocker lock(&cacheGuard);
    return cacheObject ? cacheObject->fetches() : 0;
}

#include "UDisks2Cache.moc"
