// A volume named without the disk service: made-up /dev/disk and /sys trees with a recorded
// mount table, real loop drives against the service's own answer, and the plan while a stand-in
// service never answers.
#include "fakes/LoopDrive.h"
#include "fakes/SessionBus.h"
#include "platform/linux/KernelVolumes.h"
#include "platform/linux/UDisks2DiskUtility.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QtTest>
#include <unistd.h>

// The info column of volumeFromTheKernel holds this type, and Qt Test stores and fetches its
// columns by metatype.
Q_DECLARE_METATYPE(std::optional<VolumeInfo>)

namespace {

// The UUIDs and labels of the recorded mount table's drives (tests/fixtures/mountinfo).
const QString ext4Uuid = "3f2a6c1e-8b4d-4e7a-9c21-5d0e7b1a4f63";
// FAT has a 32-bit serial number instead of a full UUID, hence eight hex digits with a dash.
const QString vfatUuid = "2A3B-C4D5";
const QString btrfsUuid = "8d1c5e2a-4b7f-4a3e-b6d9-0f2e1c3a5b7d";
// These three do have links in by-uuid, yet must name no volume: initTestCase points them at
// loop7, which gets no sysfs entry, at a path outside dev, and at an ordinary file.
const QString unknownToSysfs = "11111111-1111-4111-8111-111111111111";
const QString outOfDev = "22222222-2222-4222-8222-222222222222";
const QString noBlockDevice = "33333333-3333-4333-8333-333333333333";

// The folders are made before the file is opened, so callers may write a tree in any order. Empty
// content succeeds too (0 == 0) and leaves an empty file.
bool write(const QString& path, const QByteArray& content) {
    QFile f(path);
    return QDir().mkpath(QFileInfo(path).path()) && f.open(QIODevice::WriteOnly) &&
           f.write(content) == content.size();
}

// The target is stored as given and need not exist; a relative one counts from the link's own
// folder. The leading :: is needed: without it the call would find this function again and
// recurse.
bool symlink(const QString& target, const QString& link) {
    return QDir().mkpath(QFileInfo(link).path()) &&
           ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
               0;
}

// Empty if the file cannot be read; initTestCase checks for that before any row is built from it.
QByteArray recordedTable() {
    QFile f(qEnvironmentVariable("TARNWICK_SOURCE_DIR") + "/tests/fixtures/mountinfo/loop-drives");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lines of the recorded table, picked and ordered by their mount ids.
QByteArray recordedLines(const QList<int>& ids) {
    const QList<QByteArray> lines = recordedTable().split('\n');
    QByteArray picked;
    for (int id : ids)
        for (const QByteArray& line : lines)
            if (line.startsWith(QByteArray::number(id) + ' ')) picked += line + '\n';
    return picked;
}

// Takes every call and answers none, as a service busy with a long unmount does.
class SilentService final : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override { return {}; }
    // True tells QtDBus that the message is dealt with, so it sends no error reply of its own.
    // With false the caller would get an error at once and would not have to wait.
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

} // namespace

// The tree under m_root is built once and shared by the rows of volumeFromTheKernel, which replace
// only its mountinfo file. The tests on real drives do not use it.
class TestKernelVolumes : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;

    QString disks() const { return m_root.filePath("dev/disk"); }
    QString sys() const { return m_root.filePath("sys"); }

  private slots:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        QVERIFY(!recordedTable().isEmpty());
        // sysfs's layout: class/block/NAME links to the device's folder, a partition's folder
        // lies in its disk's and has a "partition" file.
        const QString blocks = sys() + "/devices/virtual/block/";
        // The numbers tie the tree to the mount table: 259:0 is what the table's ext4 mounts show.
        // The 7:1 of loop1 appears in no btrfs mount, since those carry anonymous numbers.
        QVERIFY(write(blocks + "loop0/dev", "7:0\n"));
        QVERIFY(write(blocks + "loop0/loop0p1/dev", "259:0\n"));
        QVERIFY(write(blocks + "loop0/loop0p1/partition", "1\n"));
        QVERIFY(write(blocks + "loop0/loop0p2/dev", "259:1\n"));
        QVERIFY(write(blocks + "loop0/loop0p2/partition", "2\n"));
        QVERIFY(write(blocks + "loop1/dev", "7:1\n"));
        // fileName() flattens the path: "loop0/loop0p1" becomes class/block/loop0p1, a link into
        // the folder inside loop0. Following it is what leads from a partition to its disk.
        for (const char* path : {"loop0", "loop0/loop0p1", "loop0/loop0p2", "loop1"})
            QVERIFY(symlink(blocks + path, sys() + "/class/block/" + QFileInfo(path).fileName()));
        // udev's links, relative as udev makes them; labels with its escapes.
        const QString byUuid = disks() + "/by-uuid/";
        // From dev/disk/by-uuid this is dev/loop0p1, which is never created: the link dangles, so
        // a lookup that demands an existing target would find nothing here.
        QVERIFY(symlink("../../loop0p1", byUuid + ext4Uuid));
        QVERIFY(symlink("../../loop0p2", byUuid + vfatUuid));
        QVERIFY(symlink("../../loop1", byUuid + btrfsUuid));
        QVERIFY(symlink("../../loop7", byUuid + unknownToSysfs));
        // Outside the device folder, though the name is that of a device of ours.
        QVERIFY(symlink("../../../sys/devices/virtual/block/loop1", byUuid + outOfDev));
        // An ordinary file inside the device folder, with no entry in class/block, so existing in
        // the right place is not enough to count as a volume.
        QVERIFY(write(m_root.filePath("dev/null"), ""));
        QVERIFY(symlink("../../null", byUuid + noBlockDevice));
        const QString byLabel = disks() + "/by-label/";
        // A slash cannot stand in a file name, so a label with one exists only in escaped form.
        // loop0p2 gets no label link, and the one to loop9 belongs to none of the volumes, so a
        // label has to be matched by its target.
        QVERIFY(symlink("../../loop0p1", byLabel + "tw-fix\\x20ture"));
        QVERIFY(symlink("../../loop1", byLabel + "tw-fix\\x2fbtrfs"));
        QVERIFY(symlink("../../loop9", byLabel + "tw-other"));
    }

    void volumeFromTheKernel_data() {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QByteArray>("table"); // null: no mount table at all
        QTest::addColumn<std::optional<VolumeInfo>>("info");
        // An empty last argument means known but not mounted, which differs from the empty
        // optional of the later rows, where no volume is found at all.
        const auto volume = [](QString uuid, QString name, QString disk,
                               std::optional<QString> at) {
            return std::optional(VolumeInfo{uuid, name, disk, at});
        };
        const QByteArray recorded = recordedTable();
        QTest::newRow("partition, mounted twice: the whole file system's mount")
            << ext4Uuid << recorded
            << volume(ext4Uuid, "tw-fix ture", "loop0", "/media/root/tw-fix ture");
        // Same result as before with the lines swapped: the mount of the file system's root must
        // win over a bound folder, whichever comes first.
        QTest::newRow("partition, the bind mount listed first")
            << ext4Uuid << recordedLines({47, 46})
            << volume(ext4Uuid, "tw-fix ture", "loop0", "/media/root/tw-fix ture");
        // The link's name is lower case and the request upper case. The result repeats the
        // caller's spelling, not the link's.
        QTest::newRow("letter case of the caller")
            << ext4Uuid.toUpper() << recorded
            << volume(ext4Uuid.toUpper(), "tw-fix ture", "loop0", "/media/root/tw-fix ture");
        // /dev/root matches no name in the tree; only 259:0, the content of loop0p1's dev file,
        // connects this line to the volume.
        QTest::newRow("by device number, the source named otherwise")
            << ext4Uuid << QByteArray("46 28 259:0 / /mnt/data rw - ext4 /dev/root rw\n")
            << volume(ext4Uuid, "tw-fix ture", "loop0", "/mnt/data");
        QTest::newRow("partition not mounted, no label")
            << vfatUuid.toLower() << recorded << volume(vfatUuid.toLower(), "", "loop0", {});
        QTest::newRow("btrfs on the whole disk, mounted by source")
            << btrfsUuid << recorded
            << volume(btrfsUuid, "tw-fix/btrfs", "loop1", "/tmp/seams-fixture/top");
        QTest::newRow("btrfs, subvolumes listed first")
            << btrfsUuid << recordedLines({50, 51, 49})
            << volume(btrfsUuid, "tw-fix/btrfs", "loop1", "/tmp/seams-fixture/top");
        QTest::newRow("btrfs, only a subvolume mounted")
            << btrfsUuid << recordedLines({50})
            << volume(btrfsUuid, "tw-fix/btrfs", "loop1", "/tmp/seams-fixture/home");
        // "/dev/loop10" starts with "/dev/loop1", so the source must be compared whole. The volume
        // is still found, just not mounted.
        QTest::newRow("btrfs, another device's name begins alike")
            << btrfsUuid << QByteArray("49 28 0:41 / /mnt/ten rw - btrfs /dev/loop10 rw\n")
            << volume(btrfsUuid, "tw-fix/btrfs", "loop1", {});
        QTest::newRow("no mount table")
            << ext4Uuid << QByteArray() << volume(ext4Uuid, "tw-fix ture", "loop0", {});
        QTest::newRow("unknown UUID")
            << "00000000-0000-4000-8000-000000000000" << recorded << std::optional<VolumeInfo>();
        QTest::newRow("empty") << "" << recorded << std::optional<VolumeInfo>();
        // sysfs knows loop0p1, but by-uuid has no link of that name, so the answer must be empty.
        QTest::newRow("device name is no UUID")
            << "loop0p1" << recorded << std::optional<VolumeInfo>();
        QTest::newRow("a device sysfs does not know")
            << unknownToSysfs << recorded << std::optional<VolumeInfo>();
        QTest::newRow("a link out of the device folder")
            << outOfDev << recorded << std::optional<VolumeInfo>();
        QTest::newRow("a link to a file that is no block device")
            << noBlockDevice << recorded << std::optional<VolumeInfo>();
    }
    void volumeFromTheKernel() {
        QFETCH(QString, uuid);
        QFETCH(QByteArray, table);
        QFETCH(std::optional<VolumeInfo>, info);
        const QString mountinfo = m_root.filePath("mountinfo");
        // Removes the table of the row before, which "no mount table" would otherwise read. The
        // check below is for null and not for empty, since only a null table stands for a missing
        // file.
        QFile::remove(mountinfo);
        if (!table.isNull()) QVERIFY(write(mountinfo, table));
        QCOMPARE(KernelVolumes::volumeOf(uuid, disks(), sys(), mountinfo), info);
    }

    void linkNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("plain") << "tw-data"
                               << "tw-data";
        QTest::newRow("blank") << "tw\\x20data"
                               << "tw data";
        QTest::newRow("slash, capital digits") << "tw\\x2Fdata"
                                               << "tw/data";
        // Decoding goes over the text once: \x5c gives a backslash, and the x41 after it stays. A
        // second pass would turn the result into "twA".
        QTest::newRow("backslash") << "tw\\x5cx41"
                                   << "tw\\x41";
        // c3 a9 are the two UTF-8 bytes of one é, so the bytes must be joined before they are read
        // as text; one by one they would give two wrong characters.
        QTest::newRow("escaped bytes of one character") << "tw-\\xc3\\xa9t\\xc3\\xa9"
                                                        << "tw-été";
        QTest::newRow("a character left as it is") << "tw-été"
                                                   << "tw-été";
        // An escape needs two hex digits; an incomplete or invalid one is kept as it is.
        QTest::newRow("too short at the end") << "tw\\x2"
                                              << "tw\\x2";
        QTest::newRow("no hex digits") << "tw\\xzz"
                                       << "tw\\xzz";
    }
    void linkNames() {
        QFETCH(QString, name);
        QFETCH(QString, decoded);
        QCOMPARE(KernelVolumes::decodeLinkName(name), decoded);
    }

    // On real drives the kernel's view says what the service says.
    void sameAsTheService_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("partitions, one mounted") << "partitioned";
        QTest::newRow("btrfs on the whole disk, mounted") << "btrfs";
    }
    void sameAsTheService() {
        QFETCH(QString, kind);
        REQUIRE_LOOP_DRIVES();
        // The labels hold blanks and slashes, so udev's real escapes are decoded too. Only one
        // partition gets mounted, which compares a volume without a mount point as well.
        auto drive = kind == "btrfs" ? LoopDrive::formatted("btrfs", "tw-kv/btrfs")
                                     : LoopDrive::partitioned({"tw-kv one", "tw-kv/two"});
        QVERIFY(drive);
        QVERIFY(!drive->mount().isEmpty());
        for (const QString& uuid : drive->uuids()) {
            const auto service = QCoro::waitFor(UDisks2DiskUtility().volumeInfo(uuid));
            // Needed before the comparison: two empty optionals would be equal, and the test would
            // pass with no volume found.
            QVERIFY(service);
            QCOMPARE(service->container, drive->disk());
            QCOMPARE(KernelVolumes::volumeOf(uuid), service);
        }
    }

    // The plan names a mounted drive although the service takes the question and never answers.
    void planNamesTheDriveWhileTheServiceIsBusy() {
        REQUIRE_LOOP_DRIVES();
        auto drive = LoopDrive::partitioned({"tw-busy plan"});
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());

        PrivateSessionBus bus;
        const QString address = bus.start();
        QVERIFY(!address.isEmpty());
        SilentService silent;
        {
            // The connection lives on under its name after this block, until disconnectFromBus;
            // the block only drops the local handle to it.
            QDBusConnection standIn = QDBusConnection::connectToBus(address, "tw-busy-stand-in");
            QVERIFY(standIn.isConnected());
            QVERIFY(standIn.registerService("org.freedesktop.UDisks2"));
            QVERIFY(standIn.registerVirtualObject("/org/freedesktop/UDisks2", &silent));
        }
        QTemporaryDir config;
        QProcess plan;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", address);
        env.insert("TARNWICK_DISK_SERVICE_TIMEOUT_MS", "300");
        // A fresh folder keeps the user's own settings out of the plan.
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("OLLAMA_MODELS", config.filePath("models"));
        plan.setProcessEnvironment(env);
        plan.start(qEnvironmentVariable("TARNWICK_BIN"), {"--plan", drive->uuid()});
        QVERIFY(plan.waitForFinished(120000));
        const QString out = QString::fromUtf8(plan.readAllStandardOutput());
        qInfo("%s", qPrintable(out.section('\n', 0, 0)));
        QDBusConnection::disconnectFromBus("tw-busy-stand-in");
        // Label, UUID, disk and mount point must all be there. The arg() with several values fills
        // the places in one pass, so a % in a value is not taken for a place.
        QCOMPARE(out.section('\n', 0, 0),
                 QString("volume tw-busy plan uuid %1 container %2 mount %3")
                     .arg(drive->uuid(), drive->disk(), at));
    }
};

QTEST_GUILESS_MAIN(TestKernelVolumes)
#include "tst_kernelvolumes.moc"
