#include "FakeTool.h"
#include "discovery/DiskService.h"
#include "platform/macos/DiskutilTool.h"

#include <QtTest>

namespace {

enum class Command { unmount, forceUnmount, mount };

const QString photosUuid = QStringLiteral("C8D9E0F1-A2B3-4C4D-9E5F-60718293A4B5");
QStringList lookup(const QString& uuid) {
    return {"info", "-plist", uuid};
}

} // namespace

Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(std::optional<VolumeInfo>)

class TestDiskutilTool : public QObject {
    Q_OBJECT

  private slots:
    void lookups_data() {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("status");
        QTest::addColumn<std::optional<VolumeInfo>>("info");
        const VolumeInfo photos{photosUuid, "Photos", "disk6", "/Volumes/Photos"};
        QTest::newRow("mounted APFS volume") << FakeTool::recorded("diskutil-info-disk6s1.plist")
                                             << QByteArray() << 0 << std::optional(photos);
        QTest::newRow("the same in binary form")
            << FakeTool::recorded("diskutil-info-disk6s1.bplist") << QByteArray() << 0
            << std::optional(photos);
        QTest::newRow("unmounted: an empty mount point")
            << FakeTool::recorded("diskutil-info-disk6s2-unmounted.plist") << QByteArray() << 0
            << std::optional(VolumeInfo{photosUuid, "Archive", "disk6", std::nullopt});
        QTest::newRow("FAT volume without a name, the whole disk")
            << FakeTool::recorded("diskutil-info-disk7.plist") << QByteArray() << 0
            << std::optional(VolumeInfo{photosUuid, "", "disk7", "/Volumes/Untitled"});
        QTest::newRow("not attached: an error text")
            << QByteArray() << QByteArray("Could not find disk: " + photosUuid.toUtf8() + "\n") << 1
            << std::optional<VolumeInfo>();
        QTest::newRow("failing, with a property list printed")
            << FakeTool::recorded("diskutil-info-disk6s1.plist") << QByteArray() << 1
            << std::optional<VolumeInfo>();
        QTest::newRow("succeeding with text")
            << QByteArray("   Device Identifier:         disk6s1\n") << QByteArray() << 0
            << std::optional<VolumeInfo>();
    }
    void lookups() {
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, status);
        QFETCH(std::optional<VolumeInfo>, info);
        FakeTool diskutil;
        diskutil.answer(lookup(photosUuid), out, err, status);
        QCOMPARE(DiskService::volumeInfo(DiskutilTool(FakeTool::program()), photosUuid), info);
        QCOMPARE(diskutil.calls(), QList<QStringList>{lookup(photosUuid)});
    }

    void commands_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message"); // empty when the command succeeds
        const QStringList unmount{"unmountDisk", "disk6"};
        const QStringList force{"unmountDisk", "force", "disk6"};
        const QStringList mount{"mountDisk", "disk6"};
        QTest::newRow("unmounted") << Command::unmount << unmount
                                   << QByteArray("Unmount of all volumes on disk6 was successful\n")
                                   << QByteArray() << 0 << "";
        QTest::newRow("unmount refused")
            << Command::unmount << unmount << QByteArray()
            << QByteArray("Unmount of disk6 failed: at least one volume could not be unmounted\n")
            << 1 << "Unmount of disk6 failed: at least one volume could not be unmounted";
        QTest::newRow("unmount refused, the holder named")
            << Command::unmount << unmount << QByteArray()
            << QByteArray("Unmount of disk6 failed: at least one volume could not be unmounted\n"
                          "Unmount was dissented by PID 1203 "
                          "(/System/Applications/Photos.app/Contents/MacOS/Photos)\n")
            << 1
            << "Unmount of disk6 failed: at least one volume could not be unmounted\n"
               "Unmount was dissented by PID 1203 "
               "(/System/Applications/Photos.app/Contents/MacOS/Photos)";
        QTest::newRow("force unmounted")
            << Command::forceUnmount << force
            << QByteArray("Forced unmount of all volumes on disk6 was successful\n") << QByteArray()
            << 0 << "";
        QTest::newRow("force refused")
            << Command::forceUnmount << force << QByteArray()
            << QByteArray("Forced unmount of disk6 failed: at least one volume could not be "
                          "unmounted\n")
            << 1 << "Forced unmount of disk6 failed: at least one volume could not be unmounted";
        QTest::newRow("mounted") << Command::mount << mount
                                 << QByteArray("Volume(s) mounted successfully\n") << QByteArray()
                                 << 0 << "";
        QTest::newRow("disk gone")
            << Command::mount << mount << QByteArray() << QByteArray("Could not find disk: disk6\n")
            << 1 << "Could not find disk: disk6";
        QTest::newRow("failing without a word")
            << Command::mount << mount << QByteArray() << QByteArray() << 1 << "exit 1";
    }
    void commands() {
        QFETCH(Command, command);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, status);
        QFETCH(QString, message);
        FakeTool diskutil;
        diskutil.answer(arguments, out, err, status);
        const DiskutilTool tool(FakeTool::program());
        const ShellResult result = command == Command::unmount ? tool.unmountDisk("disk6")
                                   : command == Command::forceUnmount
                                       ? tool.forceUnmountDisk("disk6")
                                       : tool.mountDisk("disk6");
        QCOMPARE(diskutil.calls(), QList<QStringList>{arguments});
        QCOMPARE(result.status == 0, message.isEmpty());
        if (!message.isEmpty()) QCOMPARE(result.message(), message);
    }

    void missingDiskutil() {
        const DiskutilTool tool("/nonexistent/diskutil");
        QCOMPARE(DiskService::volumeInfo(tool, photosUuid), std::nullopt);
        const ShellResult result = tool.unmountDisk("disk6");
        QVERIFY(result.status != 0);
        QVERIFY(!result.message().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDiskutilTool)
#include "tst_diskutiltool.moc"
