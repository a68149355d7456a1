#include "FakeTool.h"
#include "discovery/DiskService.h"
#include "platform/macos/Diskutil.h"
#include "platform/macos/DiskutilVolumeList.h"

#include <QtTest>

using Volumes = QList<MountedVolume>;
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

const QStringList list{"list", "-plist"};
QStringList info(const QString& device) {
    return {"info", "-plist", device};
}

// The Mac of the recorded list: an internal disk with the system's APFS volumes, a USB disk
// with an HFS+ volume, one with an APFS container of a mounted and an unmounted volume, and a
// FAT stick without a partition map or a name.
void answerRecordedMac(const FakeTool& diskutil) {
    diskutil.answer(list, FakeTool::recorded("diskutil-list.plist"));
    diskutil.answer(info("disk4s2"), FakeTool::recorded("diskutil-info-disk4s2.plist"));
    diskutil.answer(info("disk6s1"), FakeTool::recorded("diskutil-info-disk6s1.plist"));
    diskutil.answer(info("disk7"), FakeTool::recorded("diskutil-info-disk7.plist"));
}

MountedVolume system(const QString& path, const QString& uuid, const QString& name) {
    return {path, true, std::nullopt, path == "/", uuid, name};
}
MountedVolume external(const QString& path, const QString& uuid,
                       const std::optional<QString>& name) {
    return {path, true, false, false, uuid, name};
}

const Volumes recordedVolumes{
    system("/System/Volumes/Data", "6A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9", "Macintosh HD - Data"),
    system("/", "7B2C3D4E-5F60-4182-93A4-B5C6D7E8F901", "Macintosh HD"),
    system("/System/Volumes/Preboot", "9D4E5F60-7182-43A4-B5C6-D7E8F9012345", "Preboot"),
    system("/System/Volumes/VM", "AE5F6071-8293-44B5-C6D7-E8F901234567", "VM"),
    external("/Volumes/Backup", "B7C8D9E0-F1A2-4B3C-8D4E-5F60718293A4", "Backup"),
    external("/Volumes/Photos", "C8D9E0F1-A2B3-4C4D-9E5F-60718293A4B5", "Photos"),
    external("/Volumes/Untitled", "E0F1A2B3-C4D5-3E6F-8071-8293A4B5C6D7", std::nullopt),
};

} // namespace

class TestDiskutilVolumes : public QObject {
    Q_OBJECT

  private slots:
    void recordedMac() {
        FakeTool diskutil;
        answerRecordedMac(diskutil);
        const DiskutilVolumeList volumes(FakeTool::program());
        QCOMPARE(volumes.mountedVolumes(), recordedVolumes);
        // Only the volumes under /Volumes/ cost a question of their own.
        QCOMPARE(diskutil.calls(),
                 (QList<QStringList>{list, info("disk4s2"), info("disk6s1"), info("disk7")}));
        QCOMPARE(volumes.mediaDirectories(), QStringList{"/Volumes/"});
    }

    void recordedMacOffersItsExternalVolumes() {
        FakeTool diskutil;
        answerRecordedMac(diskutil);
        using DiskService::Candidate;
        QCOMPARE(DiskService::listCandidates(DiskutilVolumeList(FakeTool::program())),
                 (QList<Candidate>{
                     {"B7C8D9E0-F1A2-4B3C-8D4E-5F60718293A4", "Backup", "/Volumes/Backup"},
                     {"C8D9E0F1-A2B3-4C4D-9E5F-60718293A4B5", "Photos", "/Volumes/Photos"},
                     {"E0F1A2B3-C4D5-3E6F-8071-8293A4B5C6D7", "Untitled", "/Volumes/Untitled"},
                 }));
    }

    void listAnswers_data() {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("mountPoints");
        const QByteArray recorded = FakeTool::recorded("diskutil-list.plist");
        QTest::newRow("failing, with a property list printed")
            << recorded << QByteArray() << 1 << QStringList();
        QTest::newRow("error text") << QByteArray()
                                    << QByteArray("Unable to run because unable to use the "
                                                  "DiskManagement framework.\n")
                                    << 1 << QStringList();
        QTest::newRow("not a property list")
            << QByteArray("disk0\ndisk1\n") << QByteArray() << 0 << QStringList();
        QTest::newRow("no disks") << plist("<dict><key>AllDisksAndPartitions</key><array/></dict>")
                                  << QByteArray() << 0 << QStringList();
        QTest::newRow("disks that are no list")
            << plist("<dict><key>AllDisksAndPartitions</key><string>disk4</string></dict>")
            << QByteArray() << 0 << QStringList();
        QTest::newRow("odd entries skipped, in order")
            << plist("<dict><key>AllDisksAndPartitions</key><array>"
                     "<string>disk9</string>"
                     "<dict><key>DeviceIdentifier</key><string>disk4</string>"
                     "<key>MountPoint</key><integer>5</integer>"
                     "<key>Partitions</key><array><dict>"
                     "<key>DeviceIdentifier</key><string>disk4s1</string>"
                     "<key>MountPoint</key><string></string></dict>"
                     "<dict><key>MountPoint</key><string>/Volumes/No Device</string></dict>"
                     "</array><key>APFSVolumes</key><string>none</string></dict>"
                     "<dict><key>DeviceIdentifier</key><string>disk5</string>"
                     "<key>MountPoint</key><string>/Volumes/Whole</string></dict>"
                     "</array></dict>")
            << QByteArray() << 0 << QStringList{"/Volumes/No Device", "/Volumes/Whole"};
    }
    void listAnswers() {
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, status);
        QFETCH(QStringList, mountPoints);
        FakeTool diskutil;
        diskutil.answer(list, out, err, status);
        diskutil.answer({}, {}, "Could not find disk\n", 1);
        QStringList found;
        for (const MountedVolume& v : DiskutilVolumeList(FakeTool::program()).mountedVolumes())
            found << v.path;
        QCOMPARE(found, mountPoints);
        // A volume without a device identifier cannot be asked about.
        for (const QStringList& call : diskutil.calls())
            QVERIFY2(call == list || call.last() == "disk5", qPrintable(call.join(' ')));
    }

    void internalFlag_data() {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<int>("status");
        QTest::addColumn<std::optional<bool>>("internal");
        const QByteArray recorded = FakeTool::recorded("diskutil-info-disk6s1.plist");
        QTest::newRow("external, XML") << recorded << 0 << std::optional(false);
        QTest::newRow("external, binary")
            << FakeTool::recorded("diskutil-info-disk6s1.bplist") << 0 << std::optional(false);
        QTest::newRow("internal") << QByteArray(recorded).replace("<key>Internal</key>\n\t<false/>",
                                                                  "<key>Internal</key>\n\t<true/>")
                                  << 0 << std::optional(true);
        QTest::newRow("no flag") << QByteArray(recorded).replace(
                                        "\t<key>Internal</key>\n\t<false/>\n", "")
                                 << 0 << std::optional<bool>();
        QTest::newRow("flag that is text")
            << plist("<dict><key>Internal</key><string>No</string></dict>") << 0
            << std::optional<bool>();
        QTest::newRow("volume gone since the list")
            << QByteArray("Could not find disk: disk6s1\n") << 1 << std::optional<bool>();
    }
    void internalFlag() {
        QFETCH(QByteArray, out);
        QFETCH(int, status);
        QFETCH(std::optional<bool>, internal);
        FakeTool diskutil;
        answerRecordedMac(diskutil);
        diskutil.answer(info("disk6s1"), out, {}, status);
        const Volumes volumes = DiskutilVolumeList(FakeTool::program()).mountedVolumes();
        const auto photos = std::find_if(volumes.begin(), volumes.end(),
                                         [](const auto& v) { return v.path == "/Volumes/Photos"; });
        QVERIFY(photos != volumes.end());
        QCOMPARE(photos->isInternal, internal);
        QCOMPARE(volumes.size(), recordedVolumes.size()); // the others are not disturbed
    }

    void missingDiskutilListsNothing() {
        QCOMPARE(DiskutilVolumeList("/nonexistent/diskutil").mountedVolumes(), Volumes());
    }

  private:
    static QByteArray plist(const QByteArray& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body +
               "\n</plist>\n";
    }
};

QTEST_GUILESS_MAIN(TestDiskutilVolumes)
#include "tst_diskutilvolumes.moc"
