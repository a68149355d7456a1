// The mount table read from lines recorded on a real machine.
#include "platform/linux/MountTable.h"
#include "platform/linux/ProcHolders.h"

#include <QtTest>
#include <sys/sysmacros.h>

Q_DECLARE_METATYPE(MountTable::Mount)

namespace {

QByteArray recorded() {
    QFile file(qEnvironmentVariable("TARNWICK_SOURCE_DIR") +
               "/tests/fixtures/mountinfo/loop-drives");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestMountTable : public QObject {
    Q_OBJECT

  private slots:
    void recordedTable() {
        const QList<MountTable::Mount> mounts = MountTable::parse(recorded());
        const QList<MountTable::Mount> expected{
            {makedev(254, 0), "/", "/", "ext4", "/dev/vda", 28},
            {makedev(0, 21), "/", "/proc", "proc", "proc", 22},
            {makedev(0, 22), "/", "/sys", "sysfs", "sysfs", 23},
            {makedev(0, 6), "/", "/dev", "devtmpfs", "devtmpfs", 24},
            // A blank in the mount point.
            {makedev(259, 0), "/", "/media/root/tw-fix ture", "ext4", "/dev/loop0p1", 46},
            // A bind mount of one folder of the same file system.
            {makedev(259, 0), "/sub dir", "/tmp/seams-fixture/bind", "ext4", "/dev/loop0p1", 47},
            // btrfs: one anonymous device for the whole file system, a root per subvolume.
            {makedev(0, 41), "/", "/tmp/seams-fixture/top", "btrfs", "/dev/loop1", 49},
            {makedev(0, 41), "/@home", "/tmp/seams-fixture/home", "btrfs", "/dev/loop1", 50},
            {makedev(0, 41), "/@", "/tmp/seams-fixture/odd\tname\\with back", "btrfs", "/dev/loop1",
             51},
        };
        QCOMPARE(mounts, expected);
        QVERIFY(!mounts[4].anonymousDevice());
        QVERIFY(mounts[6].anonymousDevice());
    }

    void lines_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<MountTable::Mount>("mount");
        // Shared mounts carry optional fields before the separator.
        QTest::newRow("optional fields")
            << QByteArray("36 35 8:17 / /run/media/u/My\\040Drive rw,nosuid shared:7 master:1 - "
                          "exfat /dev/sdb1 rw,uid=1000")
            << true << MountTable::Mount{makedev(8, 17), "/",         "/run/media/u/My Drive",
                                         "exfat",        "/dev/sdb1", 36};
        QTest::newRow("FUSE") << QByteArray("90 28 0:53 / /media/u/win rw,relatime shared:40 - "
                                            "fuseblk /dev/sdc1 rw,user_id=0")
                              << true
                              << MountTable::Mount{makedev(0, 53), "/",         "/media/u/win",
                                                   "fuseblk",      "/dev/sdc1", 90};
        QTest::newRow("newline and backslash escaped")
            << QByteArray("40 28 7:3 / /mnt/a\\012b\\134c rw - vfat /dev/loop3 rw") << true
            << MountTable::Mount{makedev(7, 3), "/", "/mnt/a\nb\\c", "vfat", "/dev/loop3", 40};
        QTest::newRow("no separator")
            << QByteArray("40 28 7:3 / /mnt rw vfat /dev/loop3 rw") << false << MountTable::Mount{};
        QTest::newRow("nothing after the separator")
            << QByteArray("40 28 7:3 / /mnt rw - vfat") << false << MountTable::Mount{};
        QTest::newRow("device that is no number")
            << QByteArray("40 28 x:3 / /mnt rw - vfat /dev/loop3 rw") << false
            << MountTable::Mount{};
        QTest::newRow("mount id that is no number")
            << QByteArray("x 28 7:3 / /mnt rw - vfat /dev/loop3 rw") << false
            << MountTable::Mount{};
        QTest::newRow("fields missing before the separator")
            << QByteArray("40 7:3 / /mnt - vfat /dev/loop3 rw") << false << MountTable::Mount{};
        QTest::newRow("empty") << QByteArray() << false << MountTable::Mount{};
    }
    void lines() {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        QFETCH(MountTable::Mount, mount);
        const auto parsed = MountTable::parseLine(line);
        QCOMPARE(parsed.has_value(), valid);
        if (valid) QCOMPARE(*parsed, mount);
    }

    void theHolderScanReadsTheSameMounts() {
        // ProcHolders keeps a parser of its own that allocates nothing; both must agree.
        const QByteArray table = recorded();
        for (const QByteArray& line : table.split('\n')) {
            const auto mount = MountTable::parseLine(line);
            const auto scanned = ProcHolders::parseMountinfoLine(line);
            QCOMPARE(mount.has_value(), scanned.has_value());
            if (!mount) continue;
            QCOMPARE(mount->device, scanned->device);
            QCOMPARE(mount->mountPoint, ProcHolders::decodePath(scanned->mountPoint));
        }
    }

    void badLinesAreSkipped() {
        const QList<MountTable::Mount> mounts =
            MountTable::parse("garbage\n40 28 7:3 / /mnt rw - vfat /dev/loop3 rw\n\n41 28 7:");
        QCOMPARE(mounts.size(), 1);
        QCOMPARE(mounts.first().mountPoint, "/mnt");
    }

    void unreadableTableIsEmpty() {
        QVERIFY(MountTable::read("/nonexistent/mountinfo").isEmpty());
        // Our own table always has the root.
        const QList<MountTable::Mount> own = MountTable::read();
        QVERIFY(std::any_of(own.begin(), own.end(),
                            [](const MountTable::Mount& m) { return m.mountPoint == "/"; }));
    }
};

QTEST_GUILESS_MAIN(TestMountTable)
#include "tst_mounttable.moc"
