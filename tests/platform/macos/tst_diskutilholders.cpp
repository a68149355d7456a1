#include "FakeTool.h"
#include "blockers/OpenFiles.h"
#include "platform/macos/DiskutilHolders.h"

#include <QtTest>

namespace {

const QStringList list{"list", "-plist"};
QStringList lsof(const QString& mountPoint) {
    return {"-n", "-w", "+c", "0", "-F", "pcfan", "--", mountPoint};
}

// A USB disk with two mounted partitions, as `diskutil list -plist` lists it.
const QByteArray twoVolumes = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>AllDisksAndPartitions</key><array>
<dict><key>DeviceIdentifier</key><string>disk9</string><key>Partitions</key><array>
<dict><key>DeviceIdentifier</key><string>disk9s1</string>
<key>MountPoint</key><string>/Volumes/tw-One</string></dict>
<dict><key>DeviceIdentifier</key><string>disk9s2</string></dict>
<dict><key>DeviceIdentifier</key><string>disk9s3</string>
<key>MountPoint</key><string>/Volumes/tw-Two</string></dict>
</array></dict></array></dict></plist>
)";

// The real open-file scan, with the fake tool as lsof.
DiskutilHolders holdersWithFakes() {
    ScanTools tools;
    tools.lsof = FakeTool::program();
    return DiskutilHolders(
        [tools](const QString& mountPoint) {
            Found<QList<Holder>> found = openFileHolders(mountPoint, tools);
            return VolumeHolding{std::move(found.value), std::move(found.error)};
        },
        FakeTool::program());
}

} // namespace

class TestDiskutilHolders : public QObject {
    Q_OBJECT

  private slots:
    // Both volumes are scanned; a process on both is one holder with the files of both.
    void twoMountedVolumes() {
        FakeTool tool;
        tool.answer(list, twoVolumes);
        tool.answer(lsof("/Volumes/tw-One"), "p700\ncPreview\nf5\nar\nn/Volumes/tw-One/a.pdf\n"
                                             "p512\ncFinder\nfcwd\nn/Volumes/tw-One\n");
        tool.answer(lsof("/Volumes/tw-Two"), "p700\ncPreview\nf9\naw\nn/Volumes/tw-Two/b.pdf\n");
        const DiskHolding holding = holdersWithFakes().find("disk9");
        QCOMPARE(holding.error, std::nullopt);
        const QList<Holder> expected{
            {512, "Finder", {OpenFile{"cwd", std::nullopt, "/Volumes/tw-One"}}},
            {700,
             "Preview",
             {OpenFile{"5", 'r', "/Volumes/tw-One/a.pdf"},
              OpenFile{"9", 'w', "/Volumes/tw-Two/b.pdf"}}},
        };
        QCOMPARE(holding.processes, expected);
        QCOMPARE(holding.kernel, QList<KernelHolder>());
        QCOMPARE(tool.calls(),
                 (QList<QStringList>{list, lsof("/Volumes/tw-One"), lsof("/Volumes/tw-Two")}));
    }

    // The recorded Mac: disk5 is an APFS container's physical store with nothing mounted,
    // disk7 a stick whose whole disk is its volume.
    void recordedDisks_data() {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QStringList>("scanned");
        QTest::newRow("nothing mounted") << "disk5" << QStringList();
        QTest::newRow("the disk itself") << "disk7" << QStringList{"/Volumes/Untitled"};
        QTest::newRow("an APFS container, one volume mounted")
            << "disk6" << QStringList{"/Volumes/Photos"};
    }
    void recordedDisks() {
        QFETCH(QString, disk);
        QFETCH(QStringList, scanned);
        FakeTool tool;
        tool.answer(list, FakeTool::recorded("diskutil-list.plist"));
        tool.answer({}, {}, {}, 1); // lsof finding nothing
        const DiskHolding holding = holdersWithFakes().find(disk);
        QCOMPARE(holding.error, std::nullopt);
        QCOMPARE(holding.processes, QList<Holder>());
        QList<QStringList> calls{list};
        for (const QString& at : scanned)
            calls << lsof(at);
        QCOMPARE(tool.calls(), calls);
    }

    // Any failure is an error, never an empty list that would read as "nothing holds it".
    void failures_data() {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QByteArray>("listOut");
        QTest::addColumn<int>("listStatus");
        QTest::addColumn<int>("lsofStatus");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("diskutil fails") << "disk9" << QByteArray() << 1 << 0 << "list -plist";
        QTest::newRow("diskutil answers no property list")
            << "disk9" << QByteArray("Unable to run\n") << 0 << 0 << "property list";
        QTest::newRow("no such disk") << "disk42" << twoVolumes << 0 << 0 << "disk42";
        QTest::newRow("lsof fails on the second volume")
            << "disk9" << twoVolumes << 0 << 1 << "/Volumes/tw-Two";
    }
    void failures() {
        QFETCH(QString, disk);
        QFETCH(QByteArray, listOut);
        QFETCH(int, listStatus);
        QFETCH(int, lsofStatus);
        QFETCH(QString, mentions);
        FakeTool tool;
        tool.answer(list, listOut, {}, listStatus);
        tool.answer(lsof("/Volumes/tw-One"), "p700\ncPreview\nfcwd\nn/Volumes/tw-One\n");
        tool.answer(lsof("/Volumes/tw-Two"), {}, "lsof: WARNING: can't stat() hfs file system\n",
                    lsofStatus);
        const DiskHolding holding = holdersWithFakes().find(disk);
        QVERIFY(holding.error);
        QVERIFY2(holding.error->contains(mentions), qPrintable(*holding.error));
        QCOMPARE(holding.processes, QList<Holder>());
    }

    void noKernelHolders() {
        FakeTool tool;
        QCOMPARE(holdersWithFakes().kernel("disk9"), QList<KernelHolder>());
        QCOMPARE(tool.calls(), QList<QStringList>());
    }
};

QTEST_GUILESS_MAIN(TestDiskutilHolders)
#include "tst_diskutilholders.moc"
