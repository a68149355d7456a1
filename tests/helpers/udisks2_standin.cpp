// A stand-in for the UDisks2 service on a private bus, for machines whose kernel cannot unlock a
// LUKS volume: it publishes the objects of a busctl JSON file through ObjectManager and carries
// out Filesystem.Mount and Unmount, Encrypted.Lock and Unlock and Drive.PowerOff on them, each
// call written as one line to a record file. As the service does, it announces what a call
// changed (PropertiesChanged, InterfacesAdded, InterfacesRemoved) before it answers. The
// passphrase it takes comes from TW_STANDIN_PASSPHRASE; no passphrase is ever written down. With
// TW_STANDIN_FETCHES set, each GetManagedObjects adds a line to that file.
//
//   udisks2_standin BUS_ADDRESS OBJECTS_JSON MOUNT_DIR RECORD_FILE [refuse-lock]
//                   [lock-busy-once] [refuse-power-off] [cannot-power-off]
//
// lock-busy-once refuses the first lock as busy, as a file system detached lazily keeps its
// mapping busy until its last holder lets go.
//
// Mounts of the file go to MOUNT_DIR instead. Prints "ready" once the name is owned.
#include "fakes/BusctlJson.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <cstdio>
#include <utility>

namespace {

const QString prefix = QStringLiteral("org.freedesktop.UDisks2.");
const QString failed = QStringLiteral("org.freedesktop.UDisks2.Error.Failed");

QString text(const QVariant& bytes) {
    QByteArray b = bytes.toByteArray();
    while (b.endsWith('\0'))
        b.chop(1);
    return QString::fromUtf8(b);
}

QVariant mountPoints(const QStringList& paths) {
    QByteArrayList list;
    for (const QString& p : paths)
        list << p.toUtf8() + '\0';
    return QVariant::fromValue(list);
}

class StandIn final : public QDBusVirtualObject {
  public:
    StandIn(UDisks2::ManagedObjects objects, QString mountDir, QString recordPath,
            QStringList refusals)
        : m_objects(std::move(objects)), m_mountDir(std::move(mountDir)),
          m_record(std::move(recordPath)), m_refusals(std::move(refusals)) {
        for (auto& interfaces : m_objects) {
            auto fs = interfaces.find(prefix + "Filesystem");
            if (fs == interfaces.end()) continue;
            const bool mounted = !qdbus_cast<QByteArrayList>(fs->value("MountPoints")).isEmpty();
            fs->insert("MountPoints",
                       mountPoints(mounted ? QStringList{m_mountDir} : QStringList()));
        }
        if (m_refusals.contains("cannot-power-off"))
            for (auto& interfaces : m_objects)
                if (interfaces.contains(prefix + "Drive"))
                    interfaces[prefix + "Drive"].insert("CanPowerOff", false);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        const QString path = m.path();
        const QString call = m.interface().mid(prefix.size()) + u'.' + m.member();
        if (m.member() == QLatin1String("GetManagedObjects")) {
            append(qEnvironmentVariable("TW_STANDIN_FETCHES"), "GetManagedObjects");
            bus.send(m.createReply(QVariant::fromValue(m_objects)));
            return true;
        }
        if (!m_objects.contains(QDBusObjectPath(path))) {
            bus.send(m.createErrorReply("org.freedesktop.DBus.Error.UnknownObject", path));
            return true;
        }
        QString error;
        QVariant answer;
        if (call == QLatin1String("Filesystem.Unmount"))
            error = unmount(path);
        else if (call == QLatin1String("Filesystem.Mount"))
            error = mount(path, answer);
        else if (call == QLatin1String("Encrypted.Lock"))
            error = lock(path);
        else if (call == QLatin1String("Encrypted.Unlock"))
            error = unlock(path, m.arguments().value(0).toString(), answer);
        else if (call == QLatin1String("Drive.PowerOff"))
            error = powerOff(path);
        else
            error = QStringLiteral("The stand-in does not carry out %1").arg(call);
        record(call + u' ' + path.section(u'/', -1) + (error.isEmpty() ? "" : " refused"));
        for (const QDBusMessage& announcement : std::exchange(m_announcements, {}))
            bus.send(announcement);
        if (!error.isEmpty())
            bus.send(m.createErrorReply(failed, error));
        else
            bus.send(answer.isValid() ? m.createReply(answer) : m.createReply());
        return true;
    }

  private:
    // A property changed, sent before the answer.
    void announce(const QString& path, const char* name, const char* property) {
        QDBusMessage signal = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.DBus.Properties"), "PropertiesChanged");
        signal << prefix + QLatin1String(name)
               << QVariantMap{{property, iface(path, name).value(property)}} << QStringList();
        m_announcements << signal;
    }
    // An object added or removed whole, sent before the answer.
    void announce(const QDBusObjectPath& path, const UDisks2::Interfaces& interfaces, bool added) {
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/UDisks2"),
                                       QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                       added ? "InterfacesAdded" : "InterfacesRemoved");
        signal << QVariant::fromValue(path);
        if (added)
            signal << QVariant::fromValue(interfaces);
        else
            signal << QStringList(interfaces.keys());
        m_announcements << signal;
    }

    QVariantMap& iface(const QString& path, const char* name) {
        return m_objects[QDBusObjectPath(path)][prefix + QLatin1String(name)];
    }
    QString device(const QString& path) { return text(iface(path, "Block").value("Device")); }
    bool has(const QString& path, const char* name) const {
        return m_objects.value(QDBusObjectPath(path)).contains(prefix + QLatin1String(name));
    }
    bool mounted(const QString& path) const {
        const auto fs = m_objects.value(QDBusObjectPath(path)).value(prefix + "Filesystem");
        return !qdbus_cast<QByteArrayList>(fs.value("MountPoints")).isEmpty();
    }

    QString unmount(const QString& path) {
        if (!mounted(path)) return QStringLiteral("Object %1 is not mounted").arg(path);
        iface(path, "Filesystem").insert("MountPoints", mountPoints({}));
        announce(path, "Filesystem", "MountPoints");
        return {};
    }
    QString mount(const QString& path, QVariant& answer) {
        if (!has(path, "Filesystem"))
            return QStringLiteral("Object %1 has no file system").arg(path);
        if (mounted(path)) return QStringLiteral("Device %1 is already mounted").arg(device(path));
        iface(path, "Filesystem").insert("MountPoints", mountPoints({m_mountDir}));
        announce(path, "Filesystem", "MountPoints");
        answer = m_mountDir;
        return {};
    }
    QString lock(const QString& path) {
        const QString clear =
            qdbus_cast<QDBusObjectPath>(iface(path, "Encrypted").value("CleartextDevice")).path();
        if (clear == QLatin1String("/"))
            return QStringLiteral("Device %1 is not unlocked").arg(device(path));
        if (mounted(clear))
            return QStringLiteral("Cannot lock %1 as the cleartext device is mounted")
                .arg(device(path));
        if (m_refusals.contains("refuse-lock") || m_refusals.removeOne("lock-busy-once"))
            return QStringLiteral("Error locking %1 (%2): Failed to deactivate device: Device or "
                                  "resource busy")
                .arg(device(clear), device(path));
        m_cleartext = {QDBusObjectPath(clear), m_objects.take(QDBusObjectPath(clear))};
        announce(m_cleartext->first, m_cleartext->second, false);
        iface(path, "Encrypted")
            .insert("CleartextDevice", QVariant::fromValue(QDBusObjectPath("/")));
        announce(path, "Encrypted", "CleartextDevice");
        return {};
    }
    QString unlock(const QString& path, const QString& passphrase, QVariant& answer) {
        if (!m_cleartext) return QStringLiteral("Device %1 is already unlocked").arg(device(path));
        if (passphrase != qEnvironmentVariable("TW_STANDIN_PASSPHRASE"))
            return QStringLiteral("Error unlocking %1: Failed to activate device: Incorrect "
                                  "passphrase.")
                .arg(device(path));
        m_objects.insert(m_cleartext->first, m_cleartext->second);
        announce(m_cleartext->first, m_cleartext->second, true);
        iface(path, "Encrypted").insert("CleartextDevice", QVariant::fromValue(m_cleartext->first));
        announce(path, "Encrypted", "CleartextDevice");
        answer = QVariant::fromValue(m_cleartext->first);
        m_cleartext.reset();
        return {};
    }
    QString powerOff(const QString& drive) {
        if (!iface(drive, "Drive").value("CanPowerOff").toBool())
            return QStringLiteral("The drive %1 cannot be powered off").arg(drive);
        if (m_refusals.contains("refuse-power-off"))
            return QStringLiteral("Error powering off drive: the drive in the same enclosure or "
                                  "card reader is in use");
        QList<QDBusObjectPath> ofDrive;
        for (auto it = m_objects.begin(); it != m_objects.end(); ++it) {
            const auto block = it->value(prefix + "Block");
            if (qdbus_cast<QDBusObjectPath>(block.value("Drive")).path() != drive) continue;
            if (mounted(it.key().path()) ||
                (it->contains(prefix + "Encrypted") &&
                 qdbus_cast<QDBusObjectPath>(
                     it->value(prefix + "Encrypted").value("CleartextDevice"))
                         .path() != QLatin1String("/")))
                return QStringLiteral("Error powering off drive: device %1 is in use")
                    .arg(device(it.key().path()));
            ofDrive << it.key();
        }
        ofDrive << QDBusObjectPath(drive);
        for (const QDBusObjectPath& p : ofDrive)
            announce(p, m_objects.take(p), false);
        return {};
    }
    void record(const QString& line) { append(m_record, line); }
    static void append(const QString& path, const QString& line) {
        QFile f(path);
        if (!path.isEmpty() && f.open(QIODevice::Append)) f.write(line.toUtf8() + '\n');
    }

    UDisks2::ManagedObjects m_objects;
    QString m_mountDir;
    QString m_record;
    QStringList m_refusals;
    std::optional<std::pair<QDBusObjectPath, UDisks2::Interfaces>> m_cleartext;
    QList<QDBusMessage> m_announcements;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fputs("usage: udisks2_standin BUS OBJECTS_JSON MOUNT_DIR RECORD [refusals]\n", stderr);
        return 2;
    }
    UDisks2::registerTypes();
    const UDisks2::ManagedObjects objects = BusctlJson::recordedObjects(args.at(2));
    if (objects.isEmpty()) return 2;
    QDBusConnection bus = QDBusConnection::connectToBus(args.at(1), QStringLiteral("standin"));
    StandIn standIn(objects, args.at(3), args.at(4), args.mid(5));
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/UDisks2"), &standIn,
                                   QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.UDisks2")))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
