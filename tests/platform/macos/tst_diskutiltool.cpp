#include "FakeTool.h"
#include "platform/PooledDiskUtility.h"
#include "platform/Shell.h"
#include "platform/macos/Diskutil.h"
#include "platform/macos/DiskutilTool.h"

#include <QtTest>

namespace {

enum class Command { unmount, forceUnmount, mount };

// In lower case, as a user may have it remembered: the answer's letter case must not win.
const QString photosUuid = QStringLiteral("c8d9e0f1-a2b3-4c4d-9e5f-60718293a4b5");
QStringList lookup(const QString& uuid) {
    return {"info", "-plist", uuid};
}

// The lookup as the program awaits it.
std::optional<VolumeInfo> lookUp(const std::shared_ptr<const DiskutilTool>& tool,
                                 const QString& uuid) {
    return QCoro::waitFor(PooledDiskUtility(tool).volumeInfo(uuid));
}

} // namespace

Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(std::optional<VolumeInfo>)
Q_DECLARE_METATYPE(ShellResult)
Q_DECLARE_METATYPE(DiskOutcome)

class TestDiskutilTool : public QObject {
    Q_OBJECT

  private slots:
    void volumeInfoFromAnswer_data() {
        QTest::addColumn<QVariantMap>("answer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("mountPoint"); // "<none>" for absent
        QTest::newRow("all keys") << QVariantMap{{"MountPoint", "/Volumes/Data"},
                                                 {"ParentWholeDisk", "disk5"},
                                                 {"DeviceIdentifier", "disk5s1"},
                                                 {"VolumeName", "Data"}}
                                  << "Data"
                                  << "disk5"
                                  << "/Volumes/Data";
        QTest::newRow("empty mount point is absent")
            << QVariantMap{{"MountPoint", ""}, {"ParentWholeDisk", "disk5"}} << ""
            << "disk5"
            << "<none>";
        QTest::newRow("device identifier without parent")
            << QVariantMap{{"DeviceIdentifier", "disk7s2"}} << ""
            << "disk7s2"
            << "<none>";
        QTest::newRow("device identifier with an empty parent")
            << QVariantMap{{"ParentWholeDisk", ""}, {"DeviceIdentifier", "disk7s2"}} << ""
            << "disk7s2"
            << "<none>";
        QTest::newRow("non-text values count as missing")
            << QVariantMap{{"MountPoint", 5},
                           {"ParentWholeDisk", QVariantList{"disk1"}},
                           {"DeviceIdentifier", "disk2s1"},
                           {"VolumeName", true}}
            << ""
            << "disk2s1"
            << "<none>";
        QTest::newRow("nothing") << QVariantMap{} << ""
                                 << ""
                                 << "<none>";
    }
    void volumeInfoFromAnswer() {
        QFETCH(QVariantMap, answer);
        QFETCH(QString, name);
        QFETCH(QString, container);
        QFETCH(QString, mountPoint);
        const VolumeInfo info = Diskutil::volumeInfo(answer, "AbC-uuid");
        QCOMPARE(info.uuid, "AbC-uuid");
        QCOMPARE(info.name, name);
        QCOMPARE(info.container, container);
        QCOMPARE(info.mountPoint.value_or("<none>"), mountPoint);
    }

    void outcomes_data() {
        QTest::addColumn<ShellResult>("result");
        QTest::addColumn<DiskOutcome>("outcome");
        QTest::newRow("success, with what the tool said")
            << ShellResult{0, "Volume(s) mounted successfully\n", {}}
            << DiskOutcome::success("Volume(s) mounted successfully");
        QTest::newRow("explanation trimmed") << ShellResult{1, {}, "  files are still open\n"}
                                             << DiskOutcome::failure("files are still open");
        QTest::newRow("explanation on standard output")
            << ShellResult{1, "Unmount failed for disk5\n", {}}
            << DiskOutcome::failure("Unmount failed for disk5");
        QTest::newRow("explanation over lines, on one")
            << ShellResult{1, {}, "Unmount of disk6 failed\n\n  Unmount was dissented by PID 7\n"}
            << DiskOutcome::failure("Unmount of disk6 failed; Unmount was dissented by PID 7");
        QTest::newRow("silent") << ShellResult{1, {}, {}} << DiskOutcome::failure("exit 1");
        QTest::newRow("not started")
            << ShellResult{-1, {}, {}, ShellEnd::notStarted, "diskutil could not be started"}
            << DiskOutcome::failure("diskutil could not be started");
        QTest::newRow("killed, with status 0 on record")
            << ShellResult{0, {}, {}, ShellEnd::timedOut, "diskutil did not end within 30 s"}
            << DiskOutcome::failure("diskutil did not end within 30 s");
    }
    void outcomes() {
        QFETCH(ShellResult, result);
        QFETCH(DiskOutcome, outcome);
        QCOMPARE(Diskutil::outcome(result), outcome);
    }

    void lookups_data() {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("status");
        QTest::addColumn<std::optional<VolumeInfo>>("info");
        QTest::addColumn<QString>("problem"); // a part of it; empty when there is none
        const VolumeInfo photos{photosUuid, "Photos", "disk6", "/Volumes/Photos"};
        QTest::newRow("mounted APFS volume")
            << FakeTool::recorded("diskutil-info-disk6s1.plist") << QByteArray() << 0
            << std::optional(photos) << QString();
        QTest::newRow("the same in binary form")
            << FakeTool::recorded("diskutil-info-disk6s1.bplist") << QByteArray() << 0
            << std::optional(photos) << QString();
        QTest::newRow("unmounted: an empty mount point")
            << FakeTool::recorded("diskutil-info-disk6s2-unmounted.plist") << QByteArray() << 0
            << std::optional(VolumeInfo{photosUuid, "Archive", "disk6", std::nullopt}) << QString();
        QTest::newRow("FAT volume without a name, the whole disk")
            << FakeTool::recorded("diskutil-info-disk7.plist") << QByteArray() << 0
            << std::optional(VolumeInfo{photosUuid, "", "disk7", "/Volumes/Untitled"}) << QString();
        QTest::newRow("not attached: an error text")
            << QByteArray() << QByteArray("Could not find disk: " + photosUuid.toUtf8() + "\n") << 1
            << std::optional<VolumeInfo>() << QString();
        QTest::newRow("failing, with a property list printed")
            << FakeTool::recorded("diskutil-info-disk6s1.plist") << QByteArray() << 1
            << std::optional<VolumeInfo>() << QString();
        QTest::newRow("caller's UUID kept, name not ASCII")
            << QByteArray(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                   "<dict><key>MountPoint</key><string>/Volumes/My Disk</string>"
                   "<key>ParentWholeDisk</key><string>disk5</string>"
                   "<key>VolumeName</key><string>My Disk ✓</string>"
                   "<key>VolumeUUID</key><string>C8D9E0F1-A2B3-4C4D-9E5F-60718293A4B5</string>"
                   "</dict></plist>\n")
            << QByteArray() << 0
            << std::optional(VolumeInfo{photosUuid, "My Disk ✓", "disk5", "/Volumes/My Disk"})
            << QString();
        QTest::newRow("top level is an array")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                          "<array><string>disk6s1</string></array></plist>\n")
            << QByteArray() << 0 << std::optional<VolumeInfo>()
            << QString("answered without a property list");
        QTest::newRow("no output")
            << QByteArray() << QByteArray() << 0 << std::optional<VolumeInfo>()
            << QString("answered without a property list");
        QTest::newRow("succeeding with text")
            << QByteArray("   Device Identifier:         disk6s1\n") << QByteArray() << 0
            << std::optional<VolumeInfo>() << QString("answered without a property list");
    }
    void lookups() {
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, status);
        QFETCH(std::optional<VolumeInfo>, info);
        QFETCH(QString, problem);
        FakeTool diskutil;
        diskutil.answer(lookup(photosUuid), out, err, status);
        const auto tool = std::make_shared<const DiskutilTool>(FakeTool::program());
        QCOMPARE(lookUp(tool, photosUuid), info);
        const QString told = tool->lookupProblem(photosUuid);
        QVERIFY2(problem.isEmpty() ? told.isEmpty() : told.contains(problem), qPrintable(told));
        // Telling the problem costs no second run, and another volume's lookup has none.
        QCOMPARE(diskutil.calls(), QList<QStringList>{lookup(photosUuid)});
        QCOMPARE(tool->lookupProblem("another-uuid"), "");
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
            << QByteArray("  Unmount of disk6 failed: at least one volume could not be unmounted\n")
            << 1 << "Unmount of disk6 failed: at least one volume could not be unmounted";
        QTest::newRow("unmount refused, the holder named")
            << Command::unmount << unmount << QByteArray()
            << QByteArray("Unmount of disk6 failed: at least one volume could not be unmounted\n"
                          "Unmount was dissented by PID 1203 "
                          "(/System/Applications/Photos.app/Contents/MacOS/Photos)\n")
            << 1
            << "Unmount of disk6 failed: at least one volume could not be unmounted; "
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
        const DiskOutcome outcome = command == Command::unmount ? tool.unmountDisk("disk6")
                                    : command == Command::forceUnmount
                                        ? tool.forceUnmountDisk("disk6")
                                        : tool.mountDisk("disk6");
        QCOMPARE(diskutil.calls(), QList<QStringList>{arguments});
        QCOMPARE(outcome.succeeded, message.isEmpty());
        if (!message.isEmpty()) QCOMPARE(outcome.message, message);
        // diskutil has no names for its failures: each is a refusal in its words.
        QCOMPARE(outcome.why, message.isEmpty() ? DiskFailure::none : DiskFailure::refused);
    }

    void serviceProblem_data() {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("problem");
        QTest::newRow("lists its disks") << FakeTool::recorded("diskutil-list.plist") << 0 << "";
        QTest::newRow("refuses") << QByteArray() << 1 << "";
        QTest::newRow("prints no list")
            << QByteArray("disk0\n") << 0 << "answered without a property list";
    }
    void serviceProblem() {
        QFETCH(QByteArray, out);
        QFETCH(int, status);
        QFETCH(QString, problem);
        FakeTool diskutil;
        diskutil.answer({"list", "-plist"}, out, {}, status);
        const QString told = DiskutilTool(FakeTool::program()).lookupProblem("");
        QVERIFY2(problem.isEmpty() ? told.isEmpty() : told.contains(problem), qPrintable(told));
        QCOMPARE(diskutil.calls(), (QList<QStringList>{{"list", "-plist"}}));
    }

    void missingDiskutil() {
        const auto tool = std::make_shared<const DiskutilTool>("/nonexistent/diskutil");
        QCOMPARE(lookUp(tool, photosUuid), std::nullopt);
        QVERIFY(tool->lookupProblem(photosUuid).contains("did not answer"));
        QVERIFY(
            tool->lookupProblem("").contains("“/nonexistent/diskutil list -plist” did not answer"));
        const DiskOutcome outcome = tool->unmountDisk("disk6");
        QVERIFY(!outcome.succeeded);
        QVERIFY(!outcome.message.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDiskutilTool)
#include "tst_diskutiltool.moc"
