#include "discovery/DiskService.h"
#include "fakes/FakeVolumes.h"
#include "platform/DiskutilTool.h"

#include <QtTest>
#include <plist/plist.h>

using DiskService::Candidate;

class TestDiskService : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    void answer(const QByteArray& bytes, int status, const QByteArray& error = {}) {
        QFile a(m_dir.filePath("answer")), s(m_dir.filePath("status")), e(m_dir.filePath("error"));
        QVERIFY(a.open(QIODevice::WriteOnly) && s.open(QIODevice::WriteOnly));
        a.write(bytes);
        s.write(QByteArray::number(status));
        if (!error.isEmpty() && e.open(QIODevice::WriteOnly))
            e.write(error);
        else
            QFile::remove(m_dir.filePath("error"));
    }
    QStringList recordedArguments() {
        QFile f(m_dir.filePath("args"));
        return f.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                   : QStringList();
    }
    DiskutilTool tool() {
        return DiskutilTool(qEnvironmentVariable("TARNWICK_SOURCE_DIR") +
                            "/tests/fixtures/fake-diskutil");
    }
    static QByteArray xmlPlist(const QByteArray& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
               "PLIST "
               "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
               "version=\"1.0\">" +
               body + "</plist>\n";
    }

  private slots:
    void initTestCase() { qputenv("FAKE_DISKUTIL_DIR", m_dir.path().toUtf8()); }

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
        const VolumeInfo info = DiskService::volumeInfoFrom(answer, "AbC-uuid");
        QCOMPARE(info.uuid, "AbC-uuid");
        QCOMPARE(info.name, name);
        QCOMPARE(info.container, container);
        QCOMPARE(info.mountPoint.value_or("<none>"), mountPoint);
    }

    void toolXmlAnswer() {
        answer(xmlPlist("<dict><key>MountPoint</key><string>/Volumes/My Disk</string>"
                        "<key>ParentWholeDisk</key><string>disk5</string>"
                        "<key>VolumeName</key><string>My Disk ✓</string>"
                        "<key>TotalSize</key><integer>1000</integer></dict>"),
               0);
        const auto info = DiskService::volumeInfo(tool(), "1234-abcd");
        QVERIFY(info);
        QCOMPARE(recordedArguments(), (QStringList{"info", "-plist", "1234-abcd"}));
        QCOMPARE(*info, (VolumeInfo{"1234-abcd", "My Disk ✓", "disk5", "/Volumes/My Disk"}));
    }

    void toolBinaryAnswer() {
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "DeviceIdentifier", plist_new_string("disk9s1"));
        plist_dict_set_item(dict, "VolumeName", plist_new_string("Bin"));
        plist_dict_set_item(dict, "MountPoint", plist_new_string(""));
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(dict, &bytes, &length);
        answer(QByteArray(bytes, length), 0);
        free(bytes);
        plist_free(dict);
        const auto info = DiskService::volumeInfo(tool(), "u");
        QVERIFY(info);
        QCOMPARE(*info, (VolumeInfo{"u", "Bin", "disk9s1", std::nullopt}));
    }

    void toolFailures_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::newRow("failing tool that printed a plist")
            << xmlPlist("<dict><key>VolumeName</key><string>X</string></dict>") << 1;
        QTest::newRow("not a plist") << QByteArray("Could not find disk: nope\n") << 0;
        QTest::newRow("top level is an array")
            << xmlPlist("<array><string>a</string></array>") << 0;
        QTest::newRow("no output") << QByteArray() << 0;
    }
    void toolFailures() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        answer(bytes, status);
        QCOMPARE(DiskService::volumeInfo(tool(), "u"), std::nullopt);
    }

    void toolCommandForms() {
        answer("", 1, "  Unmount of disk5 failed: at least one volume could not be unmounted\n");
        const ShellResult plain = tool().unmountDisk("disk5");
        QCOMPARE(recordedArguments(), (QStringList{"unmountDisk", "disk5"}));
        QCOMPARE(plain.message(),
                 "Unmount of disk5 failed: at least one volume could not be unmounted");
        answer("", 0);
        QCOMPARE(tool().forceUnmountDisk("disk5").status, 0);
        QCOMPARE(recordedArguments(), (QStringList{"unmountDisk", "force", "disk5"}));
        QCOMPARE(tool().mountDisk("disk5").status, 0);
        QCOMPARE(recordedArguments(), (QStringList{"mountDisk", "disk5"}));
    }

    void candidates() {
        FakeVolumes volumes;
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
        const QList<Candidate> expected{{"nn-uuid", "noname", "/media/u/noname"},
                                        {"st-uuid", "storage", "/run/media/u/storage"},
                                        {"p2-uuid", "Second", "/media/u/second"}};
        QCOMPARE(DiskService::listCandidates(volumes), expected);
        QCOMPARE(DiskService::listCandidates(volumes), expected); // same order every time
    }

    void candidateEquality() {
        QVERIFY((Candidate{"a", "b", "c"} == Candidate{"a", "b", "c"}));
        QVERIFY((Candidate{"a", "b", "c"} != Candidate{"a", "b", "d"}));
        QCOMPARE(qHash(Candidate{"a", "b", "c"}), qHash(Candidate{"a", "b", "c"}));
    }

    void presence() {
        QCOMPARE(DiskPresence::of(std::nullopt), DiskPresence::absent());
        QCOMPARE(DiskPresence::of(VolumeInfo{"u", "n", "d", std::nullopt}),
                 DiskPresence::unmounted());
        QCOMPARE(DiskPresence::of(VolumeInfo{"u", "n", "d", "/m"}), DiskPresence::mounted("/m"));
        QVERIFY(DiskPresence::mounted("/a") != DiskPresence::mounted("/b"));
        // Unmounted but still claimed is held; a mount point always means mounted.
        QCOMPARE(DiskPresence::of(VolumeInfo{"u", "n", "d", std::nullopt}, true),
                 DiskPresence::held());
        QCOMPARE(DiskPresence::of(VolumeInfo{"u", "n", "d", "/m"}, true),
                 DiskPresence::mounted("/m"));
        QCOMPARE(DiskPresence::of(std::nullopt, true), DiskPresence::absent());
    }

    void capacityOfARealDirectory() {
        const auto c = DiskService::capacity(m_dir.path());
        QVERIFY(c.total > 0);
        QVERIFY(c.free > 0 && c.free <= c.total);
        QCOMPARE(DiskService::capacity("/no/such/mount"), (DiskService::Capacity{0, 0}));
    }

    void probeWithoutUuidStillListsCandidates() {
        FakeVolumes volumes;
        volumes.volumes = {{"/media/u/d", true, false, false, "d-uuid", "d"}};
        answer("", 1); // the lookup must not even matter
        const auto result = DiskService::probe(tool(), volumes, std::nullopt);
        QCOMPARE(result.candidates.size(), 1);
        QVERIFY(!result.info);
        QCOMPARE(result.free, 0);
        QCOMPARE(result.total, 0);
    }

    void probeOfUnmountedAndAbsent() {
        FakeVolumes volumes;
        answer(xmlPlist("<dict><key>ParentWholeDisk</key><string>disk3</string></dict>"), 0);
        auto result = DiskService::probe(tool(), volumes, QString("u"));
        QVERIFY(result.info);
        QCOMPARE(DiskPresence::of(result.info), DiskPresence::unmounted());
        QCOMPARE(result.total, 0);
        answer("", 1);
        result = DiskService::probe(tool(), volumes, QString("u"));
        QCOMPARE(DiskPresence::of(result.info), DiskPresence::absent());
    }

    void probeOfMountedReadsCapacity() {
        FakeVolumes volumes;
        answer(xmlPlist("<dict><key>MountPoint</key><string>" + m_dir.path().toUtf8() +
                        "</string></dict>"),
               0);
        const auto result = DiskService::probe(tool(), volumes, QString("u"));
        QCOMPARE(DiskPresence::of(result.info), DiskPresence::mounted(m_dir.path()));
        QVERIFY(result.total > 0 && result.free > 0);
    }
};

QTEST_GUILESS_MAIN(TestDiskService)
#include "tst_diskservice.moc"
