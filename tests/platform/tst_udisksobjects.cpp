// UDisks2's managed objects as recorded from a real udisksd (busctl --json=short), read through
// the typed reader: no root, no service.
#include "discovery/DiskService.h"
#include "fakes/BusctlJson.h"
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
#include <QtTest>
#include <sys/sysmacros.h>

Q_DECLARE_METATYPE(UDisks2::Block)
Q_DECLARE_METATYPE(std::optional<VolumeInfo>)

namespace {

// Without the environment variable the path starts at "/tests/fixtures/", so the fixture is not
// found and the size checks of the callers fail.
QString fixture(const QString& name) {
    return qEnvironmentVariable("TARNWICK_SOURCE_DIR") + "/tests/fixtures/" + name;
}

// Answers GetManagedObjects with the recorded objects, over a private connection.
class RecordedService final : public QDBusVirtualObject {
  public:
    explicit RecordedService(UDisks2::ManagedObjects objects) : m_objects(std::move(objects)) {}
    QString introspect(const QString&) const override { return {}; }
    // Returning false leaves a message unhandled, so the caller gets an error from QtDBus instead
    // of waiting. True may be returned only once a reply is on its way.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("GetManagedObjects")) return false;
        // QtDBus can marshal this type only after it has been registered, which initTestCase does
        // before any test runs.
        connection.send(message.createReply(QVariant::fromValue(m_objects)));
        return true;
    }

  private:
    UDisks2::ManagedObjects m_objects;
};

// The result points into the given list: it is valid as long as that list lives unchanged. Null
// means no block has this device, and of several with the same device the first is taken.
const UDisks2::Block* byDevice(const QList<UDisks2::Block>& blocks, const QString& device) {
    const auto it = std::find_if(blocks.begin(), blocks.end(),
                                 [&](const UDisks2::Block& b) { return b.device == device; });
    return it == blocks.end() ? nullptr : &*it;
}

// A table that can't be opened gives an empty list, not a failure here. The count of 9 in
// recordedMountsAsVolumes is what notices it.
QList<MountTable::Mount> recordedMounts() {
    QFile table(fixture("mountinfo/loop-drives"));
    return table.open(QIODevice::ReadOnly) ? MountTable::parse(table.readAll())
                                           : QList<MountTable::Mount>();
}

const QString ext4Uuid = "3f2a6c1e-8b4d-4e7a-9c21-5d0e7b1a4f63";
const QString btrfsUuid = "8d1c5e2a-4b7f-4a3e-b6d9-0f2e1c3a5b7d";
// UDisks2 writes characters that a D-Bus path can't hold as an underscore and two hex digits, so
// the device dm-7 is found under this prefix as "dm_2d7".
const QString prefix = "/org/freedesktop/UDisks2/block_devices/";

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot named like a test with
// _data added supplies its rows. A test must leave both members as it found them, since the later
// ones compare against them.
class TestUDisksObjects : public QObject {
    Q_OBJECT
    UDisks2::ManagedObjects objects;
    // Derived from the objects once in initTestCase. Pointers from byDevice into this list stay
    // good during a test because no test changes it.
    QList<UDisks2::Block> blocks;

  private slots:
    // Registration comes first because the D-Bus test sends and decodes these types. If the count
    // is wrong, Qt Test fails here and runs none of the tests, so a missing fixture shows up once
    // and not as a row of odd failures.
    void initTestCase() {
        UDisks2::registerTypes();
        objects = BusctlJson::recordedObjects(fixture("udisks2/managed-objects.json"));
        QCOMPARE(objects.size(), 7);
        blocks = UDisks2::blocksOf(objects);
    }

    void blocksOfTheRecording_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<UDisks2::Block>("block");
        // One file system with two mount points: both are kept, in the recorded order. The label
        // and the first path hold a space, which must come through unescaped. The partition table
        // field is the object path of the whole disk, not its device name.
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
        // An unmounted partition still counts as having a file system; its mount point list is
        // empty. The short UUID is the form vfat uses, so no code may expect 36 characters.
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
        // The disk that holds the partitions has no file system, UUID or label of its own. The
        // last field is left out, so the type is compared with the default of the struct.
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
        // The mount of the whole file system comes last of the three here, which is what makes the
        // volume lookup further down a real choice. The tab and the backslash must arrive as plain
        // characters.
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
        // The system hint is set and the mount point is "/", but the recording has neither UUID
        // nor label for this disk. The mount test relies on that: such a volume gets no UUID at
        // all, not an empty one.
        QTest::newRow("system disk")
            << "/dev/vda"
            << UDisks2::Block{prefix + "vda", "/dev/vda", makedev(254, 0), "", "", true,
                              false,          true,       {"/"},           ""};
    }
    // Fields are compared one at a time so that a failure names the field. The device is the
    // search key and needs no comparison of its own.
    void blocksOfTheRecording() {
        QFETCH(QString, device);
        QFETCH(UDisks2::Block, block);
        const UDisks2::Block* found = byDevice(blocks, device);
        // QVERIFY leaves the function when it fails, so the null pointer is not followed below.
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
        // An object wrongly read as a block, without the block interface, would have no device to
        // name; this looks for such an entry.
        QVERIFY(!byDevice(blocks, ""));
    }

    void volumeLookup_data() {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<std::optional<VolumeInfo>>("info");
        // The third field is the disk, not the partition: loop0p1 is reported as held by loop0,
        // found through its partition table.
        QTest::newRow("mounted partition: the whole disk holds it")
            << ext4Uuid
            << std::optional(
                   VolumeInfo{ext4Uuid, "tw-fix ture", "loop0", "/media/root/tw-fix ture"});
        // UUIDs match whatever their letter case, and the answer repeats the caller's spelling,
        // not the recorded one. A caller can therefore compare the result with what it asked for.
        QTest::newRow("letter case of the caller")
            << ext4Uuid.toUpper()
            << std::optional(VolumeInfo{ext4Uuid.toUpper(), "tw-fix ture", "loop0",
                                        "/media/root/tw-fix ture"});
        // Found but not mounted is told apart from not found: the volume is there and its mount
        // point is nullopt.
        QTest::newRow("unmounted partition")
            << "2A3B-C4D5"
            << std::optional(VolumeInfo{"2A3B-C4D5", "TWFIXB", "loop0", std::nullopt});
        // Listed first are two subvolumes; the mount of the whole file system is the volume's.
        QTest::newRow("file system on the whole disk, mounted in parts")
            << btrfsUuid
            << std::optional(
                   VolumeInfo{btrfsUuid, "tw-fixbtrfs", "loop1", "/tmp/seams-fixture/top"});
        QTest::newRow("device name is no UUID") << "loop0p1" << std::optional<VolumeInfo>();
        // An empty UUID must not match the blocks that have none, such as /dev/loop0 and /dev/vda.
        QTest::newRow("empty") << "" << std::optional<VolumeInfo>();
        QTest::newRow("unknown") << "00000000-0000-4000-8000-000000000000"
                                 << std::optional<VolumeInfo>();
    }
    void volumeLookup() {
        QFETCH(QString, uuid);
        QFETCH(std::optional<VolumeInfo>, info);
        QCOMPARE(UDisks2::volumeOf(blocks, uuid, recordedMounts()), info);
    }

    // The fourth field of a mountinfo line is the directory inside the file system that is
    // mounted. "/sub" is therefore a part and "/" the whole, and the whole one wins although it is
    // listed second. The numbers 259:0 are those of loop0p1, and \040 is the escaped space that
    // the parser must undo before the path can equal the block's.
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
        // With no table to tell whole mounts from parts, the first mount point of the block is
        // used instead of reporting the volume as unmounted.
        QTest::newRow("no mount table: the first") << QByteArray() << "/home/u/data";
    }
    void wholeMountBeforeABindMount() {
        QFETCH(QByteArray, table);
        QFETCH(QString, mountPoint);
        // A copy, so that the changed mount points don't reach the other tests.
        QList<UDisks2::Block> all = blocks;
        for (UDisks2::Block& b : all)
            if (b.uuid == ext4Uuid) b.mountPoints = {"/home/u/data", "/media/root/tw-fix ture"};
        // The bind mount stands first in the block's list, so picking the first entry blindly
        // would fail the first row.
        const auto info = UDisks2::volumeOf(all, ext4Uuid, MountTable::parse(table));
        QVERIFY(info);
        QCOMPARE(info->mountPoint, std::optional(mountPoint));
    }

    // With two carriers of one UUID there is no telling which is meant, so the lookup answers
    // nothing instead of picking one. The clone differs from loop1 only in its object path and
    // device.
    void aUuidOnTwoVolumesNamesNeither() {
        // A cloned backup: a second disk whose file system carries the same UUID.
        UDisks2::ManagedObjects cloned = objects;
        UDisks2::Interfaces copy = cloned.value(QDBusObjectPath(prefix + "loop1"));
        // The length of 11 keeps the closing NUL after the ten characters, because UDisks2 sends
        // device names as NUL-terminated byte strings. Without the length the NUL would be dropped
        // and the reader's trimming not exercised.
        copy["org.freedesktop.UDisks2.Block"]["Device"] = QByteArray("/dev/loop9\0", 11);
        cloned.insert(QDBusObjectPath(prefix + "loop9"), copy);
        const QList<UDisks2::Block> all = UDisks2::blocksOf(cloned);
        // First shows that both really are found, so that the empty answer below comes from the
        // ambiguity and not from a failed search.
        QCOMPARE(UDisks2::carrying(all, btrfsUuid).size(), 2);
        QCOMPARE(UDisks2::volumeOf(all, btrfsUuid, recordedMounts()), std::nullopt);
    }

    // The disk is given by its bare name. It comes first in the answer, followed by its
    // partitions, and an unknown name gives an empty list.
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
        // Checked first, since an unreadable fixture would otherwise show as a puzzling difference
        // in volumes.
        QCOMPARE(mounts.size(), 9);
        const QList<MountedVolume> volumes = UDisks2VolumeList::volumesOf(mounts, blocks);
        const auto vol = [](QString path, bool local, bool internal, bool root,
                            std::optional<QString> uuid, std::optional<QString> name) {
            return MountedVolume{path, local, internal, root, uuid, name};
        };
        // One volume for each mount, in the order of the table. /proc, /sys and /dev have no disk
        // behind them, so they are not local and count as internal. "/" is local and internal and
        // has no UUID, as its block has none. Both mounts of the ext4 partition carry the same
        // UUID and label.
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
        // The sizes must agree before the loop indexes both lists with one counter.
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
        // The bind mount has the same UUID but lies under /tmp, so the partition is offered once.
        // The extra parentheses keep the commas of the braces from splitting the macro's
        // arguments.
        QCOMPARE(
            DiskService::listCandidates(list),
            (QList<DiskService::Candidate>{{ext4Uuid, "tw-fix ture", "/media/root/tw-fix ture"}}));
    }

    // An encrypted stick written from the UDisks2 documentation (not captured: this kernel has
    // no device-mapper): the LUKS partition, the cleartext device it is unlocked as, the file
    // system on that, and the drive.
    void encryptedDriveFromTheDocumentation() {
        const UDisks2::ManagedObjects docs =
            BusctlJson::recordedObjects(fixture("udisks2/encrypted-drive-from-docs.json"));
        // Two UUIDs belong to one stick: this one is of the file system inside, visible while
        // unlocked, and the next is of the LUKS container, visible in both states.
        const QString fsUuid = "c41f8a2d-6e3b-4f9a-b7d2-8e1c5a0f3b69";
        const QString luksUuid = "5b2e9c4a-7d1f-4e3b-a8c6-2f0d9e4b1a73";
        const QString drive = "/org/freedesktop/UDisks2/drives/Tarnwick_Crypt_Stick_TWC0001";
        const QList<UDisks2::Block> all = UDisks2::blocksOf(docs);
        const UDisks2::Block* part = byDevice(all, "/dev/twcrypt0p1");
        const UDisks2::Block* clear = byDevice(all, "/dev/dm-7");
        QVERIFY(part && clear);
        // The partition itself has no file system even while unlocked; that belongs to the
        // cleartext device. Code that looks for volumes by file system must therefore follow the
        // link.
        QVERIFY(part->encrypted && part->isUnlocked() && !part->hasFilesystem);
        QCOMPARE(part->uuid, luksUuid);
        // The link runs both ways: the partition names its cleartext device, and the cleartext
        // device names the partition behind it.
        QCOMPARE(part->cleartextDevice, prefix + "dm_2d7");
        QVERIFY(!clear->encrypted);
        QCOMPARE(clear->cryptoBackingDevice, prefix + "twcrypt0p1");
        QCOMPARE(clear->drive, drive);
        QCOMPARE(clear->mountPoints, QStringList{"/media/tw/tw-crypt-fixture"});
        QCOMPARE(UDisks2::drivesOf(docs), (QList<UDisks2::Drive>{{drive, true, ""}}));
        QStringList ofDisk;
        for (const UDisks2::Block& b : UDisks2::blocksOfDisk(all, "twcrypt0"))
            ofDisk << b.device;
        // dm-7 shares no part of its name with the disk and is no partition of it, yet it must be
        // listed: whoever deals with the whole disk has to reach the unlocked device too.
        QCOMPARE(ofDisk, (QStringList{"/dev/twcrypt0", "/dev/twcrypt0p1", "/dev/dm-7"}));
        // The disk is twcrypt0, not dm-7, so the lookup goes from the cleartext device through the
        // partition to the disk that holds it.
        VolumeInfo mounted{fsUuid, "tw-crypt-fixture", "twcrypt0", "/media/tw/tw-crypt-fixture"};
        mounted.encrypted = true;
        // The empty mount list makes the lookup take the block's own first mount point.
        QCOMPARE(UDisks2::volumeOf(all, fsUuid, {}), std::optional(mounted));
        // An unlocked volume is not reported as locked, although its container UUID matches.
        QCOMPARE(UDisks2::lockedVolumeOf(all, fsUuid, "tw-crypt-fixture", luksUuid), std::nullopt);

        // Offered like any drive: its mount is of the cleartext device, on no system disk.
        const MountTable::Mount mount{makedev(253, 7), "/", "/media/tw/tw-crypt-fixture", "ext4",
                                      "/dev/mapper/luks-" + fsUuid};
        const QList<MountedVolume> offered = UDisks2VolumeList::volumesOf({mount}, all);
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered.first().isInternal, std::optional(false));
        QCOMPARE(offered.first().uuid, std::optional(fsUuid));
        QCOMPARE(offered.first().name, std::optional<QString>("tw-crypt-fixture"));

        // Locked, as the service shows it then: no cleartext object, and "/" for none.
        UDisks2::ManagedObjects lockedObjects = docs;
        // Both changes are needed: removing the object alone would leave the partition pointing at
        // a device that is gone.
        lockedObjects.remove(QDBusObjectPath(prefix + "dm_2d7"));
        lockedObjects[QDBusObjectPath(prefix + "twcrypt0p1")]["org.freedesktop.UDisks2.Encrypted"]
            .insert("CleartextDevice", QVariant::fromValue(QDBusObjectPath("/")));
        const QList<UDisks2::Block> locked = UDisks2::blocksOf(lockedObjects);
        QVERIFY(!byDevice(locked, "/dev/twcrypt0p1")->isUnlocked());
        QCOMPARE(UDisks2::volumeOf(locked, fsUuid, {}), std::nullopt);
        // While locked, the inner UUID and label can't be read from the device. They come from the
        // caller's arguments, and the container UUID is what finds the partition, here in capitals
        // to show that case doesn't matter.
        VolumeInfo lockedInfo{fsUuid, "tw-crypt-fixture", "twcrypt0", std::nullopt};
        lockedInfo.encrypted = lockedInfo.locked = true;
        QCOMPARE(UDisks2::lockedVolumeOf(locked, fsUuid, "tw-crypt-fixture", luksUuid.toUpper()),
                 std::optional(lockedInfo));
        // The file system's UUID in place of the container's finds nothing, and neither does an
        // empty one: a volume is called locked only on a match of the container.
        QCOMPARE(UDisks2::lockedVolumeOf(locked, fsUuid, "tw-crypt-fixture", fsUuid), std::nullopt);
        QCOMPARE(UDisks2::lockedVolumeOf(locked, fsUuid, "tw-crypt-fixture", ""), std::nullopt);

        // Nothing of the sort on the recorded plain drives.
        for (const UDisks2::Block& b : blocks)
            QVERIFY(!b.encrypted && b.cryptoBackingDevice.isEmpty());
    }

    void readOverADBusConnection() {
        // The same objects sent through D-Bus and decoded by the reader's registered types: byte
        // strings inside variants arrive undecoded, object paths as paths.
        QDBusServer server(QStringLiteral("unix:tmpdir=") + QDir::tempPath());
        QVERIFY2(server.isConnected(), qPrintable(server.lastError().message()));
        RecordedService service(objects);
        std::optional<QDBusConnection> answering; // kept, so the connection stays open
        // Connected before the client below, since a peer that arrives with nobody listening would
        // not get the service registered.
        connect(&server, &QDBusServer::newConnection, this, [&](const QDBusConnection& peer) {
            answering = peer;
            answering->registerVirtualObject("/org/freedesktop/UDisks2", &service);
        });
        QDBusConnection client = QDBusConnection::connectToPeer(server.address(), "udisks-peer");
        QVERIFY2(client.isConnected(), qPrintable(client.lastError().message()));
        // The new connection is announced through the event loop, so this has to let events run
        // until the service is registered. A read sent earlier might find no object at the path.
        QTRY_VERIFY(answering);
        // The answering side runs on this thread's event loop while the read waits.
        const UDisks2::ObjectsRead read = QCoro::waitFor(UDisks2::readObjects(client));
        QCOMPARE(read.answer.reach, UDisks2::Reach::answered);
        // The keys are compared first: a lost or renamed object then shows as such, and not as a
        // difference in some block.
        QCOMPARE(read.objects.keys(), objects.keys());
        const QList<UDisks2::Block> decoded = UDisks2::blocksOf(read.objects);
        // Whole blocks are compared, so the way over D-Bus must give the same result as the
        // recording read from JSON, fields for encryption included.
        QCOMPARE(decoded, blocks);
        // Connection names are kept by QtDBus for the whole process, so the name is given back
        // here.
        QDBusConnection::disconnectFromPeer("udisks-peer");
    }

    void noAnswerIsNothing() {
        // A bus without the service: a peer that exports nothing.
        QDBusServer server(QStringLiteral("unix:tmpdir=") + QDir::tempPath());
        QDBusConnection client = QDBusConnection::connectToPeer(server.address(), "empty-peer");
        QVERIFY(client.isConnected());
        const UDisks2::ObjectsRead read = QCoro::waitFor(UDisks2::readObjects(client));
        // Which failure is reported is left open; what counts is that silence is not taken for an
        // answer with no drives in it.
        QVERIFY(read.answer.reach != UDisks2::Reach::answered);
        QVERIFY(read.objects.isEmpty());
        QDBusConnection::disconnectFromPeer("empty-peer");
    }
};

// Runs with a QCoreApplication, so no display is needed, yet there is the event loop that the
// D-Bus tests depend on.
QTEST_GUILESS_MAIN(TestUDisksObjects)
#include "tst_udisksobjects.moc"
