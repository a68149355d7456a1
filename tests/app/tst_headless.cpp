// --detach, --detach --force and --reattach of the real executable on a real loop drive: exit
// status and output for a free drive, a blocked one and one still in use after a forced unmount.
#include "fakes/LoopDrive.h"
#include "platform/Shell.h"
#include "platform/Strings.h"
#include "platform/linux/UDisks2DiskUtility.h"

#include <QtTest>

namespace {

struct Run {
    int exitCode = -1;
    QStringList out;
    QString err;
};

Run tarnwick(const QStringList& arguments, const QString& configHome,
             const QStringList& wrapper = {}) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome);
    env.insert("OLLAMA_MODELS", configHome + "/no-models-here");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    if (wrapper.isEmpty())
        p.start(qEnvironmentVariable("TARNWICK_BIN"), arguments);
    else
        p.start(wrapper.first(),
                wrapper.mid(1) + QStringList{qEnvironmentVariable("TARNWICK_BIN")} + arguments);
    if (!p.waitForFinished(60000)) p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
            QString::fromUtf8(p.readAllStandardError())};
}

// A device node nobody may open, as it is for a user outside group disk, while this lives.
struct UnreadableNode {
    explicit UnreadableNode(QString node) : path(std::move(node)) {
        ok = QFile::setPermissions(path, {});
    }
    ~UnreadableNode() {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                        QFile::WriteGroup);
    }
    QString path;
    bool ok = false;
};

// Root without the rights that take it past file permissions, as an ordinary user is; with
// othersHidden, without the right to look into other users' processes either.
QStringList ordinaryUser(bool othersHidden) {
    return {"/usr/bin/setpriv", "--inh-caps=-all",
            QStringLiteral("--bounding-set=-dac_override,-dac_read_search") +
                (othersHidden ? ",-sys_ptrace" : "")};
}

} // namespace

class TestHeadless : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;

  private slots:
    void initTestCase() { Strings::install(*QCoreApplication::instance()); }

    void helpAndVersion() {
        const Run help = tarnwick({"--help"}, m_config.path());
        QCOMPARE(help.exitCode, 0);
        for (const char* mode : {"--plan", "--detach", "--force", "--reattach", "--login-item",
                                 "--snapshot", "--version"})
            QVERIFY2(help.out.join('\n').contains(QLatin1String(mode)), mode);
        const Run version = tarnwick({"--version"}, m_config.path());
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out, QStringList{"tarnwick " TARNWICK_VERSION});
    }

    void unknownDriveIsAnError() {
        const Run r =
            tarnwick({"--detach", "00000000-0000-4000-8000-00000000dead"}, m_config.path());
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.startsWith("error: "), qPrintable(r.err));
    }

    void noDiskServiceIsSaidSo() {
        // A system bus that is not there: the disk service cannot answer.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tarnwick-test-bus");
        const Run r =
            tarnwick({"--detach", "00000000-0000-4000-8000-00000000beef"}, m_config.path());
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("UDisks2"), qPrintable(r.err));
        QVERIFY(!r.err.contains("not connected"));
    }

    void detachBlockedForcedAndReattached() {
        REQUIRE_LOOP_DRIVES();
        auto drive = LoopDrive::single("tw-headless");
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        const QString uuid = drive->uuid();

        // Blocked by a reader: its line in the plan's format, exit 3, nothing unmounted.
        QProcess reader;
        reader.start("/bin/sh", {"-c", "exec 3<\"$0\"; echo ready; exec sleep 300", at});
        QVERIFY(reader.waitForStarted() && reader.waitForReadyRead(10000));
        auto stopReader = qScopeGuard([&] {
            reader.kill();
            reader.waitForFinished();
        });
        const QString readerLine =
            QString("ASK  reader  sleep (%1) files 1").arg(reader.processId());
        Run r = tarnwick({"--detach", uuid}, m_config.path());
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.out.contains(Strings::text("step.scan")), qPrintable(r.out.join('|')));
        QCOMPARE(r.out.last(), readerLine);
        QCOMPARE(drive->mountPoint(), at);

        // Forced: detached, but the reader still holds it: in use, exit 4, never "safe".
        r = tarnwick({"--detach", "--force", uuid}, m_config.path());
        QCOMPARE(r.exitCode, 4);
        QVERIFY(r.out.contains(Strings::text("step.forceUnmount")));
        QCOMPARE(r.out.last(), readerLine);
        QVERIFY(!r.out.join('\n').contains("safe to remove"));
        QVERIFY(drive->mountPoint().isEmpty());
        QVERIFY(!QCoro::waitFor(UDisks2DiskUtility().inUse(drive->disk())).free());

        // Once it lets go, the drive is safe to remove.
        reader.kill();
        reader.waitForFinished();
        QTRY_VERIFY(QCoro::waitFor(UDisks2DiskUtility().inUse(drive->disk())).free());
        r = tarnwick({"--detach", uuid}, m_config.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.last(), "safe to remove: tw-headless");

        r = tarnwick({"--reattach", uuid}, m_config.path());
        QCOMPARE(r.exitCode, 0);
        QVERIFY(!drive->mountPoint().isEmpty());
        QCOMPARE(r.out.last(), "mounted: " + drive->mountPoint());

        // A free drive goes at once; the user's chosen drive is not touched.
        r = tarnwick({"--detach", uuid}, m_config.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, (QStringList{Strings::text("step.scan"), Strings::text("step.unmount"),
                                     Strings::text("step.done"), "safe to remove: tw-headless"}));
        QVERIFY(!QFile::exists(m_config.filePath("Tarnwick/Tarnwick.conf")));
    }

    // As an ordinary user meets it: the device node cannot be opened.
    void asAnOrdinaryUser_data() {
        QTest::addColumn<QString>("hold"); // a shell script run in the mount's folder; "" none
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("exitCode");
        const QString folder = "echo ready; exec sleep 300";
        const QString stubbornWriter = "trap '' TERM; exec 3>>data.bin; echo ready; exec sleep 300";
        // Its own mount of the device, in a namespace of its own.
        const QString otherNamespace =
            "exec /usr/bin/unshare -m --propagation private /bin/sh -c "
            "'mount \"$0\" /mnt && echo ready && exec sleep 300' \"$DEVICE\"";
        QTest::newRow("nothing, detach") << QString() << false << 0;
        QTest::newRow("nothing, force") << QString() << true << 0;
        QTest::newRow("folder, detach") << folder << false << 3;
        QTest::newRow("folder, force") << folder << true << 4;
        QTest::newRow("stubborn writer, detach") << stubbornWriter << false << 3;
        QTest::newRow("stubborn writer, force") << stubbornWriter << true << 4;
        // Its folder here is on the drive as well: listed before anything is unmounted.
        QTest::newRow("other namespace, detach") << otherNamespace << false << 3;
        QTest::newRow("other namespace, force") << otherNamespace << true << 4;
    }
    void asAnOrdinaryUser() {
        QFETCH(QString, hold);
        QFETCH(bool, force);
        QFETCH(int, exitCode);
        REQUIRE_LOOP_DRIVES();
        auto drive = LoopDrive::single("tw-user");
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        const QString node = "/dev/" + drive->disk();
        const UnreadableNode closed(node);
        QVERIFY(closed.ok);
        const QStringList asUser = ordinaryUser(false);
        QProcess holder;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DEVICE", node);
        holder.setProcessEnvironment(env);
        holder.setWorkingDirectory(at);
        auto stopHolder = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished();
        });
        if (!hold.isEmpty()) {
            holder.start("/bin/sh", {"-c", hold});
            QVERIFY(holder.waitForStarted() && holder.waitForReadyRead(10000));
        }
        QStringList arguments{"--detach", drive->uuid()};
        if (force) arguments.insert(1, "--force");
        Run r = tarnwick(arguments, m_config.path(), asUser);
        QCOMPARE(r.exitCode, exitCode);
        // "Safe" only where the device was really let go.
        QCOMPARE(r.out.join('\n').contains("safe to remove"), exitCode == 0);
        if (exitCode == 0) {
            QVERIFY(QCoro::waitFor(UDisks2DiskUtility().inUse(drive->disk())).free());
            return;
        }
        QVERIFY(!QCoro::waitFor(UDisks2DiskUtility().inUse(drive->disk())).free());
        stopHolder.dismiss();
        holder.kill();
        holder.waitForFinished();
        QTRY_VERIFY(QCoro::waitFor(UDisks2DiskUtility().inUse(drive->disk())).free() ||
                    !drive->mountPoint().isEmpty());
        r = tarnwick({"--detach", drive->uuid()}, m_config.path(), asUser);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.last(), "safe to remove: tw-user");
    }

    void anOrdinaryUserIsNeverToldSafeTooEarly() {
        REQUIRE_LOOP_DRIVES();
        auto drive = LoopDrive::single("tw-user");
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        const QString uuid = drive->uuid();
        // As a user outside group disk: the device cannot be opened, and another user's
        // process holding a file on the drive cannot be looked into.
        const UnreadableNode closed("/dev/" + drive->disk());
        QVERIFY(closed.ok);
        const QStringList asUser = ordinaryUser(true);
        // The file is opened here and handed over: nobody may not enter the mount's folder.
        QProcess other;
        other.start("/bin/sh", {"-c",
                                "exec 3>\"$0\"; echo ready; exec /usr/bin/setpriv --reuid=65534 "
                                "--regid=65534 --clear-groups /bin/sleep 300",
                                at + "/held.txt"});
        QVERIFY(other.waitForStarted() && other.waitForReadyRead(10000));
        auto stopOther = qScopeGuard([&] {
            other.kill();
            other.waitForFinished();
        });

        // Forced: detached, but still in use, and nothing proves otherwise.
        Run r = tarnwick({"--detach", "--force", uuid}, m_config.path(), asUser);
        QCOMPARE(r.exitCode, 4);
        QVERIFY(!r.out.join('\n').contains("safe to remove"));
        // A later run, which did not detach it itself, still cannot call it safe.
        r = tarnwick({"--detach", uuid}, m_config.path(), asUser);
        QCOMPARE(r.exitCode, 4);
        QVERIFY(!r.out.join('\n').contains("safe to remove"));

        other.kill();
        other.waitForFinished();
        QTRY_VERIFY(QCoro::waitFor(UDisks2DiskUtility().inUse(drive->disk())).free());
        r = tarnwick({"--detach", uuid}, m_config.path(), asUser);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.last(), "safe to remove: tw-user");
    }

    // An ordinary user's scan may not look into root's processes: a drive that root's process
    // holds is "held by something Tarnwick cannot see", never an empty list; --plan as root,
    // as that line suggests, names the holder.
    void heldByWhatAnOrdinaryUserCannotSee() {
        REQUIRE_LOOP_DRIVES();
        auto drive = LoopDrive::single("tw-unseen");
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        QProcess holder; // root's
        holder.start("/bin/sh", {"-c", "exec 3<>\"$0\"; echo ready; exec sleep 300", at + "/held"});
        QVERIFY(holder.waitForStarted() && holder.waitForReadyRead(10000));
        auto stopHolder = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished();
        });
        // Detached, but root's process keeps it: held.
        QCOMPARE(Shell::run("/bin/umount", {"-l", at}).status, 0);
        QVERIFY(!QCoro::waitFor(UDisks2DiskUtility().inUse(drive->disk())).free());

        const QStringList nobody{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                 "--clear-groups"};
        Run r = tarnwick({"--detach", drive->uuid()}, m_config.path(), nobody);
        QCOMPARE(r.exitCode, 4);
        QCOMPARE(r.out.last(),
                 "HELD open    " +
                     Strings::format("row.fileSystemOpen", drive->disk() + " (ext4)") + ": " +
                     Strings::text("detail.unseen"));
        QVERIFY(!r.out.join('\n').contains("safe to remove"));

        r = tarnwick({"--plan", drive->uuid()}, m_config.path());
        QCOMPARE(r.exitCode, 0);
        // Reading and writing a file there, it is a copy under way: waited for, never stopped.
        QVERIFY2(
            r.out.last().startsWith(QString("WAIT copy    sleep (%1) ").arg(holder.processId())),
            qPrintable(r.out.last()));

        stopHolder.dismiss();
        holder.kill();
        holder.waitForFinished();
        QTRY_VERIFY(QCoro::waitFor(UDisks2DiskUtility().inUse(drive->disk())).free());
        r = tarnwick({"--detach", drive->uuid()}, m_config.path(), nobody);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.last(), "safe to remove: tw-unseen");
    }
};

QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
