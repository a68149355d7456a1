// UDisks2's managed objects as recorded from a real udisksd (busctl --json=short), read through
// the typed reader: no root, no service.
#include "discovery/DiskService.h"
#include "fakes/FakeVolumes.h"
#include "platform/linux/MountTable.h"
#include "platform/linux/UDisks2Objects.h"
#include "platform/linux/UDisks2VolumeList.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServer>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>
#include <QtTest>
#include <sys/sysmacros.h>

Q_DECLARE_METATYPE(UDisks2::Block)
Q_DECLARE_METATYPE(std::optional<VolumeInfo>)

namespace {

QString fixture(const QString& name) {
    return qEnvironmentVariable("TARNWICK_SOURCE_DIR") + "/tests/fixtures/" + name;
}

// The length of the first complete type of a signature.
qsizetype completeTypeLength(QStringView signature) {
    if (signature.isEmpty()) return 0;
    if (signature.front() == u'a') return 1 + completeTypeLength(signature.sliced(1));
    if (signature.front() != u'(' && signature.front() != u'{') return 1;
    int depth = 0;
    for (qsizetype i = 0; i < signature.size(); ++i) {
        if (signature[i] == u'(' || signature[i] == u'{') ++depth;
        if (signature[i] == u')' || signature[i] == u'}') --depth;
        if (depth == 0) return i + 1;
    }
    return signature.size();
}

// The complete types one after the other: the members of a structure or a dictionary entry.
QList<QStringView> completeTypes(QStringView signature) {
    QList<QStringView> types;
    while (!signature.isEmpty()) {
        const qsizetype n = completeTypeLength(signature);
        types << signature.first(n);
        signature = signature.sliced(n);
    }
    return types;
}

QVariant decoded(const QJsonValue& data, QStringView type);

QVariant array(const QJsonArray& items, QStringView element) {
    if (element == u"y") {
        QByteArray bytes;
        for (const QJsonValue& b : items)
            bytes += char(b.toInt());
        return bytes;
    }
    if (element == u"s") {
        QStringList texts;
        for (const QJsonValue& s : items)
            texts << s.toString();
        return texts;
    }
    if (element == u"o") {
        QList<QDBusObjectPath> paths;
        for (const QJsonValue& p : items)
            paths << QDBusObjectPath(p.toString());
        return QVariant::fromValue(paths);
    }
    if (element == u"ay") {
        QByteArrayList list;
        for (const QJsonValue& bytes : items)
            list << decoded(bytes, element).toByteArray();
        return QVariant::fromValue(list);
    }
    QVariantList list;
    for (const QJsonValue& item : items)
        list << decoded(item, element);
    return list;
}

// busctl writes a dictionary as a JSON object, its keys as text.
QVariant dictionary(const QJsonObject& entries, QStringView valueType) {
    QVariantMap map;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        map.insert(it.key(), decoded(it.value(), valueType));
    return map;
}

QVariant decoded(const QJsonValue& data, QStringView type) {
    if (type.startsWith(u"a{"))
        return dictionary(data.toObject(), completeTypes(type.sliced(2).chopped(1)).value(1));
    if (type.startsWith(u'a')) return array(data.toArray(), type.sliced(1));
    if (type.startsWith(u'(')) {
        const QList<QStringView> members = completeTypes(type.sliced(1).chopped(1));
        QVariantList values;
        for (qsizetype i = 0; i < members.size(); ++i)
            values << decoded(data.toArray().at(i), members[i]);
        return values;
    }
    const QJsonObject variant = data.toObject();
    switch (type.front().unicode()) {
    case 'v':
        return QVariant::fromValue(
            QDBusVariant(decoded(variant.value("data"), variant.value("type").toString())));
    case 'b':
        return data.toBool();
    case 'y':
        return QVariant::fromValue(uchar(data.toInt()));
    case 'n':
    case 'i':
        return data.toInt();
    case 'q':
    case 'u':
        return uint(data.toInteger());
    case 'x':
        return qlonglong(data.toInteger());
    case 't':
        return qulonglong(data.toInteger());
    case 'd':
        return data.toDouble();
    case 'o':
        return QVariant::fromValue(QDBusObjectPath(data.toString()));
    case 'g':
        return QVariant::fromValue(QDBusSignature(data.toString()));
    default:
        return data.toString();
    }
}

// The recorded reply in the Qt types a D-Bus reply decodes into.
UDisks2::ManagedObjects recordedObjects(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QJsonObject reply = QJsonDocument::fromJson(file.readAll()).object();
    if (reply.value("type") != QLatin1String("a{oa{sa{sv}}}")) return {};
    UDisks2::ManagedObjects objects;
    const QJsonObject paths = reply.value("data").toArray().at(0).toObject();
    for (auto object = paths.begin(); object != paths.end(); ++object) {
        UDisks2::Interfaces interfaces;
        const QJsonObject byName = object.value().toObject();
        for (auto interface = byName.begin(); interface != byName.end(); ++interface) {
            QVariantMap properties;
            const QJsonObject values = interface.value().toObject();
            // a{sv}: each value is a variant, which a decoded map holds unwrapped.
            for (auto p = values.begin(); p != values.end(); ++p)
                properties.insert(p.key(), decoded(p.value().toObject().value("data"),
                                                   p.value().toObject().value("type").toString()));
            interfaces.insert(interface.key(), properties);
        }
        objects.insert(QDBusObjectPath(object.key()), interfaces);
    }
    return objects;
}

// Answers GetManagedObjects with the recorded objects, over a private connection.
class RecordedService final : public QDBusVirtualObject {
  public:
    explicit RecordedService(UDisks2::ManagedObjects objects) : m_objects(std::move(objects)) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("GetManagedObjects")) return false;
        connection.send(message.createReply(QVariant::fromValue(m_objects)));
        return true;
    }

  private:
    UDisks2::ManagedObjects m_objects;
};

const UDisks2::Block* byDevice(const QList<UDisks2::Block>& blocks, const QString& device) {
    const auto it = std::find_if(blocks.begin(), blocks.end(),
                                 [&](const UDisks2::Block& b) { return b.device == device; });
    return it == blocks.end() ? nullptr : &*it;
}

QList<MountTable::Mount> recordedMounts() {
    QFile table(fixture("mountinfo/loop-drives"));
    return table.open(QIODevice::ReadOnly) ? MountTable::parse(table.readAll())
                                           : QList<MountTable::Mount>();
}

const QString ext4Uuid = "3f2a6c1e-8b4d-4e7a-9c21-5d0e7b1a4f63";
const QString btrfsUuid = "8d1c5e2a-4b7f-4a3e-b6d9-0f2e1c3a5b7d";
const QString prefix = "/org/freedesktop/UDisks2/block_devices/";

} // namespace

class TestUDisksObjects : public QObject {
    Q_OBJECT
    UDisks2::ManagedObjects objects;
    QList<UDisks2::Block> blocks;

  private slots:
    void initTestCase() {
        UDisks2::registerTypes();
        objects = recordedObjects(fixture("udisks2/managed-objects.json"));
        QCOMPARE(objects.size(), 7);
        blocks = UDisks2::blocksOf(objects);
    }

    void blocksOfTheRecording_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<UDisks2::Block>("block");
        QTest::newRow("partition, mounted twice")
            << "/dev/loop0p1"
            << UDisks2::Block{prefix + "loop0p1",
                              "/dev/loop0p1",
                              makedev(259, 0),
                              ext4Uuid,
                              "tw-fix ture",
                              false,
                              false,
                              true,
                              QStringList{"/media/root/tw-fix ture", "/tmp/seams-fixture/bind"},
                              prefix + "loop0",
                              "ext4"};
        QTest::newRow("partition, not mounted")
            << "/dev/loop0p2" << UDisks2::Block{prefix + "loop0p2",
                                                "/dev/loop0p2",
                                                makedev(259, 1),
                                                "2A3B-C4D5",
                                                "TWFIXB",
                                                false,
                                                false,
                                                true,
                                                {},
                                                prefix + "loop0",
                                                "vfat"};
        QTest::newRow("partitioned whole disk") << "/dev/loop0" << UDisks2::Block{prefix + "loop0",
                                                                                  "/dev/loop0",
                                                                                  makedev(7, 0),
                                                                                  "",
                                                                                  "",
                                                                                  false,
                                                                                  false,
                                                                                  false,
                                                                                  {},
                                                                                  ""};
        QTest::newRow("btrfs subvolumes, odd characters")
            << "/dev/loop1"
            << UDisks2::Block{prefix + "loop1",
                              "/dev/loop1",
                              makedev(7, 1),
                              btrfsUuid,
                              "tw-fixbtrfs",
                              false,
                              false,
                              true,
                              {"/tmp/seams-fixture/home", "/tmp/seams-fixture/odd\tname\\with back",
                               "/tmp/seams-fixture/top"},
                              "",
                              "btrfs"};
        QTest::newRow("system disk")
            << "/dev/vda"
            << UDisks2::Block{prefix + "vda", "/dev/vda", makedev(254, 0), "", "", true,
                              false,          true,       {"/"},           ""};
    }
    void blocksOfTheRecording() {
        QFETCH(QString, device);
        QFETCH(UDisks2::Block, block);
        const UDisks2::Block* found = byDevice(blocks, device);
        QVERIFY(found);
        QCOMPARE(found->objectPath, block.objectPath);
        QCOMPARE(found->deviceNumber, block.deviceNumber);
        QCOMPARE(found->uuid, block.uuid);
        QCOMPARE(found->label, block.label);
        QCOMPARE(found->hintSystem, block.hintSystem);
        QCOMPARE(found->hintIgnore, block.hintIgnore);
        QCOMPARE(found->hasFilesystem, block.hasFilesystem);
        QCOMPARE(found->mountPoints, block.mountPoints);
        QCOMPARE(found->partitionTable, block.partitionTable);
        QCOMPARE(found->type, block.type);
    }

    void onlyBlockDevicesAreBlocks() {
        // The manager and an empty loop device's neighbours are objects too.
        QCOMPARE(blocks.size(), 6);
        QVERIFY(!byDevice(blocks, ""));
    }

    void volumeLookup_data() {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<std::optional<VolumeInfo>>("info");
        QTest::newRow("mounted partition: the whole disk holds it")
            << ext4Uuid
            << std::optional(
                   VolumeInfo{ext4Uuid, "tw-fix ture", "loop0", "/media/root/tw-fix ture"});
        QTest::newRow("letter case of the caller")
            << ext4Uuid.toUpper()
            << std::optional(VolumeInfo{ext4Uuid.toUpper(), "tw-fix ture", "loop0",
                                        "/media/root/tw-fix ture"});
        QTest::newRow("unmounted partition")
            << "2A3B-C4D5"
            << std::optional(VolumeInfo{"2A3B-C4D5", "TWFIXB", "loop0", std::nullopt});
        // Listed first are two subvolumes; the mount of the whole file system is the volume's.
        QTest::newRow("file system on the whole disk, mounted in parts")
            << btrfsUuid
            << std::optional(
                   VolumeInfo{btrfsUuid, "tw-fixbtrfs", "loop1", "/tmp/seams-fixture/top"});
        QTest::newRow("device name is no UUID") << "loop0p1" << std::optional<VolumeInfo>();
        QTest::newRow("empty") << "" << std::optional<VolumeInfo>();
        QTest::newRow("unknown") << "00000000-0000-4000-8000-000000000000"
                                 << std::optional<VolumeInfo>();
    }
    void volumeLookup() {
        QFETCH(QString, uuid);
        QFETCH(std::optional<VolumeInfo>, info);
        QCOMPARE(UDisks2::volumeOf(blocks, uuid, recordedMounts()), info);
    }

    void wholeMountBeforeABindMount_data() {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QString>("mountPoint");
        QTest::newRow("bind mount listed first")
            << QByteArray("46 28 259:0 /sub /home/u/data rw - ext4 /dev/loop0p1 rw\n"
                          "47 28 259:0 / /media/root/tw-fix\\040ture rw - ext4 /dev/loop0p1 rw")
            << "/media/root/tw-fix ture";
        QTest::newRow("only parts mounted: the first")
            << QByteArray("46 28 259:0 /sub /home/u/data rw - ext4 /dev/loop0p1 rw")
            << "/home/u/data";
        QTest::newRow("no mount table: the first") << QByteArray() << "/home/u/data";
    }
    void wholeMountBeforeABindMount() {
        QFETCH(QByteArray, table);
        QFETCH(QString, mountPoint);
        QList<UDisks2::Block> all = blocks;
        for (UDisks2::Block& b : all)
            if (b.uuid == ext4Uuid) b.mountPoints = {"/home/u/data", "/media/root/tw-fix ture"};
        const auto info = UDisks2::volumeOf(all, ext4Uuid, MountTable::parse(table));
        QVERIFY(info);
        QCOMPARE(info->mountPoint, std::optional(mountPoint));
    }

    void aUuidOnTwoVolumesNamesNeither() {
        // A cloned backup: a second disk whose file system carries the same UUID.
        UDisks2::ManagedObjects cloned = objects;
        UDisks2::Interfaces copy = cloned.value(QDBusObjectPath(prefix + "loop1"));
        copy["org.freedesktop.UDisks2.Block"]["Device"] = QByteArray("/dev/loop9\0", 11);
        cloned.insert(QDBusObjectPath(prefix + "loop9"), copy);
        const QList<UDisks2::Block> all = UDisks2::blocksOf(cloned);
        QCOMPARE(UDisks2::carrying(all, btrfsUuid).size(), 2);
        QCOMPARE(UDisks2::volumeOf(all, btrfsUuid, recordedMounts()), std::nullopt);
    }

    void wholeDisks_data() {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QStringList>("devices");
        QTest::newRow("with partitions")
            << "loop0" << QStringList{"/dev/loop0", "/dev/loop0p1", "/dev/loop0p2"};
        QTest::newRow("without") << "loop1" << QStringList{"/dev/loop1"};
        QTest::newRow("unknown") << "sdz" << QStringList{};
    }
    void wholeDisks() {
        QFETCH(QString, disk);
        QFETCH(QStringList, devices);
        QStringList found;
        for (const UDisks2::Block& b : UDisks2::blocksOfDisk(blocks, disk))
            found << b.device;
        QCOMPARE(found, devices);
    }

    void recordedMountsAsVolumes() {
        const QList<MountTable::Mount> mounts = recordedMounts();
        QCOMPARE(mounts.size(), 9);
        const QList<MountedVolume> volumes = UDisks2VolumeList::volumesOf(mounts, blocks);
        const auto vol = [](QString path, bool local, bool internal, bool root,
                            std::optional<QString> uuid, std::optional<QString> name) {
            return MountedVolume{path, local, internal, root, uuid, name};
        };
        const QList<MountedVolume> expected{
            vol("/", true, true, true, std::nullopt, std::nullopt),
            vol("/proc", false, true, false, std::nullopt, std::nullopt),
            vol("/sys", false, true, false, std::nullopt, std::nullopt),
            vol("/dev", false, true, false, std::nullopt, std::nullopt),
            vol("/media/root/tw-fix ture", true, false, false, ext4Uuid, "tw-fix ture"),
            vol("/tmp/seams-fixture/bind", true, false, false, ext4Uuid, "tw-fix ture"),
            // btrfs: an anonymous device number, found by the mount source.
            vol("/tmp/seams-fixture/top", true, false, false, btrfsUuid, "tw-fixbtrfs"),
            vol("/tmp/seams-fixture/home", true, false, false, btrfsUuid, "tw-fixbtrfs"),
            vol("/tmp/seams-fixture/odd\tname\\with back", true, false, false, btrfsUuid,
                "tw-fixbtrfs"),
        };
        QCOMPARE(volumes.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(volumes[i].path, expected[i].path);
            QCOMPARE(volumes[i].isLocal, expected[i].isLocal);
            QCOMPARE(volumes[i].isInternal, expected[i].isInternal);
            QCOMPARE(volumes[i].isRoot, expected[i].isRoot);
            QCOMPARE(volumes[i].uuid, expected[i].uuid);
            QCOMPARE(volumes[i].name, expected[i].name);
        }
        // Only the volume under a media folder is offered.
        FakeVolumes list;
        list.setVolumes(volumes);
        QCOMPARE(
            DiskService::listCandidates(list),
            (QList<DiskService::Candidate>{{ext4Uuid, "tw-fix ture", "/media/root/tw-fix ture"}}));
    }

    void readOverADBusConnection() {
        // The same objects sent through D-Bus and decoded by the reader's registered types: byte
        // strings inside variants arrive undecoded, object paths as paths.
        QDBusServer server(QStringLiteral("unix:tmpdir=") + QDir::tempPath());
        QVERIFY2(server.isConnected(), qPrintable(server.lastError().message()));
        RecordedService service(objects);
        std::optional<QDBusConnection> answering; // kept, so the connection stays open
        connect(&server, &QDBusServer::newConnection, this, [&](const QDBusConnection& peer) {
            answering = peer;
            answering->registerVirtualObject("/org/freedesktop/UDisks2", &service);
        });
        QDBusConnection client = QDBusConnection::connectToPeer(server.address(), "udisks-peer");
        QVERIFY2(client.isConnected(), qPrintable(client.lastError().message()));
        QTRY_VERIFY(answering);
        // The reader blocks, so the answering side needs this thread's event loop.
        QFuture<std::optional<UDisks2::ManagedObjects>> read =
            QtConcurrent::run([client] { return UDisks2::managedObjects(client); });
        QTRY_VERIFY(read.isFinished());
        const auto received = read.result();
        QVERIFY(received);
        QCOMPARE(received->keys(), objects.keys());
        const QList<UDisks2::Block> decoded = UDisks2::blocksOf(*received);
        QCOMPARE(decoded, blocks);
        QDBusConnection::disconnectFromPeer("udisks-peer");
    }

    void noAnswerIsNothing() {
        // A bus without the service: a peer that exports nothing.
        QDBusServer server(QStringLiteral("unix:tmpdir=") + QDir::tempPath());
        QDBusConnection client = QDBusConnection::connectToPeer(server.address(), "empty-peer");
        QVERIFY(client.isConnected());
        QFuture<std::optional<UDisks2::ManagedObjects>> read =
            QtConcurrent::run([client] { return UDisks2::managedObjects(client); });
        QTRY_VERIFY(read.isFinished());
        QCOMPARE(read.result(), std::nullopt);
        QDBusConnection::disconnectFromPeer("empty-peer");
    }
};

QTEST_GUILESS_MAIN(TestUDisksObjects)
#include "tst_udisksobjects.moc"
