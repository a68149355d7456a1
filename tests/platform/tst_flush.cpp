// Writing out a disk's pending data: which mounts of a recorded table belong to a disk, and, as
// root, loop drives whose files are dirty in memory before the flush and clean after it, a
// mount point covered by another mount, and a drive slowed down so the writing can be watched.
#include "CachedPages.h"
#include "fakes/LoopDrive.h"
#include "fakes/WriteThrottle.h"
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

QString describe(const WriteProgress::Progress& p, qint64 ms) {
    return QStringLiteral("%1 ms: %2 MiB written, %3 MiB/s, at most %4 MiB left, %5")
        .arg(ms, 5)
        .arg(double(p.bytesWritten) / MiB, 0, 'f', 1)
        .arg(p.bytesPerSecond.value_or(-1) / MiB, 0, 'f', 2)
        .arg(double(p.bytesLeftAtMost) / MiB, 0, 'f', 0)
        .arg(p.timeLeft ? QStringLiteral("%1 s left at most").arg(p.timeLeft->count())
                        : QStringLiteral("no time left told"));
}

// This process's descriptors of a folder or of what is in it.
QStringList ownDescriptorsOn(const QString& folder) {
    QStringList found;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target == folder || target.startsWith(folder + u'/')) found << target;
    }
    return found;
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

    // On a drive slowed to 5 MiB/s, 20 MiB take seconds to write out, and the samples taken
    // meanwhile show the writing as it goes.
    void slowDriveShowsItsProgress() {
        REQUIRE_LOOP_DRIVES();
        auto drive = LoopDrive::single("tw-slow", 64);
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        WriteThrottle throttle(drive->disk(), 5 * MiB);
        REQUIRE_WRITE_THROTTLE(throttle);
        constexpr qint64 size = 20 * MiB;
        QVERIFY(writeFile(at + "/copy", size));
        RealClock clock;
        const auto first = WriteCounters::sample(drive->disk(), clock);
        QVERIFY(first);
        QFuture<Failures> flush = Flush::start(drive->disk());
        WriteProgress::Sample previous = *first;
        WriteProgress::Progress progress;
        QList<WriteProgress::Progress> meanwhile; // taken while the flush had not returned
        while (!flush.isFinished()) {
            QThread::msleep(250);
            const auto now = WriteCounters::sample(drive->disk(), clock);
            QVERIFY(now);
            progress = WriteProgress::next(progress, *first, previous, *now);
            previous = *now;
            if (!flush.isFinished()) meanwhile << progress;
            qInfo("%s", qPrintable(describe(progress,
                                            std::chrono::duration_cast<std::chrono::milliseconds>(
                                                now->at - first->at)
                                                .count())));
        }
        QCOMPARE(flush.result(), Failures{});
        int advancing = 0; // samples part way that show more written than the one before
        for (qsizetype i = 0; i < meanwhile.size(); ++i) {
            const quint64 before = i > 0 ? meanwhile[i - 1].bytesWritten : 0;
            const WriteProgress::Progress& p = meanwhile[i];
            if (p.bytesWritten > before && p.bytesWritten < quint64(size) && p.writing &&
                p.bytesPerSecond > 0)
                ++advancing;
        }
        QVERIFY2(advancing >= 2, qPrintable(QStringLiteral("%1 of %2 samples part way advanced")
                                                .arg(advancing)
                                                .arg(meanwhile.size())));
        const auto last = WriteCounters::sample(drive->disk(), clock);
        QVERIFY(last);
        QVERIFY(WriteProgress::next(progress, *first, previous, *last).bytesWritten >=
                quint64(size));
    }

    // A caller that stops waiting leaves the flush to finish alone, and it lets go of the drive.
    void abandonedFlushFinishesAlone() {
        REQUIRE_LOOP_DRIVES();
        auto drive = LoopDrive::single("tw-abandon", 64);
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        WriteThrottle throttle(drive->disk(), 5 * MiB);
        REQUIRE_WRITE_THROTTLE(throttle);
        QVERIFY(writeFile(at + "/copy", 16 * MiB));
        {
            QFuture<Failures> flush = Flush::start(drive->disk());
            // 16 MiB at 5 MiB/s: far from done when the call returns, and for seconds the flush
            // holds the mount point open.
            QVERIFY(!flush.isFinished());
            QTRY_VERIFY(!ownDescriptorsOn(at).isEmpty());
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            [&at] {
                const auto pages = cachedPages(at + "/copy");
                return pages && pages->dirty == 0 && pages->writeback == 0;
            }(),
            120000);
        // Then syncfs returns, when the disk has also written its journal and emptied its cache
        // (for a loop drive, once the image file is on the machine's own disk), and the flush's
        // thread closes its descriptor of the mount point.
        QTRY_VERIFY_WITH_TIMEOUT(ownDescriptorsOn(at).isEmpty(), 120000);
    }

    // The throttle's choice of cgroup hierarchy, on made-up trees: what it writes, and why it
    // refuses.
    void throttleChoosesTheHierarchy_data() {
        QTest::addColumn<QString>("mountinfo");
        QTest::addColumn<QStringList>("files"); // "path=content", made before
        QTest::addColumn<int>("means");
        QTest::addColumn<QStringList>("expected"); // "path=content" while in force, or a reason
        const QString v1 = "39 32 0:36 / /sys/fs/cgroup/blkio rw - cgroup cgroup rw,blkio\n";
        const QString v2 = "42 32 0:39 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
        const QString pid = QString::number(QCoreApplication::applicationPid());
        QTest::newRow("cgroup v1: the root cgroup's limit")
            << v1 + v2
            << QStringList{"sys/fs/cgroup/blkio/blkio.throttle.write_bps_device=",
                           "sys/fs/cgroup/cgroup.controllers=cpu memory"}
            << int(WriteThrottle::Means::blkioV1)
            << QStringList{"sys/fs/cgroup/blkio/blkio.throttle.write_bps_device=7:5 5242880\n"};
        QTest::newRow("cgroup v2: io.max in a cgroup of its own, this process moved into it")
            << v2
            << QStringList{"sys/fs/cgroup/cgroup.controllers=cpu io memory",
                           "sys/fs/cgroup/cgroup.subtree_control=memory",
                           "sys/fs/cgroup/user.slice/tw/cgroup.procs=",
                           "proc/self/cgroup=0::/user.slice/tw"}
            << int(WriteThrottle::Means::ioMaxV2)
            << QStringList{"sys/fs/cgroup/cgroup.subtree_control=+io",
                           "sys/fs/cgroup/tw-throttle-" + pid + "/io.max=7:5 wbps=5242880",
                           "sys/fs/cgroup/tw-throttle-" + pid + "/cgroup.procs=" + pid};
        QTest::newRow("cgroup v2 without the io controller")
            << v2 << QStringList{"sys/fs/cgroup/cgroup.controllers=cpu memory"}
            << int(WriteThrottle::Means::none)
            << QStringList{"neither a cgroup v1 blkio hierarchy nor cgroup v2's io controller "
                           "is mounted"};
        QTest::newRow("cgroup v1 mounted from below its root")
            << "39 32 0:36 /lxc/c1 /sys/fs/cgroup/blkio rw - cgroup cgroup rw,blkio\n"
            << QStringList{"sys/fs/cgroup/blkio/blkio.throttle.write_bps_device="}
            << int(WriteThrottle::Means::none)
            << QStringList{"the blkio hierarchy at /sys/fs/cgroup/blkio is mounted from /lxc/c1, "
                           "not its root"};
    }
    void throttleChoosesTheHierarchy() {
        QFETCH(QString, mountinfo);
        QFETCH(QStringList, files);
        QFETCH(int, means);
        QFETCH(QStringList, expected);
        QTemporaryDir root;
        files << "proc/self/mountinfo=" + mountinfo << "sys/block/loop5/dev=7:5\n";
        for (const QString& file : files) {
            const QString path = root.filePath(file.section(u'=', 0, 0));
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file.section(u'=', 1).toUtf8());
        }
        const auto content = [&root](const QString& file) {
            QFile f(root.filePath(file));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        {
            WriteThrottle throttle("loop5", 5 * MiB, root.path());
            QCOMPARE(int(throttle.means()), means);
            if (means == int(WriteThrottle::Means::none)) {
                QCOMPARE(throttle.unavailableReason(), expected.value(0));
                return;
            }
            QCOMPARE(throttle.unavailableReason(), QString());
            for (const QString& file : expected)
                QCOMPARE(content(file.section(u'=', 0, 0)), file.section(u'=', 1));
        }
        // Undone: v1 drops the disk's limit, v2 moves this process back and disables io again.
        if (means == int(WriteThrottle::Means::blkioV1))
            QCOMPARE(content("sys/fs/cgroup/blkio/blkio.throttle.write_bps_device"), "7:5 0\n");
        if (means == int(WriteThrottle::Means::ioMaxV2)) {
            QCOMPARE(content("sys/fs/cgroup/user.slice/tw/cgroup.procs"),
                     QString::number(QCoreApplication::applicationPid()));
            QCOMPARE(content("sys/fs/cgroup/cgroup.subtree_control"), "-io");
        }
    }
};

QTEST_GUILESS_MAIN(TestFlush)
#include "tst_flush.moc"
