// Drive discovery, unmount and mount on real loop devices through UDisks2.
#include "discovery/DiskService.h"
#include "fakes/LoopDrive.h"
#include "platform/Shell.h"
#include "platform/Strings.h"
#include "platform/linux/LinuxDiskHolders.h"
#include "platform/linux/LinuxSystemEvents.h"
#include "platform/linux/UDisks2Cache.h"
#include "platform/linux/UDisks2DiskUtility.h"
#include "platform/linux/UDisks2Operations.h"
#include "platform/linux/UDisks2VolumeList.h"

#include <QtTest>

// Whether the kernel here can mount a file system type (NTFS through ntfs-3g's FUSE too).
static bool kernelMounts(const QString& type) {
    // The type must follow white space and end its line in the list, so asking for "fat" would not
    // be answered by "vfat". NTFS also counts when the ntfs-3g program is there, because a FUSE
    // file system is not listed under the name of the type it mounts.
    const auto listed = [&type] {
        QFile list("/proc/filesystems");
        if (!list.open(QIODevice::ReadOnly)) return false;
        const QString text = QString::fromLatin1(list.readAll());
        return text.contains(QRegularExpression("\\s" + type + "\\n")) ||
               (type == "ntfs" && QFile::exists("/bin/ntfs-3g"));
    };
    // A driver built as a module is not listed until it is loaded, so loading it is tried once.
    // The result of modprobe is ignored, as the second look at the list decides.
    if (!listed()) Shell::run("/sbin/modprobe", {"-q", type});
    return listed();
}

// Each test attaches its own loop drive and holds it in a local variable, while the disk utility
// and the volume list are members shared by all of them. What a test leaves mounted or held could
// therefore be seen by the next one.
class TestUDisks : public QObject {
    Q_OBJECT
    UDisks2DiskUtility disk;
    UDisks2VolumeList volumes;

    // Waits for the coroutine in a nested event loop, so the service's signals can be delivered
    // while a test stands here.
    std::optional<VolumeInfo> lookUp(const QString& uuid) const {
        return QCoro::waitFor(disk.volumeInfo(uuid));
    }
    DiskService::ProbeResult probed(const QString& uuid) const {
        return QCoro::waitFor(DiskService::probe(disk, volumes, uuid));
    }

  private slots:
    // The disk service's failures are worded through the string table.
    void initTestCase() { Strings::install(*QCoreApplication::instance()); }
    // QtTest calls init() before each test function and again before each data row, so the
    // requirement is checked every time.
    void init() { REQUIRE_LOOP_DRIVES(); }

    void mountedVolumeIsACandidateAndUnmountsAndMountsAgain() {
        auto drive = LoopDrive::single("tw-storage");
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());

        const auto candidates = QCoro::waitFor(DiskService::listCandidates(volumes));
        // Candidates are compared with their path too, so the mount point listed must be the one
        // that mounting reported.
        QVERIFY2(candidates.contains(DiskService::Candidate{drive->uuid(), "tw-storage", at}),
                 qPrintable(at));

        const auto info = lookUp(drive->uuid());
        QVERIFY(info);
        QCOMPARE(info->mountPoint, std::optional<QString>(at));
        // The container is the name that unmountDisk() and mountDisk() take, which is how a UUID
        // leads to the disk to act on.
        QCOMPARE(info->container, drive->disk());
        QCOMPARE(info->name, "tw-storage");

        auto probe = probed(drive->uuid());
        QVERIFY(probe.free > 0);
        QVERIFY(probe.total >= probe.free);

        const DiskOutcome unmounted = QCoro::waitFor(disk.unmountDisk(drive->disk()));
        QVERIFY2(unmounted.succeeded, qPrintable(unmounted.message));
        probe = probed(drive->uuid());
        QCOMPARE(DiskPresence::of(probe.info), DiskPresence::unmounted());
        // The volume is still known to the service, but with no mount point there is no file
        // system to measure, so both sizes fall back to 0.
        QCOMPARE(probe.free, 0);
        QCOMPARE(probe.total, 0);
        QVERIFY(!QCoro::waitFor(DiskService::listCandidates(volumes))
                     .contains(DiskService::Candidate{drive->uuid(), "tw-storage", at}));

        QVERIFY(QCoro::waitFor(disk.mountDisk(drive->disk())).succeeded);
        probe = probed(drive->uuid());
        // Only asks that it is mounted somewhere. The new mount point is not compared with the old
        // one.
        QVERIFY(DiskPresence::of(probe.info).isMounted());
        QVERIFY(probe.total > 0);
    }

    void wholeDiskUnmountTakesEveryVolume() {
        auto drive = LoopDrive::partitioned({"tw-first", "tw-second"});
        QVERIFY(drive);
        QVERIFY(!drive->mount(0).isEmpty());
        QVERIFY(!drive->mount(1).isEmpty());
        // Looked up through the second partition, so that what is unmounted below is reached from
        // a volume that is not the first on its disk.
        const auto info = lookUp(drive->uuid(1));
        QVERIFY(info);
        QCOMPARE(info->container, drive->disk()); // the whole disk, not the partition

        QVERIFY(QCoro::waitFor(disk.unmountDisk(info->container)).succeeded);
        QCOMPARE(DiskPresence::of(lookUp(drive->uuid(0))), DiskPresence::unmounted());
        QCOMPARE(DiskPresence::of(lookUp(drive->uuid(1))), DiskPresence::unmounted());

        // Mounting works on the whole disk as well: one call has to bring both volumes back.
        QVERIFY(QCoro::waitFor(disk.mountDisk(info->container)).succeeded);
        QVERIFY(DiskPresence::of(lookUp(drive->uuid(0))).isMounted());
        QVERIFY(DiskPresence::of(lookUp(drive->uuid(1))).isMounted());
    }

    void aBindMountIsNotTheVolumesMountPoint() {
        auto drive = LoopDrive::single("tw-bound");
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        QVERIFY(QDir(at).mkdir("part"));
        // The service lists mount points in alphabetical order: this one before the volume's.
        QTemporaryDir bind("/dev/shm/tw-bind-XXXXXX");
        QVERIFY(bind.isValid());
        // The same block device now has two mount points, and the one at /dev/shm comes before the
        // volume's own in the alphabet.
        QCOMPARE(Shell::run("/bin/mount", {"--bind", at + "/part", bind.path()}).status, 0);
        // Declared after the drive and the directory, so it runs before either is destroyed, also
        // when a check below ends the test early. A directory that is still a mount point could
        // not be removed.
        const auto unbind = qScopeGuard([&] { Shell::run("/bin/umount", {bind.path()}); });
        const auto listed = [&] {
            const QList<UDisks2::Block> all = QCoro::waitFor(UDisks2::Cache::blocks()).blocks;
            return std::any_of(all.begin(), all.end(), [&](const UDisks2::Block& b) {
                return b.mountPoints.value(0) == bind.path();
            });
        };
        // The lookup proves something only once the service lists the bind mount first. Without
        // this wait it could pass merely because the new mount had not been noticed yet.
        QTRY_VERIFY(listed());
        const auto info = lookUp(drive->uuid());
        QVERIFY(info);
        QCOMPARE(info->mountPoint, std::optional<QString>(at));
    }

    void mountsAndUnmountsAreNoticed() {
        auto drive = LoopDrive::single("tw-events");
        QVERIFY(drive);
        LinuxSystemEvents events;
        QSignalSpy changed(&events, &SystemEvents::volumesChanged);
        QVERIFY(!drive->mount().isEmpty());
        QTRY_VERIFY(changed.size() > 0);
        // Forgets the signals that came with the mount before the unmount is watched for.
        changed.clear();
        QVERIFY(QCoro::waitFor(disk.unmountDisk(drive->disk())).succeeded);
        QTRY_VERIFY(changed.size() > 0);
    }

    // The service's objects are fetched once and then kept from what it announces: a loop
    // drive attached, and its volume mounted and unmounted by another program, are seen
    // without another fetch.
    void objectsAreKeptFromTheServicesAnnouncements() {
        // Makes sure that the first fetch is behind us, so that the count taken next is a fair
        // starting point.
        QCOMPARE(QCoro::waitFor(UDisks2::Cache::blocks()).answer.reach, UDisks2::Reach::answered);
        const int fetches = UDisks2::Cache::fetches();
        QVERIFY(fetches >= 1);
        auto drive = LoopDrive::single("tw-kept");
        QVERIFY(drive);
        // An empty list means that the volume is seen and not mounted. "not seen" stands for a
        // UUID found on no block device or on several, so the two cases cannot be mixed up in a
        // comparison.
        const auto mountPoints = [&drive] {
            const auto found =
                UDisks2::carrying(QCoro::waitFor(UDisks2::Cache::blocks()).blocks, drive->uuid());
            return found.size() == 1 ? found.first().mountPoints : QStringList{"not seen"};
        };
        QCOMPARE(mountPoints(), QStringList());
        const QString at = drive->mount(); // by udisksctl
        QVERIFY(!at.isEmpty());
        // Compared once, without retrying: the first question after another program's change must
        // already give the new state.
        QCOMPARE(mountPoints(), QStringList{at});
        QCOMPARE(Shell::run("/usr/bin/udisksctl",
                            {"unmount", "--no-user-interaction", "-b", drive->device()})
                     .status,
                 0);
        QCOMPARE(mountPoints(), QStringList());
        // The same count as at the start shows that the changes above came from announcements and
        // not from a new fetch.
        QCOMPARE(UDisks2::Cache::fetches(), fetches);
    }

    void unknownVolumeIsAbsent() {
        QCOMPARE(lookUp("00000000-0000-4000-8000-000000000000"), std::nullopt);
        QCOMPARE(lookUp(""), std::nullopt);
        QVERIFY(!QCoro::waitFor(disk.unmountDisk("nosuchdisk")).succeeded);
        // The failure names the disk that was asked for, so the message can be understood by
        // itself.
        QVERIFY(QCoro::waitFor(disk.mountDisk("nosuchdisk")).message.contains("nosuchdisk"));
    }

    void everyFileSystemADriveCarries_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("label");
        // The FAT label is in capitals, as is usual for that file system. The label is later
        // compared letter by letter with the candidate's name.
        QTest::newRow("FAT") << "vfat"
                             << "TWFAT";
        QTest::newRow("exFAT") << "exfat"
                               << "tw-exfat";
        QTest::newRow("btrfs") << "btrfs"
                               << "tw-btrfs";
        QTest::newRow("NTFS") << "ntfs"
                              << "tw-ntfs";
    }
    void everyFileSystemADriveCarries() {
        QFETCH(QString, type);
        QFETCH(QString, label);
        // Whether the type can be mounted depends on the machine, so such a row is skipped and
        // does not fail.
        if (!kernelMounts(type))
            QSKIP(qPrintable("this machine's kernel cannot mount " + type + " (no module)"));
        auto drive = LoopDrive::formatted(type, label);
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        // Offered, looked up, unmounted, let go and mounted again like any other.
        QVERIFY2(QCoro::waitFor(DiskService::listCandidates(volumes))
                     .contains(DiskService::Candidate{drive->uuid(), label, at}),
                 qPrintable(at));
        const auto info = lookUp(drive->uuid());
        QVERIFY(info);
        QCOMPARE(info->mountPoint, std::optional<QString>(at));
        QCOMPARE(info->container, drive->disk());
        QVERIFY(QCoro::waitFor(disk.unmountDisk(drive->disk())).succeeded);
        // presence() also weighs whether the disk is still in use, and the kernel may let go of
        // the device a little after the unmount. The probe is therefore repeated until the disk is
        // no longer held.
        QTRY_COMPARE(probed(drive->uuid()).presence(), DiskPresence::unmounted());
        QVERIFY(QCoro::waitFor(disk.mountDisk(drive->disk())).succeeded);
        const auto again = probed(drive->uuid());
        QVERIFY(again.presence().isMounted());
        QVERIFY(again.total > 0);
    }

    void theServiceOpensTheDiskExclusivelyOnlyOnceItIsFree() {
        using UDisks2::ExclusiveOpen;
        auto drive = LoopDrive::single("tw-exclusive");
        QVERIFY(drive);
        QVERIFY(!drive->mount().isEmpty());
        QCOMPARE(QCoro::waitFor(UDisks2::openExclusively(drive->disk())), ExclusiveOpen::claimed);
        QVERIFY(QCoro::waitFor(disk.unmountDisk(drive->disk())).succeeded);
        QCOMPARE(QCoro::waitFor(UDisks2::openExclusively(drive->disk())), ExclusiveOpen::free);
        // A disk that cannot be found is unknown and not free, because no claim was tested.
        QCOMPARE(QCoro::waitFor(UDisks2::openExclusively("tw-no-such-disk")),
                 ExclusiveOpen::unknown);
    }

    void aUuidOnTwoVolumesNamesNeither() {
        auto original = LoopDrive::single("tw-clone");
        QVERIFY(original);
        // A cloned backup: the same file system, UUID and all.
        auto copy = LoopDrive::single("tw-clone", 32, original->uuid());
        QVERIFY(copy);
        QCOMPARE(copy->uuid(), original->uuid());
        // With two volumes to choose from the lookup gives neither, since acting on the wrong one
        // would be worse than finding none.
        QCOMPARE(lookUp(original->uuid()), std::nullopt);
        const QString problem = QCoro::waitFor(disk.lookupProblem(original->uuid()));
        // Both devices are named, so that the user can tell which drives are in each other's way.
        QVERIFY2(problem.contains(original->device()) && problem.contains(copy->device()),
                 qPrintable(problem));
        const auto probe = probed(original->uuid());
        // An absent drive has no info either. The problem text is what tells the two cases apart,
        // and the probe passes it on unchanged.
        QCOMPARE(probe.problem, problem);
        QCOMPARE(probe.info, std::nullopt);
        // One of them gone: the other is the drive again.
        copy.reset();
        // The service needs a moment to notice that the copy is gone, so the question is repeated
        // until no problem is left.
        QTRY_VERIFY(QCoro::waitFor(disk.lookupProblem(original->uuid())).isEmpty());
        QVERIFY(lookUp(original->uuid()));
    }

    void aDeviceNameIsNoUuid() {
        auto drive = LoopDrive::single("tw-names");
        QVERIFY(drive);
        QVERIFY(lookUp(drive->uuid()));
        // The service knows both names, but a lookup must match the UUID of a file system and
        // nothing else, or a stored value could lead to whatever disk has that name today.
        for (const QString& name : {drive->disk(), drive->device()})
            QCOMPARE(lookUp(name), std::nullopt);
    }

    void forcedUnmountLeavesTheDiskInUseWhileAFileIsOpen() {
        auto drive = LoopDrive::single("tw-stuck");
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        QVERIFY(!QCoro::waitFor(disk.inUse(drive->disk()))
                     .free()); // a mounted file system claims its device
        // Declared after the drive, so a test that fails early destroys the process first.
        // QProcess kills its child then, and the file is closed before the drive goes.
        QProcess holder;
        // The shell opens the file as descriptor 3 and then turns into sleep, keeping its process
        // number and the open file. Without the second exec the shell and its child would both
        // hold the file, and the single holder expected below would be two.
        holder.start("/bin/sh", {"-c", "exec 3>\"$0/held\"; exec sleep 30", at});
        QVERIFY(holder.waitForStarted());
        // waitForStarted() tells only that the shell runs. The file appears when it is opened, and
        // before that the plain unmount could succeed.
        QTRY_VERIFY(QFile::exists(at + "/held"));
        const DiskOutcome plain = QCoro::waitFor(disk.unmountDisk(drive->disk()));
        QVERIFY(!plain.succeeded);
        QVERIFY2(plain.message.contains("busy"), qPrintable(plain.message));
        // The service's name for the refusal is told apart.
        QCOMPARE(plain.why, DiskFailure::busy);

        // Detached, but the device is still claimed: held, not unmounted.
        QVERIFY(QCoro::waitFor(disk.forceUnmountDisk(drive->disk())).succeeded);
        // The forced unmount reports success because the mount point is gone, but the open file
        // keeps the file system alive and the device claimed. Success alone is therefore no sign
        // that the drive can be unplugged.
        QVERIFY(!QCoro::waitFor(disk.inUse(drive->disk())).free());
        const auto probe = probed(drive->uuid());
        QCOMPARE(probe.presence(), DiskPresence::held());
        // Found by device number although no path leads there any more.
        const DiskHolding holding = LinuxDiskHolders().find(drive->disk());
        QVERIFY(!holding.error);
        // The holder is an ordinary process, so nothing may be put down to the kernel.
        QVERIFY(holding.kernel.isEmpty());
        const QList<Holder>& holders = holding.processes;
        QCOMPARE(holders.size(), 1);
        // The number must be that of the process started here, which shows that the real holder
        // was found and not just some process.
        QCOMPARE(holders.first().pid, int(holder.processId()));

        holder.kill();
        holder.waitForFinished();
        // Once its last file is closed, the kernel finishes the detached file system in its own
        // time, so the answer is asked for until it changes. Only then does the probe go from held
        // to unmounted.
        QTRY_VERIFY(QCoro::waitFor(disk.inUse(drive->disk())).free());
        QCOMPARE(probed(drive->uuid()).presence(), DiskPresence::unmounted());
    }
};

QTEST_GUILESS_MAIN(TestUDisks)
#include "tst_udisks.moc"
