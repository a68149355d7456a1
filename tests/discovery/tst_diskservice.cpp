/*
 * Checks the way from raw disk facts to what is shown of a drive: mounted volumes become
 * candidates, scan findings become a verdict, and a looked-up volume together with a verdict
 * becomes a presence. The last tests run DiskService::probe, which brings these facts and the
 * capacity together. Volumes and disks come from fakes handed to the pooled wrappers, and each
 * probe is run to its end before its result is read. Where a capacity must really be readable, the
 * path of one temporary directory is used.
 */
#include "discovery/DiskService.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeVolumes.h"

#include <QtTest>

using DiskService::Candidate;

class TestDiskService : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

  private slots:
    void candidates() {
        FakeVolumes volumes;
        // The optional fields can be left as nullopt, which stands for a property the system did
        // not tell.
        auto vol = [](QString path, std::optional<bool> local, std::optional<bool> internal,
                      std::optional<bool> root, std::optional<QString> uuid,
                      std::optional<QString> name) {
            return MountedVolume{path, local, internal, root, uuid, name};
        };
        volumes.volumes = {
            vol("/", true, true, true, "root-uuid", "root"),
            vol("/mnt/usb", true, false, false, "mnt-uuid", "usb"),          // outside media dirs
            vol("/media/u/share", false, false, false, "net-uuid", "share"), // network
            vol("/media/u/nointernal", true, std::nullopt, false, "ni-uuid",
                "x"), // unknown internal
            vol("/media/u/internal", true, true, false, "in-uuid", "x"),
            vol("/media/u/noname", true, false, std::nullopt, "nn-uuid", std::nullopt),
            vol("/media/u/nouuid", true, false, false, std::nullopt, "x"),
            vol("/run/media/u/storage", true, false, false, "st-uuid", "storage"),
            vol("/media/u/second", true, false, false, "p2-uuid", "Second"),
        };
        // Three of the nine volumes remain. An unknown "root" does not rule a volume out, but an
        // unknown "internal" does. The volume without a name gets the last part of its path, so
        // /media/u/noname is called "noname". The order is that of the input: sorted by name
        // without regard to case, "Second" would come before "storage".
        const QList<Candidate> expected{{"nn-uuid", "noname", "/media/u/noname"},
                                        {"st-uuid", "storage", "/run/media/u/storage"},
                                        {"p2-uuid", "Second", "/media/u/second"}};
        QCOMPARE(DiskService::listCandidates(volumes), expected);
        QCOMPARE(DiskService::listCandidates(volumes), expected); // same order every time
    }

    void candidateEquality() {
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // macro arguments.
        QVERIFY((Candidate{"a", "b", "c"} == Candidate{"a", "b", "c"}));
        QVERIFY((Candidate{"a", "b", "c"} != Candidate{"a", "b", "d"}));
        // Equal candidates need equal hashes, or a QSet or QHash could hold the same one twice.
        QCOMPARE(qHash(Candidate{"a", "b", "c"}), qHash(Candidate{"a", "b", "c"}));
    }

    void presence() {
        QCOMPARE(DiskPresence::of(std::nullopt), DiskPresence::absent());
        // The fourth field is the mount point. Without it the volume is known but unmounted, which
        // is different from no volume at all in the line before.
        QCOMPARE(DiskPresence::of(VolumeInfo{"u", "n", "d", std::nullopt}),
                 DiskPresence::unmounted());
        QCOMPARE(DiskPresence::of(VolumeInfo{"u", "n", "d", "/m"}), DiskPresence::mounted("/m"));
        QVERIFY(DiskPresence::mounted("/a") != DiskPresence::mounted("/b"));
        // Unmounted but still claimed is held, and so is a release not confirmed; a mount point
        // always means mounted.
        const auto inUse = DiskUse::Verdict::inUse;
        QCOMPARE(DiskPresence::of(VolumeInfo{"u", "n", "d", std::nullopt}, inUse),
                 DiskPresence::held());
        QCOMPARE(DiskPresence::of(VolumeInfo{"u", "n", "d", std::nullopt},
                                  DiskUse::Verdict::unconfirmed),
                 DiskPresence::unconfirmed());
        QVERIFY(DiskPresence::unconfirmed() != DiskPresence::held());
        QCOMPARE(DiskPresence::of(VolumeInfo{"u", "n", "d", "/m"}, inUse),
                 DiskPresence::mounted("/m"));
        // With no volume there is nothing to hold, so absent wins even over a verdict of "in use".
        QCOMPARE(DiskPresence::of(std::nullopt, inUse), DiskPresence::absent());
    }

    // What a scan of a detached disk found, and the verdict drawn from it.
    void verdictOfWhatWasFound_data() {
        QTest::addColumn<DiskHolding>("holding");
        // The verdict travels as an int, which QtTest can store and print without being taught the
        // enum.
        QTest::addColumn<int>("verdict");
        // Starts from an empty finding and applies the change, so a row states only what differs
        // from "nothing found".
        const auto with = [](auto change) {
            DiskHolding h;
            change(h);
            return h;
        };
        using V = DiskUse::Verdict;
        QTest::newRow("nothing, all readable") << DiskHolding{} << int(V::free);
        // Other users' processes alone prove nothing: a file system that would still be open
        // leaves a trace of its own.
        QTest::newRow("nothing, some unreadable")
            << with([](DiskHolding& h) { h.unreadable = 40; }) << int(V::free);
        QTest::newRow("a process") << with([](DiskHolding& h) {
            h.processes << Holder{7, "cat", {{"3", 'r', "/a"}}};
        }) << int(V::inUse);
        QTest::newRow("the kernel") << with([](DiskHolding& h) {
            h.kernel << KernelHolder{KernelHolder::Kind::swapFile, {}, "/m/swap"};
        }) << int(V::inUse);
        QTest::newRow("a file system still open") << with([](DiskHolding& h) {
            h.signs << DiskSign{DiskSign::Kind::fileSystemOpen, 0, {}, "btrfs on loop3"};
        }) << int(V::inUse);
        QTest::newRow("a mount elsewhere") << with([](DiskHolding& h) {
            h.signs << DiskSign{DiskSign::Kind::mountedElsewhere, 9, "unshare", "/tmp/x"};
        }) << int(V::inUse);
        // A scan that broke off has found nothing, but that must not pass for a free disk.
        QTest::newRow("the scan failed")
            << with([](DiskHolding& h) { h.error = "could not read /proc"; })
            << int(V::unconfirmed);
        // It takes both to leave a doubt: a file system that shows no trace and processes that
        // could not be read. Here vfat with 3 unreadable gives unconfirmed, while 40 unreadable
        // alone, or vfat alone as in the next row, give free.
        QTest::newRow("detached lazily without a trace, some unreadable")
            << with([](DiskHolding& h) {
                   h.untraceable << "vfat";
                   h.unreadable = 3;
               })
            << int(V::unconfirmed);
        QTest::newRow("detached lazily without a trace, all readable")
            << with([](DiskHolding& h) { h.untraceable << "vfat"; }) << int(V::free);
    }
    void verdictOfWhatWasFound() {
        QFETCH(DiskHolding, holding);
        QFETCH(int, verdict);
        const DiskUse use = DiskUse::judged(holding);
        QCOMPARE(int(use.verdict), verdict);
        // The verdict keeps what it was drawn from, to name the holders by.
        QVERIFY(use.holding);
        QCOMPARE(use.holding->signs, holding.signs);
        QCOMPARE(use.holding->processes, holding.processes);
    }

    void capacityOfARealDirectory() {
        const auto c = DiskService::capacity(m_dir.path());
        QVERIFY(c.total > 0);
        QVERIFY(c.free > 0 && c.free <= c.total);
        // A path that cannot be looked at gives zeros for both values instead of an error.
        QCOMPARE(DiskService::capacity("/no/such/mount"), (DiskService::Capacity{0, 0}));
    }

    void probeWithoutUuidStillListsCandidates() {
        const auto list = std::make_shared<FakeVolumes>();
        list->volumes = {{"/media/u/d", true, false, false, "d-uuid", "d"}};
        const PooledVolumeList volumes(list);
        const auto fake = std::make_shared<FakeDisk>();
        const PooledDiskUtility disk(fake);
        fake->add("u", {"n", "disk3", "/media/u/n"}); // the lookup must not even matter
        // With no UUID there is no volume to look up, so info stays empty and both sizes stay 0,
        // but the candidates are still gathered. That is what lets a drive be chosen in the first
        // place.
        const auto result = QCoro::waitFor(DiskService::probe(disk, volumes, std::nullopt));
        QCOMPARE(result.candidates.size(), 1);
        QVERIFY(!result.info);
        QCOMPARE(result.free, 0);
        QCOMPARE(result.total, 0);
    }

    void probeOfUnmountedAndAbsent() {
        const PooledVolumeList volumes(std::make_shared<FakeVolumes>());
        const auto fake = std::make_shared<FakeDisk>();
        const PooledDiskUtility disk(fake);
        // Attached but not mounted, although the path is a real directory whose capacity could be
        // read. The total of 0 below therefore shows that capacity is read for a mounted volume
        // only.
        fake->add("u", {"n", "disk3", m_dir.path(), true, false});
        auto result = QCoro::waitFor(DiskService::probe(disk, volumes, QString("u")));
        QVERIFY(result.info);
        QCOMPARE(DiskPresence::of(result.info), DiskPresence::unmounted());
        QCOMPARE(result.total, 0);
        // Changes the volume behind the same wrapper, so the second probe has to ask again and
        // cannot repeat the first answer.
        fake->set("u", [](FakeDisk::Volume& v) { v.attached = false; });
        result = QCoro::waitFor(DiskService::probe(disk, volumes, QString("u")));
        QCOMPARE(DiskPresence::of(result.info), DiskPresence::absent());
    }

    void probeOfMountedReadsCapacity() {
        const PooledVolumeList volumes(std::make_shared<FakeVolumes>());
        const auto fake = std::make_shared<FakeDisk>();
        const PooledDiskUtility disk(fake);
        // Without the two flags of the test above the fake volume counts as mounted, and the real
        // directory behind it makes the sizes greater than 0.
        fake->add("u", {"n", "disk3", m_dir.path()});
        const auto result = QCoro::waitFor(DiskService::probe(disk, volumes, QString("u")));
        QCOMPARE(DiskPresence::of(result.info), DiskPresence::mounted(m_dir.path()));
        QVERIFY(result.total > 0 && result.free > 0);
    }
};

QTEST_GUILESS_MAIN(TestDiskService)
#include "tst_diskservice.moc"
