// Writing out a disk's pending data: which mounts of a recorded table belong to a disk, and, as
// root, loop drives whose files are dirty in memory before the flush and clean after it, and a
// mount point covered by another mount.
#include "CachedPages.h"
#include "fakes/LoopDrive.h"
#include "platform/Shell.h"
#include "platform/linux/Flush.h"
#include "platform/linux/WriteCounters.h"

#include <QScopeGuard>
#include <QtTest>
#include <sys/sysmacros.h>

using Devices = QSet<quint64>;
using Ids = QList<quint64>;
using Failures = QList<Flush::Failure>;
Q_DECLARE_METATYPE(Devices)
Q_DECLARE_METATYPE(Ids)

namespace {

constexpr qint64 MiB = 1024 * 1024;

QList<MountTable::Mount> recordedMounts() {
    return MountTable::read(qEnvironmentVariable("TARNWICK_SOURCE_DIR") +
                            "/tests/fixtures/mountinfo/loop-drives");
}

// Buffered writes only: the data stay in the page cache until something writes them out.
bool writeFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray block(MiB, 'f');
    for (qint64 written = 0; written < size; written += block.size())
        if (file.write(block) != block.size()) return false;
    return true;
}

QString describe(const std::optional<CachedPages>& pages) {
    return pages ? QStringLiteral("%1 pages, %2 dirty, %3 being written")
                       .arg(pages->present)
                       .arg(pages->dirty)
                       .arg(pages->writeback)
                 : QStringLiteral("page flags unreadable");
}

} // namespace

class TestFlush : public QObject {
    Q_OBJECT

  private slots:
    void mountsOfDisk_data() {
        QTest::addColumn<Devices>("devices");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<Ids>("ids");
        QTest::newRow("a partition, mounted whole and one folder bound elsewhere")
            << Devices{makedev(7, 0), makedev(259, 0)} << QStringList{"/dev/loop0", "/dev/loop0p1"}
            << Ids{46, 47};
        // btrfs mounts show an anonymous device number: only their source names the disk.
        QTest::newRow("btrfs subvolumes by their source")
            << Devices{makedev(7, 1)} << QStringList{"/dev/loop1"} << Ids{49, 50, 51};
        QTest::newRow("a block device's number, whatever the source")
            << Devices{makedev(254, 0)} << QStringList{"/dev/elsewhere"} << Ids{28};
        // proc and sysfs have anonymous numbers too; their sources name no device of the disk.
        QTest::newRow("a disk with nothing mounted")
            << Devices{makedev(8, 16)} << QStringList{"/dev/sdb", "/dev/sdb1"} << Ids{};
    }
    void mountsOfDisk() {
        QFETCH(Devices, devices);
        QFETCH(QStringList, sources);
        QFETCH(Ids, ids);
        const QList<MountTable::Mount> table = recordedMounts();
        QVERIFY(!table.isEmpty());
        Ids found;
        for (const MountTable::Mount& m : Flush::mountsOfDisk(table, devices, sources))
            found << m.id;
        QCOMPARE(found, ids);
    }

    void unknownDiskIsAFailure() {
        QCOMPARE(Flush::disk(QStringLiteral("tw-nodisk")),
                 (Failures{{{}, QStringLiteral("there is no disk named tw-nodisk")}}));
    }

    // Every mounted file system of the disk, each a file of dirty pages before: none dirty or
    // being written after, and the disk's counters hold at least that much more.
    void writesOutEveryFileSystem_data() {
        QTest::addColumn<QString>("layout");
        QTest::newRow("ext4 over the whole disk") << "ext4";
        QTest::newRow("btrfs, by its source") << "btrfs";
        QTest::newRow("two partitions") << "partitions";
    }
    void writesOutEveryFileSystem() {
        QFETCH(QString, layout);
        REQUIRE_LOOP_DRIVES();
        std::unique_ptr<LoopDrive> drive = layout == "ext4" ? LoopDrive::single("tw-flush")
                                           : layout == "btrfs"
                                               ? LoopDrive::formatted("btrfs", "tw-flush")
                                               : LoopDrive::partitioned({"tw-flush1", "tw-flush2"});
        QVERIFY(drive);
        QStringList files;
        for (int volume = 0; volume < drive->uuids().size(); ++volume) {
            const QString at = drive->mount(volume);
            QVERIFY(!at.isEmpty());
            files << at + "/copy";
        }
        RealClock clock;
        const auto before = WriteCounters::sample(drive->disk(), clock);
        QVERIFY(before);
        for (const QString& file : files) {
            QVERIFY(writeFile(file, 8 * MiB));
            const auto pages = cachedPages(file);
            QVERIFY2(pages && pages->dirty > 0, qPrintable(describe(pages)));
        }
        QCOMPARE(Flush::disk(drive->disk()), Failures{});
        for (const QString& file : files) {
            const auto pages = cachedPages(file);
            QVERIFY2(pages && pages->present > 0 && pages->dirty == 0 && pages->writeback == 0,
                     qPrintable(file + ": " + describe(pages)));
        }
        const auto after = WriteCounters::sample(drive->disk(), clock);
        QVERIFY(after);
        QVERIFY(after->sectorsWritten - before->sectorsWritten >=
                quint64(files.size() * 8 * MiB / 512));
    }

    // Another file system mounted over the drive's mount point is not taken for the drive.
    void coveredMountPointIsAFailure() {
        REQUIRE_LOOP_DRIVES();
        auto drive = LoopDrive::single("tw-covered");
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        QCOMPARE(Shell::run("/bin/mount", {"-t", "tmpfs", "tw-cover", at}).status, 0);
        const auto uncover = qScopeGuard([&at] { Shell::run("/bin/umount", {at}); });
        QCOMPARE(Flush::disk(drive->disk()),
                 (Failures{{at, QStringLiteral("another file system is mounted over it")}}));
    }
};

QTEST_GUILESS_MAIN(TestFlush)
#include "tst_flush.moc"
