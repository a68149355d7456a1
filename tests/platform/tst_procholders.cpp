// The /proc holder scan: real processes holding files in every way it knows, a made-up /proc
// and /sys, and, as root, a loop drive mounted in another mount namespace and one detached lazily.
#include "fakes/LoopDrive.h"
#include "platform/Shell.h"
#include "platform/linux/DetachRecords.h"
#include "platform/linux/FileSystemTraces.h"
#include "platform/linux/KernelHolders.h"
#include "platform/linux/LinuxDiskHolders.h"
#include "platform/linux/ProcHolders.h"

#include <QtTest>
#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using Files = QList<OpenFile>;
using Devices = QSet<quint64>;
Q_DECLARE_METATYPE(Files)
Q_DECLARE_METATYPE(Devices)

// Fails under CI, where everything must run, and skips elsewhere when not root.
#define REQUIRE_ROOT()                                                                             \
    do {                                                                                           \
        if (::geteuid() != 0) {                                                                    \
            if (qEnvironmentVariableIsSet("CI")) QFAIL("needs root");                              \
            QSKIP("needs root; run ./test as root");                                               \
        }                                                                                          \
    } while (false)

namespace {

QString helper() {
    return qEnvironmentVariable("TARNWICK_TEST_BIN") + QStringLiteral("/helpers/hold_files");
}

// "fd access path", readable when a comparison fails.
QStringList describe(const Files& files) {
    QStringList lines;
    for (const OpenFile& f : files)
        lines << f.fd + u' ' + (f.access ? QString(*f.access) : QStringLiteral("-")) + u' ' +
                     f.path;
    return lines;
}

// "pid command: fd access path, ..." a line each.
QStringList describe(const QList<Holder>& holders) {
    QStringList lines;
    for (const Holder& h : holders)
        lines
            << QStringLiteral("%1 %2: %3").arg(h.pid).arg(h.command, describe(h.files).join(", "));
    return lines;
}

const Holder* holderOf(const QList<Holder>& holders, qint64 pid) {
    const auto it = std::find_if(holders.begin(), holders.end(),
                                 [pid](const Holder& h) { return h.pid == pid; });
    return it == holders.end() ? nullptr : &*it;
}

QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

bool write(const QString& path, const QByteArray& content) {
    QFile f(path);
    return QDir().mkpath(QFileInfo(path).path()) && f.open(QIODevice::WriteOnly) &&
           f.write(content) == content.size();
}

bool symlink(const QString& target, const QString& link) {
    return QDir().mkpath(QFileInfo(link).path()) &&
           ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
               0;
}

quint64 deviceNode(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_rdev) : 0;
}

// A folder on a file system apart from the programs, their libraries and the root directory, so
// that what a child holds there is exactly what the test gave it; empty when there is none.
QString apartFolder() {
    const QList<std::optional<quint64>> taken{ProcHolders::deviceOf(helper()),
                                              ProcHolders::deviceOf(QStringLiteral("/usr/lib")),
                                              ProcHolders::deviceOf(QStringLiteral("/"))};
    for (const QString& candidate : {QDir::tempPath(), QStringLiteral("/dev/shm")}) {
        const auto device = ProcHolders::deviceOf(candidate);
        if (device && !taken.contains(device) && QFileInfo(candidate).isWritable())
            return candidate;
    }
    return {};
}

} // namespace

class TestProcHolders : public QObject {
    Q_OBJECT
    QTemporaryDir m_bin; // the helper linked under each child's command name
    QList<QProcess*> m_children;

    // sh -c script, with $0 the helper under the command name `name` and $1.. the arguments.
    QProcess* start(const QString& name, const QString& script, const QStringList& arguments,
                    const QString& program = QStringLiteral("/bin/sh"),
                    const QStringList& before = {}) {
        const QString link = m_bin.filePath(name);
        if (!QFileInfo::exists(link)) QFile::link(helper(), link);
        auto* p = new QProcess(this);
        p->setWorkingDirectory(QStringLiteral("/"));
        p->start(program, before + QStringList{"-c", script, link} + arguments);
        m_children << p;
        return p;
    }

    // Waits for the child's "ready": from then on it holds what it was told to.
    static bool ready(QProcess* p) {
        QByteArray out;
        while (!out.contains("ready\n")) {
            if (!p->waitForReadyRead(10000)) return false;
            out += p->readAllStandardOutput();
        }
        return true;
    }

    void stopChildren() {
        for (QProcess* p : m_children) {
            p->kill();
            p->waitForFinished();
        }
        qDeleteAll(m_children);
        m_children.clear();
    }

  private slots:
    void initTestCase() {
        QVERIFY2(QFileInfo(helper()).isExecutable(), "no helpers/hold_files in TARNWICK_TEST_BIN");
    }
    void cleanup() { stopChildren(); }

    void fdinfoAccess_data() {
        QTest::addColumn<QByteArray>("fdinfo");
        QTest::addColumn<QString>("access"); // empty for none
        QTest::newRow("read only") << QByteArray("pos:\t0\nflags:\t0100000\nmnt_id:\t29\n") << "r";
        QTest::newRow("write, append")
            << QByteArray("pos:\t0\nflags:\t02102001\nmnt_id:\t29\n") << "w";
        QTest::newRow("read and write, first line")
            << QByteArray("flags:\t0100002\npos:\t0\n") << "u";
        QTest::newRow("last line without newline") << QByteArray("pos:\t9\nflags:\t02") << "u";
        QTest::newRow("mode 3 is none of them") << QByteArray("flags:\t0100003\n") << "";
        QTest::newRow("no flags line") << QByteArray("pos:\t0\nmnt_id:\t29\n") << "";
        QTest::newRow("flags inside another line")
            << QByteArray("fanotify flags:10 event-flags:0\n") << "";
        QTest::newRow("not octal") << QByteArray("flags:\t0109\n") << "";
        QTest::newRow("no number") << QByteArray("flags:\t\n") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void fdinfoAccess() {
        QFETCH(QByteArray, fdinfo);
        QFETCH(QString, access);
        const auto found = ProcHolders::accessOfFdinfo(fdinfo);
        QCOMPARE(found ? QString(*found) : QString(), access);
    }

    void mapsLine_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint64>("device");
        QTest::addColumn<quint64>("inode");
        QTest::addColumn<QString>("path");
        QTest::newRow("library")
            << QByteArray("7f0e1c200000-7f0e1c228000 r--p 00000000 fe:01 1835021          "
                          "          /usr/lib/x86_64-linux-gnu/libc.so.6")
            << true << quint64(makedev(0xfe, 1)) << quint64(1835021)
            << "/usr/lib/x86_64-linux-gnu/libc.so.6";
        QTest::newRow("hexadecimal major and minor")
            << QByteArray("7f0e1c200000-7f0e1c228000 rw-s 0001a000 103:1a2b 42 /media/d/x") << true
            << quint64(makedev(0x103, 0x1a2b)) << quint64(42) << "/media/d/x";
        QTest::newRow("anonymous")
            << QByteArray("7ffd5e3f1000-7ffd5e412000 rw-p 00000000 00:00 0          [stack]")
            << true << quint64(0) << quint64(0) << "[stack]";
        QTest::newRow("no path") << QByteArray("7f0e1c1f0000-7f0e1c1f3000 rw-p 00000000 00:00 0 ")
                                 << true << quint64(0) << quint64(0) << "";
        QTest::newRow("spaces inside the path kept")
            << QByteArray("1000-2000 r--s 00000000 07:03 12     /media/d/a b  c") << true
            << quint64(makedev(7, 3)) << quint64(12) << "/media/d/a b  c";
        QTest::newRow("escaped newline")
            << QByteArray("1000-2000 r--s 00000000 07:03 12 /media/d/a\\012b") << true
            << quint64(makedev(7, 3)) << quint64(12) << "/media/d/a\nb";
        QTest::newRow("deleted") << QByteArray("1000-2000 r--s 00000000 07:03 12 /d/x (deleted)")
                                 << true << quint64(makedev(7, 3)) << quint64(12)
                                 << "/d/x (deleted)";
        QTest::newRow("no inode") << QByteArray("1000-2000 r--s 00000000 07:03") << false
                                  << quint64(0) << quint64(0) << "";
        QTest::newRow("device without colon") << QByteArray("1000-2000 r--s 00000000 0703 12 /x")
                                              << false << quint64(0) << quint64(0) << "";
        QTest::newRow("device not hexadecimal") << QByteArray("1000-2000 r--s 00000000 0g:03 12 /x")
                                                << false << quint64(0) << quint64(0) << "";
        QTest::newRow("inode not decimal") << QByteArray("1000-2000 r--s 00000000 07:03 1f /x")
                                           << false << quint64(0) << quint64(0) << "";
        QTest::newRow("not a maps line")
            << QByteArray("Name:\tbash") << false << quint64(0) << quint64(0) << "";
        QTest::newRow("empty") << QByteArray() << false << quint64(0) << quint64(0) << "";
    }
    void mapsLine() {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        const auto m = ProcHolders::parseMapsLine(line);
        QCOMPARE(m.has_value(), valid);
        if (!valid) return;
        QFETCH(quint64, device);
        QFETCH(quint64, inode);
        QFETCH(QString, path);
        QCOMPARE(m->device, device);
        QCOMPARE(m->inode, inode);
        QCOMPARE(ProcHolders::decodePath(m->path), path);
    }

    void mountinfoLine_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint64>("device");
        QTest::addColumn<QString>("mountPoint");
        QTest::newRow("escaped space, optional fields")
            << QByteArray("36 35 7:3 / /media/root/tw\\040data rw,nosuid,relatime shared:1 - ext4 "
                          "/dev/loop3 rw")
            << true << quint64(makedev(7, 3)) << "/media/root/tw data";
        QTest::newRow("escaped tab and backslash, subdirectory root")
            << QByteArray("40 1 8:17 /sub /mnt/a\\011b\\134c rw - vfat /dev/sdb1 rw") << true
            << quint64(makedev(8, 17)) << "/mnt/a\tb\\c";
        QTest::newRow("large numbers") << QByteArray("50 1 259:1048575 / /data rw - ext4 /dev/x rw")
                                       << true << quint64(makedev(259, 1048575)) << "/data";
        QTest::newRow("what is no escape stays")
            << QByteArray("50 1 8:1 / /m\\400\\9\\04 rw - ext4 /dev/x rw") << true
            << quint64(makedev(8, 1)) << "/m\\400\\9\\04";
        QTest::newRow("no mount point") << QByteArray("36 35 7:3 /") << false << quint64(0) << "";
        QTest::newRow("id not a number")
            << QByteArray("x 35 7:3 / /m rw - ext4 /dev/x rw") << false << quint64(0) << "";
        QTest::newRow("device without colon")
            << QByteArray("36 35 7-3 / /m rw - ext4 /dev/x rw") << false << quint64(0) << "";
        QTest::newRow("empty") << QByteArray() << false << quint64(0) << "";
    }
    void mountinfoLine() {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        const auto m = ProcHolders::parseMountinfoLine(line);
        QCOMPARE(m.has_value(), valid);
        if (!valid) return;
        QFETCH(quint64, device);
        QFETCH(QString, mountPoint);
        QCOMPARE(m->device, device);
        QCOMPARE(ProcHolders::decodePath(m->mountPoint), mountPoint);
    }

    void mountinfoPeerGroups_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QList<quint64>>("groups");
        QTest::newRow("none") << QByteArray("36 35 7:3 / /m rw - ext4 /dev/x rw")
                              << QList<quint64>{};
        QTest::newRow("shared and master")
            << QByteArray("36 35 7:3 / /m rw shared:12 master:4 propagate_from:2 - ext4 x rw")
            << QList<quint64>{12, 4};
        QTest::newRow("unbindable, then the fields after the dash are not read")
            << QByteArray("36 35 7:3 / /m rw unbindable - ext4 shared:9 rw") << QList<quint64>{};
        QTest::newRow("not a number")
            << QByteArray("36 35 7:3 / /m rw shared:x - ext4 x rw") << QList<quint64>{};
    }
    void mountinfoPeerGroups() {
        QFETCH(QByteArray, line);
        QFETCH(QList<quint64>, groups);
        const auto m = ProcHolders::parseMountinfoLine(line);
        QVERIFY(m);
        QCOMPARE(m->peerGroups, groups);
    }

    void diskDeviceNumbers_data() {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<Devices>("numbers");
        QTest::newRow("disk and its partitions")
            << "sdz" << Devices{makedev(8, 240), makedev(8, 241), makedev(8, 242)};
        QTest::newRow("a partition alone") << "sdz1" << Devices{makedev(8, 241)};
        QTest::newRow("unknown disk") << "sdy" << Devices{};
        QTest::newRow("unreadable number") << "bad" << Devices{};
        QTest::newRow("a way out of the folder") << "../block/sdz" << Devices{};
        QTest::newRow("dot dot") << ".." << Devices{};
        QTest::newRow("a path") << "sdz/sdz1" << Devices{};
        QTest::newRow("empty") << "" << Devices{};
    }
    void diskDeviceNumbers() {
        QFETCH(QString, disk);
        QFETCH(Devices, numbers);
        // sysfs's layout: class/block/NAME links to the device's folder, partitions are the
        // subfolders with a "partition" file.
        QTemporaryDir sys;
        const QString sdz = sys.filePath("devices/virtual/block/sdz");
        QVERIFY(write(sdz + "/dev", "8:240\n"));
        QVERIFY(write(sdz + "/sdz1/dev", "8:241\n") && write(sdz + "/sdz1/partition", "1\n"));
        QVERIFY(write(sdz + "/sdz2/dev", "8:242\n") && write(sdz + "/sdz2/partition", "2\n"));
        QVERIFY(write(sdz + "/queue/dev", "9:9\n")); // no partition file
        QVERIFY(QDir().mkpath(sdz + "/holders"));    // nothing in it
        QVERIFY(write(sys.filePath("elsewhere/dev"), "8:250\n") &&
                write(sys.filePath("elsewhere/partition"), "9\n"));
        QVERIFY(symlink(sys.filePath("elsewhere"), sdz + "/linked")); // a link, not a partition
        QVERIFY(write(sys.filePath("devices/virtual/block/bad/dev"), "eight\n"));
        for (const char* name : {"sdz", "bad"})
            QVERIFY(symlink(sys.filePath(QStringLiteral("devices/virtual/block/") + name),
                            sys.filePath(QStringLiteral("class/block/") + name)));
        QVERIFY(symlink(sdz + "/sdz1", sys.filePath("class/block/sdz1")));
        QVERIFY(write(sys.filePath("class/dev"), "8:1\n")); // what ".." would lead to

        QCOMPARE(ProcHolders::deviceNumbersOfDisk(disk, sys.path()), numbers);
    }

    // The devices built on a disk: an encrypted partition's mapping, an LVM volume inside it, and
    // nothing of a disk that carries none; each once, a mapping that names itself no loop.
    void stackedDeviceNumbers_data() {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<Devices>("numbers");
        QTest::newRow("LUKS, then LVM inside it")
            << "sdz" << Devices{makedev(254, 0), makedev(254, 1)};
        QTest::newRow("nothing built on it") << "sdx" << Devices{};
        QTest::newRow("unknown disk") << "sdy" << Devices{};
    }
    void stackedDeviceNumbers() {
        QFETCH(QString, disk);
        QFETCH(Devices, numbers);
        QTemporaryDir sys;
        const auto device = [&](const QString& name, const QByteArray& number) {
            const QString dir = sys.filePath("devices/virtual/block/" + name);
            return write(dir + "/dev", number + '\n') &&
                   symlink(dir, sys.filePath("class/block/" + name)) &&
                   QDir().mkpath(dir + "/holders");
        };
        const auto holds = [&](const QString& folder, const QString& holder) {
            return symlink(sys.filePath("devices/virtual/block/" + holder),
                           sys.filePath("devices/virtual/block/" + folder + "/holders/" + holder));
        };
        QVERIFY(device("sdz", "8:240") && device("sdx", "8:224"));
        QVERIFY(write(sys.filePath("devices/virtual/block/sdz/sdz1/dev"), "8:241\n") &&
                write(sys.filePath("devices/virtual/block/sdz/sdz1/partition"), "1\n"));
        QVERIFY(device("dm-0", "254:0") && device("dm-1", "254:1"));
        QVERIFY(holds("sdz/sdz1", "dm-0") && holds("dm-0", "dm-1") && holds("dm-1", "dm-1"));

        QCOMPARE(ProcHolders::stackedDeviceNumbers(disk, sys.path()), numbers);
    }

    void swapsLine_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("path"); // empty: no swap area
        QTest::addColumn<bool>("file");
        QTest::newRow("heading") << QByteArray("Filename\t\t\t\tType\t\tSize\tUsed\tPriority")
                                 << QString() << false;
        QTest::newRow("file") << QByteArray("/media/a/swapfile                 file\t\t8180\t0\t-2")
                              << "/media/a/swapfile" << true;
        QTest::newRow("partition")
            << QByteArray("/dev/sdb2 partition 1048572 0 -3") << "/dev/sdb2" << false;
        QTest::newRow("escaped blank")
            << QByteArray("/media/my\\040disk/swap file 8 0 -2") << "/media/my disk/swap" << true;
        QTest::newRow("other type") << QByteArray("/dev/zram0 zram 8 0 100") << QString() << false;
        QTest::newRow("no type") << QByteArray("/swapfile") << QString() << false;
        QTest::newRow("empty") << QByteArray() << QString() << false;
    }
    void swapsLine() {
        QFETCH(QByteArray, line);
        QFETCH(QString, path);
        QFETCH(bool, file);
        const auto parsed = KernelHolders::parseSwapsLine(line);
        if (path.isEmpty()) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(*parsed, (KernelHolders::SwapLine{path, file}));
    }

    // A made-up /sys and /proc/swaps around real files, so that the paths lead somewhere.
    void madeUpKernelHolders() {
        QTemporaryDir tree;
        const QString root = canonical(tree.path());
        const QString image = root + "/data/inner.img", swapfile = root + "/data/swap file";
        QVERIFY(write(image, "x") && write(swapfile, "x"));
        const auto device = ProcHolders::deviceOf(image);
        QVERIFY(device);
        // A block device node to stand for a partition of the disk.
        const QString node = QStringLiteral("/dev/loop0");
        const quint64 partition = deviceNode(node);
        if (partition == 0) QSKIP("no /dev/loop0 to stand for a partition");
        const Devices devices{*device, partition};

        const QString sys = root + "/sys", blocks = sys + "/class/block/";
        const QString sdz = sys + "/devices/virtual/block/sdz";
        QVERIFY(write(sdz + "/dev", "8:240\n"));
        QVERIFY(write(sdz + "/sdz1/dev", "8:241\n") && write(sdz + "/sdz1/partition", "1\n"));
        QVERIFY(symlink(sdz, blocks + "sdz"));
        // dm-3 (a name) is built on the disk and on its partition; md9 (none) on the partition.
        QVERIFY(QDir().mkpath(sdz + "/holders/dm-3") && QDir().mkpath(sdz + "/sdz1/holders/dm-3") &&
                QDir().mkpath(sdz + "/sdz1/holders/md9"));
        QVERIFY(write(blocks + "dm-3/dm/name", "tw-crypt\n"));
        // Loop devices no /dev node answers for: their backing files' paths are followed.
        QVERIFY(write(blocks + "loop900/loop/backing_file", QFile::encodeName(image) + '\n'));
        QVERIFY(write(blocks + "loop901/loop/backing_file", "/proc/version\n"));      // elsewhere
        QVERIFY(write(blocks + "loop902/loop/backing_file", "/tw-no-such-file\n"));   // path gone
        QVERIFY(write(blocks + "loop903/loop/backing_file", node.toLatin1() + '\n')); // stacked
        QVERIFY(QDir().mkpath(blocks + "loop904"));                                   // unbound
        const QString swaps = root + "/swaps";
        QVERIFY(write(swaps, "Filename\t\t\t\tType\t\tSize\tUsed\tPriority\n" +
                                 QFile::encodeName(root) + "/data/swap\\040file file 8 0 -2\n" +
                                 node.toLatin1() +
                                 " partition 8 0 -3\n"
                                 "/proc/version file 8 0 -4\n"));

        using K = KernelHolder::Kind;
        const QList<KernelHolder> expected{
            {K::loopDevice, "/dev/loop900", image},      {K::loopDevice, "/dev/loop903", node},
            {K::swapFile, QString(), swapfile},          {K::swapPartition, QString(), node},
            {K::stackedDevice, "/dev/dm-3", "tw-crypt"}, {K::stackedDevice, "/dev/md9", QString()}};
        QCOMPARE(KernelHolders::find("sdz", devices, sys, swaps), expected);
        QVERIFY(KernelHolders::find("sdz", {}, sys, swaps).isEmpty());
        QCOMPARE(KernelHolders::find("sdz", devices, sys, root + "/no-swaps").size(),
                 expected.size() - 2);
    }

    // A made-up /proc: namespaces, pid order, unreadable and vanished processes.
    void madeUpProc() {
        QTemporaryDir tree;
        const QString root = canonical(tree.path());
        const QString data = root + "/data";
        const QString held = data + "/held";
        QVERIFY(write(held, "x"));
        const auto device = ProcHolders::deviceOf(held);
        QVERIFY(device);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(held).constData(), &st), 0);
        QCOMPARE(*device, quint64(st.st_dev));
        QVERIFY(!ProcHolders::deviceOf(data + "/missing"));
        const QString proc = root + "/proc/";
        const QByteArray majorMinor =
            QByteArray::number(major(st.st_dev)) + ':' + QByteArray::number(minor(st.st_dev));
        const QByteArray mountsOurs = "61 60 " + majorMinor + " / /media/a\\040b rw - ext4 x rw\n";
        // The same file system mounted in another namespace is another mount, with its own id.
        const QByteArray mountsTheirs =
            "63 60 " + majorMinor + " / /media/a\\040b rw - ext4 x rw\n";
        // A device that is not the folder's, in both notations.
        const unsigned otherMajor = major(st.st_dev) + 1;
        const QByteArray mountsOther =
            "60 1 " + QByteArray::number(otherMajor) + ":0 / / rw - x y\n";

        // 7 is us: it holds the file too, and its namespace is ours.
        QVERIFY(symlink("mnt:[100]", proc + "7/ns/mnt"));
        QVERIFY(symlink(held, proc + "7/fd/0"));
        QVERIFY(write(proc + "7/comm", "me\n"));
        // 100 shares our namespace, so its mount of the device is ours and no holder.
        QVERIFY(symlink("mnt:[100]", proc + "100/ns/mnt"));
        QVERIFY(write(proc + "100/comm", "hundred\n"));
        QVERIFY(write(proc + "100/mountinfo", mountsOther + mountsOurs));
        QVERIFY(symlink(data, proc + "100/cwd"));
        QVERIFY(symlink("/proc", proc + "100/root"));
        QVERIFY(symlink(held, proc + "100/fd/3"));
        QVERIFY(write(proc + "100/fdinfo/3", "pos:\t0\nflags:\t0100002\n"));
        QVERIFY(symlink(held, proc + "100/fd/12"));
        QVERIFY(write(proc + "100/fdinfo/12", "pos:\t0\nflags:\t01\n"));
        QVERIFY(symlink("/dev/null", proc + "100/fd/4"));
        QVERIFY(write(proc + "100/fdinfo/4", "flags:\t02\n"));
        const QByteArray mapped = QStringLiteral("%1:%2 %3 ")
                                      .arg(major(st.st_dev), 0, 16)
                                      .arg(minor(st.st_dev), 0, 16)
                                      .arg(st.st_ino)
                                      .toLatin1() +
                                  QFile::encodeName(held) + '\n';
        QVERIFY(write(proc + "100/maps",
                      "1000-2000 r--p 00000000 " + mapped + "3000-4000 rw-s 00001000 " + mapped +
                          "5000-6000 r-xp 00000000 " + QByteArray::number(otherMajor, 16) +
                          ":00 77 /usr/lib/libc.so.6\n"
                          "7000-8000 rw-p 00000000 00:00 0 [heap]\n"));
        // 9 and 10 share a namespace of their own that mounts the device; 9 cannot be read.
        QVERIFY(symlink("mnt:[200]", proc + "9/ns/mnt"));
        QVERIFY(write(proc + "9/comm", "nine\n"));
        QVERIFY(symlink("mnt:[200]", proc + "10/ns/mnt"));
        QVERIFY(write(proc + "10/comm", "ten\n"));
        QVERIFY(write(proc + "10/mountinfo", mountsOther + mountsTheirs));
        // 13's namespace has only the copy that propagation made of our own mount: it goes with
        // our unmount, so 13 is no holder.
        QVERIFY(write(proc + "7/mountinfo",
                      "61 60 " + majorMinor + " / /media/ours rw shared:5 - ext4 x rw\n"));
        QVERIFY(symlink("mnt:[400]", proc + "13/ns/mnt"));
        QVERIFY(write(proc + "13/comm", "service\n"));
        QVERIFY(write(proc + "13/mountinfo",
                      "70 69 " + majorMinor + " / /media/ours rw master:5 - ext4 x rw\n"));
        // 11's namespace mounts something else.
        QVERIFY(symlink("mnt:[300]", proc + "11/ns/mnt"));
        QVERIFY(write(proc + "11/comm", "eleven\n"));
        QVERIFY(write(proc + "11/mountinfo", mountsOther));
        // 12 vanished while being read: no comm any more.
        QVERIFY(symlink(data, proc + "12/cwd"));
        // No processes.
        for (const char* other : {"0", "abc", "-5"}) {
            QVERIFY(symlink(data, proc + other + "/cwd"));
            QVERIFY(write(proc + other + "/comm", "other\n"));
        }
        QVERIFY(symlink("7", proc + "self"));

        const QList<Holder> expected{{9, "nine", {{"mnt", std::nullopt, "/media/a b"}}},
                                     {10, "ten", {{"mnt", std::nullopt, "/media/a b"}}},
                                     {100,
                                      "hundred",
                                      {{"cwd", std::nullopt, data},
                                       {"mem", std::nullopt, held},
                                       {"3", u'u', held},
                                       {"12", u'w', held}}}};
        QCOMPARE(describe(ProcHolders::scan(Devices{*device}, 7, proc)), describe(expected));

        // Seen from 100, 7 holds the file and 100 is left out; 100's own mount of the device
        // shares no peer group with 13's, so 13's mount would outlive 100's unmount.
        QList<int> pids;
        for (const Holder& h : ProcHolders::scan(Devices{*device}, 100, proc))
            pids << h.pid;
        QCOMPARE(pids, (QList<int>{7, 9, 10, 13}));
        QVERIFY(ProcHolders::scan(Devices{}, 7, proc).isEmpty());
        QVERIFY(ProcHolders::scan(Devices{*device}, 7, root + "/nowhere").isEmpty());
        // A /proc that cannot be read is a failure, not a disk that nothing holds.
        const ProcHolders::Survey unread =
            ProcHolders::survey(Devices{*device}, 7, root + "/nowhere");
        QVERIFY2(unread.error && unread.error->contains(root + "/nowhere"),
                 qPrintable(unread.error.value_or("no error")));
        QVERIFY(!ProcHolders::survey(Devices{*device}, 7, proc).error);
    }

    // A loop device over an image in a btrfs subvolume no mount shows: the image's device number
    // says nothing of the disk, its file system's id does.
    void loopDeviceInABtrfsSubvolume() {
        REQUIRE_LOOP_DRIVES();
        auto drive = LoopDrive::formatted("btrfs", "tw-loopsub");
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        QCOMPARE(Shell::run("/usr/bin/btrfs", {"subvolume", "create", at + "/sub"}).status, 0);
        QCOMPARE(Shell::run("/usr/bin/truncate", {"-s", "4M", at + "/sub/inner.img"}).status, 0);
        const ShellResult attached =
            Shell::run("/sbin/losetup", {"-f", "--show", at + "/sub/inner.img"});
        QCOMPARE(attached.status, 0);
        const QString loop = attached.out.trimmed();
        auto detachLoop = qScopeGuard([&] { Shell::run("/sbin/losetup", {"-d", loop}); });
        const DiskHolding held = LinuxDiskHolders::survey(drive->disk());
        QCOMPARE(held.kernel, (QList<KernelHolder>{
                                  {KernelHolder::Kind::loopDevice, loop, at + "/sub/inner.img"}}));
        detachLoop.dismiss();
        QCOMPARE(Shell::run("/sbin/losetup", {"-d", loop}).status, 0);
        QTRY_VERIFY(LinuxDiskHolders::survey(drive->disk()).kernel.isEmpty());
    }

    void madeUpFileSystemTraces() {
        QTemporaryDir tree;
        const QString sys = tree.filePath("sys"), proc = tree.filePath("proc");
        const QString uuid = "4767e5a2-b5c0-49f5-a2bf-d4e0d9501ed9";
        QVERIFY(QDir().mkpath(sys + "/fs/ext4/loop3p1"));
        QVERIFY(QDir().mkpath(sys + "/fs/ext4/sda1")); // another disk's
        QVERIFY(QDir().mkpath(sys + "/fs/xfs/loop3p2"));
        QVERIFY(QDir().mkpath(sys + "/fs/btrfs/features"));
        QVERIFY(symlink(sys + "/block/loop3", sys + "/fs/btrfs/" + uuid + "/devices/loop3"));
        QVERIFY(QDir().mkpath(proc + "/fs/ntfs3/loop3p3"));
        using Trace = FileSystemTraces::Trace;
        QCOMPARE(FileSystemTraces::alive({"loop3", "loop3p1", "loop3p2", "loop3p3"}, sys, proc),
                 (QList<Trace>{{"ext4", "loop3p1", {}},
                               {"xfs", "loop3p2", {}},
                               {"ntfs3", "loop3p3", {}},
                               {"btrfs", "loop3", uuid}}));
        QVERIFY(FileSystemTraces::alive({"loop4"}, sys, proc).isEmpty());
        // f_fsid's first word: the UUID's first and third big-endian words folded together.
        QCOMPARE(FileSystemTraces::btrfsFsidWord(uuid), quint32(0x4767e5a2 ^ 0xa2bfd4e0));
        QVERIFY(!FileSystemTraces::btrfsFsidWord("features"));
        for (const char* type : {"ext4", "btrfs", "xfs", "ntfs"})
            QVERIFY2(FileSystemTraces::traceable(type), type);
        for (const char* type : {"vfat", "exfat", "hfsplus", ""})
            QVERIFY2(!FileSystemTraces::traceable(type), type);
    }

    void detachRecordsNameTheVeryDisk() {
        QTemporaryDir tree;
        const QString sys = tree.filePath("sys"), records = tree.filePath("records");
        QVERIFY(write(sys + "/block/loop3/diskseq", "12\n"));
        DetachRecords::note("loop3", {"vfat", "exfat"}, records, sys);
        QCOMPARE(DetachRecords::of("loop3", records, sys), (QStringList{"vfat", "exfat"}));
        QVERIFY(DetachRecords::of("loop4", records, sys).isEmpty());
        // Another image behind the same name is another disk.
        QVERIFY(write(sys + "/block/loop3/diskseq", "13\n"));
        QVERIFY(DetachRecords::of("loop3", records, sys).isEmpty());
        DetachRecords::note("loop3", {"vfat"}, records, sys);
        QCOMPARE(DetachRecords::of("loop3", records, sys), QStringList{"vfat"});
        // Encrypted containers left open are noted beside the types, and forgotten once locked;
        // on another medium the note says nothing.
        DetachRecords::noteContainersOpen("loop3", records, sys);
        QVERIFY(DetachRecords::containersOpen("loop3", records, sys));
        QCOMPARE(DetachRecords::of("loop3", records, sys), QStringList{"vfat"});
        DetachRecords::noteContainersLocked("loop3", records, sys);
        QVERIFY(!DetachRecords::containersOpen("loop3", records, sys));
        QCOMPARE(DetachRecords::of("loop3", records, sys), QStringList{"vfat"});
        DetachRecords::clear("loop3", records);
        QVERIFY(DetachRecords::of("loop3", records, sys).isEmpty());
        DetachRecords::noteContainersOpen("loop3", records, sys);
        QVERIFY(DetachRecords::containersOpen("loop3", records, sys));
        QVERIFY(write(sys + "/block/loop3/diskseq", "14\n"));
        QVERIFY(!DetachRecords::containersOpen("loop3", records, sys));
        DetachRecords::clear("loop3", records);
        // Nothing to note, and names that are no kernel names, write nothing.
        DetachRecords::note("loop3", {}, records, sys);
        DetachRecords::note("../x", {"vfat"}, records, sys);
        QVERIFY(QDir(records).entryList(QDir::Files).isEmpty());
    }

    void holders_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("script");
        QTest::addColumn<Files>("files"); // @ for the folder; none: the child is not listed
        QTest::addColumn<bool>("asRoot");
        const auto row = [](const char* tag, const QString& name, const QString& script,
                            const Files& files, bool asRoot = false) {
            QTest::newRow(tag) << name << script << files << asRoot;
        };
        row("reader", "tw-reader", R"(exec 3<"$1/held"; exec "$0" wait)", {{"3", u'r', "@/held"}});
        row("writer", "tw-writer", R"(exec 3>>"$1/held"; exec "$0" wait)", {{"3", u'w', "@/held"}});
        row("reader and writer", "tw-readwrite", R"(exec 3<>"$1/held"; exec "$0" wait)",
            {{"3", u'u', "@/held"}});
        row("descriptors in order, others left out", "tw-fds",
            R"(exec 7<"$1/held" 4>>"$1/other" 5</dev/null; exec "$0" wait)",
            {{"4", u'w', "@/other"}, {"7", u'r', "@/held"}});
        row("deleted while open", "tw-deleted", R"(exec 3<"$1/gone"; rm "$1/gone"; exec "$0" wait)",
            {{"3", u'r', "@/gone (deleted)"}});
        row("current directory", "tw-cwd", R"(cd "$1"; exec "$0" wait)",
            {{"cwd", std::nullopt, "@"}});
        row("mapped file", "tw-mapped", R"(exec "$0" map "$1/held")",
            {{"mem", std::nullopt, "@/held"}});
        row("program, once", "tw-program", R"(exec "$1/tw-program" wait)",
            {{"txt", std::nullopt, "@/tw-program"}});
        row("root directory", "tw-root", R"(exec "$0" chroot "$1")",
            {{"cwd", std::nullopt, "@"}, {"rtd", std::nullopt, "@"}}, true);
        row("unrelated", "tw-unrelated", R"(exec "$0" wait)", {});
    }
    void holders() {
        QFETCH(QString, name);
        QFETCH(QString, script);
        QFETCH(Files, files);
        QFETCH(bool, asRoot);
        if (asRoot) REQUIRE_ROOT();
        const QString base = apartFolder();
        if (base.isEmpty()) QSKIP("no writable file system apart from the programs' for the files");
        QTemporaryDir temp(base + "/tst_procholders-XXXXXX");
        QVERIFY(temp.isValid());
        const QString dir = canonical(temp.path());
        for (const char* file : {"held", "other", "gone"})
            QVERIFY(write(dir + '/' + file, "x"));
        if (name == "tw-program") {
            struct statvfs fs;
            if (::statvfs(QFile::encodeName(dir).constData(), &fs) == 0 && (fs.f_flag & ST_NOEXEC))
                QSKIP("the folder's file system does not run programs");
            QVERIFY(QFile::copy(helper(), dir + "/tw-program"));
        }
        for (OpenFile& f : files)
            f.path.replace(u'@', dir);

        QProcess* child = start(name, script, {dir});
        QVERIFY2(ready(child), child->readAllStandardError().constData());
        const auto device = ProcHolders::deviceOf(dir);
        QVERIFY(device);
        const QList<Holder> found = ProcHolders::scan(Devices{*device}, int(::getpid()));

        QList<int> pids;
        for (const Holder& h : found)
            pids << h.pid;
        QVERIFY(std::adjacent_find(pids.begin(), pids.end(), std::greater_equal<>()) == pids.end());
        const Holder* holder = holderOf(found, child->processId());
        if (files.isEmpty()) {
            QVERIFY2(!holder, holder ? qPrintable(describe(holder->files).join(", ")) : "");
            return;
        }
        QVERIFY(holder);
        QCOMPARE(holder->command, name);
        QCOMPARE(describe(holder->files), describe(files));
    }

    void ownProcessLeftOut() {
        QTemporaryDir temp;
        const QString dir = canonical(temp.path());
        QFile mine(dir + "/mine");
        QVERIFY(mine.open(QIODevice::WriteOnly));
        const auto device = ProcHolders::deviceOf(dir);
        QVERIFY(device);
        const int self = int(::getpid());
        // Anyone else's scan sees the file we hold...
        const QList<Holder> seenByOthers = ProcHolders::scan(Devices{*device}, -1);
        const Holder* us = holderOf(seenByOthers, self);
        QVERIFY(us);
        QVERIFY(describe(us->files).contains(
            QStringLiteral("%1 w %2").arg(mine.handle()).arg(mine.fileName())));
        // ...ours does not list us.
        QVERIFY(!holderOf(ProcHolders::scan(Devices{*device}, self), self));
    }

    void mountInAnotherNamespace() {
        REQUIRE_LOOP_DRIVES();
        auto drive = LoopDrive::partitioned({"twholders1", "twholders2"});
        QVERIFY(drive);
        const Devices devices = ProcHolders::deviceNumbersOfDisk(drive->disk());
        QCOMPARE(devices, (Devices{deviceNode("/dev/" + drive->disk()),
                                   deviceNode(drive->device(0)), deviceNode(drive->device(1))}));
        QVERIFY(!devices.contains(0));

        // A namespace of its own, private, so the mount is seen nowhere else.
        QTemporaryDir where;
        const QString at = canonical(where.path());
        QProcess* child =
            start("tw-namespace", R"(mount "$1" "$2" && exec "$0" wait)", {drive->device(1), at},
                  "/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/sh"});
        QVERIFY2(ready(child), child->readAllStandardError().constData());
        // Only the child: nothing in our namespace mounts or holds the drive.
        QCOMPARE(describe(ProcHolders::scan(devices, int(::getpid()))),
                 QStringList{
                     QStringLiteral("%1 tw-namespace: mnt - %2").arg(child->processId()).arg(at)});
        stopChildren(); // before the drive goes
    }

    void copiesMadeByPropagationAreNoHolders() {
        REQUIRE_LOOP_DRIVES();
        auto drive = LoopDrive::single("twholders");
        QVERIFY(drive);
        // A shared folder of ours, and a namespace that receives our mounts under it, as a
        // service with a private namespace of its own does.
        QTemporaryDir where;
        const QString shared = canonical(where.path());
        QVERIFY(Shell::run("/bin/mount", {"-t", "tmpfs", "tw-shared", shared}).status == 0);
        auto unmountShared = qScopeGuard([&] { Shell::run("/bin/umount", {"-l", shared}); });
        QVERIFY(Shell::run("/bin/mount", {"--make-shared", shared}).status == 0);
        QProcess* child = start("tw-service", R"(exec "$0" wait)", {}, "/usr/bin/unshare",
                                {"--mount", "--propagation", "slave", "/bin/sh"});
        QVERIFY2(ready(child), child->readAllStandardError().constData());
        QVERIFY(QDir().mkpath(shared + "/drive"));
        QVERIFY(Shell::run("/bin/mount", {drive->device(), shared + "/drive"}).status == 0);
        const Devices devices = ProcHolders::deviceNumbersOfDisk(drive->disk());
        // The child sees the drive mounted, but only through our mount: it is no holder. (The
        // disk service may read the new file system meanwhile, a holder for that moment.)
        const auto childHolds = [&] {
            const QList<Holder> found = ProcHolders::scan(devices, int(::getpid()));
            return holderOf(found, child->processId()) ? describe(found).join(QLatin1String("; "))
                                                       : QString();
        };
        QCOMPARE(childHolds(), QString());
        QVERIFY(Shell::run("/bin/umount", {shared + "/drive"}).status == 0);
        QCOMPARE(childHolds(), QString());
        stopChildren();
    }

    void foundAfterLazyDetach() {
        REQUIRE_LOOP_DRIVES();
        auto drive = LoopDrive::single("twholders");
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        QVERIFY(write(at + "/held", "x"));
        QProcess* child =
            start("tw-detached", R"(exec 3<"$1/held"; cd "$1"; exec "$0" wait)", {at});
        QVERIFY2(ready(child), child->readAllStandardError().constData());
        const Devices devices = ProcHolders::deviceNumbersOfDisk(drive->disk());
        QCOMPARE(devices, Devices{deviceNode(drive->device())});
        const Holder* holder = nullptr;
        QList<Holder> found = ProcHolders::scan(devices, int(::getpid()));
        QVERIFY(holder = holderOf(found, child->processId()));
        QCOMPARE(describe(holder->files), (QStringList{"cwd - " + at, "3 r " + at + "/held"}));

        QCOMPARE(Shell::run("/bin/umount", {"-l", at}).status, 0);
        // No path leads to the file system any more; its device number still does.
        QVERIFY(!devices.contains(ProcHolders::deviceOf(at).value_or(0)));
        found = ProcHolders::scan(devices, int(::getpid()));
        QVERIFY(holder = holderOf(found, child->processId()));
        QCOMPARE(holder->command, QStringLiteral("tw-detached"));
        QCOMPARE(describe(holder->files), (QStringList{"cwd - /", "3 r /held"}));
        stopChildren();
    }

    // btrfs subvolumes and FUSE file systems give their files device numbers of their own, which
    // the disk's do not name: their holders are found all the same, mounted and detached lazily,
    // and what keeps a detached one alive is said.
    void fileSystemsWithNumbersOfTheirOwn_data() {
        QTest::addColumn<QString>("type");
        QTest::newRow("btrfs, a subvolume not mounted by itself") << "btrfs";
        QTest::newRow("NTFS through ntfs-3g") << "ntfs";
    }
    void fileSystemsWithNumbersOfTheirOwn() {
        REQUIRE_LOOP_DRIVES();
        QFETCH(QString, type);
        auto drive = LoopDrive::formatted(type, "tw-own" + type.left(2));
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        QString folder = at;
        if (type == "btrfs") {
            folder = at + "/sub";
            QCOMPARE(Shell::run("/usr/bin/btrfs", {"subvolume", "create", folder}).status, 0);
            // The file system id words statfs gives are the ones worked out from its UUID.
            struct statfs fs;
            QCOMPARE(::statfs(QFile::encodeName(at).constData(), &fs), 0);
            QCOMPARE(FileSystemTraces::btrfsFsidWord(drive->uuid()), quint32(fs.f_fsid.__val[0]));
            QVERIFY(ProcHolders::deviceOf(folder) != ProcHolders::deviceOf(at));
        }
        QVERIFY(write(folder + "/held", "x"));
        QProcess* child =
            start("tw-ownnumbers", R"(exec 3>>"$1/held"; cd "$1"; exec "$0" wait)", {folder});
        QVERIFY2(ready(child), child->readAllStandardError().constData());
        const qint64 pid = child->processId();
        const auto holderFiles = [&] {
            const DiskHolding h = LinuxDiskHolders::survey(drive->disk());
            const Holder* found = holderOf(h.processes, pid);
            return found ? describe(found->files) : QStringList{};
        };
        QCOMPARE(holderFiles(), (QStringList{"cwd - " + folder, "3 w " + folder + "/held"}));
        // Mounted here: no file system is said to be open on its own, and the file system's own
        // program, which keeps the device open, is no holder.
        const DiskHolding mounted = LinuxDiskHolders::survey(drive->disk());
        QVERIFY(mounted.signs.isEmpty());
        const auto holdsTheDevice = [&drive](const Holder& h) {
            return std::any_of(h.files.begin(), h.files.end(),
                               [&drive](const OpenFile& f) { return f.path == drive->device(); });
        };
        QVERIFY2(std::none_of(mounted.processes.begin(), mounted.processes.end(), holdsTheDevice),
                 qPrintable(describe(mounted.processes).join('\n')));

        QCOMPARE(Shell::run("/bin/umount", {"-l", at}).status, 0);
        const QString inside = type == "btrfs" ? "/sub" : "";
        QCOMPARE(holderFiles(), (QStringList{"cwd - " + (inside.isEmpty() ? "/" : inside),
                                             "3 w " + inside + "/held"}));
        const DiskHolding detached = LinuxDiskHolders::survey(drive->disk());
        if (type == "btrfs") {
            // The kernel still keeps it, whoever holds it.
            QCOMPARE(detached.signs,
                     (QList<DiskSign>{
                         {DiskSign::Kind::fileSystemOpen, 0, {}, drive->disk() + " (btrfs)"}}));
        } else {
            // ntfs-3g serves the detached file system: that it is open is what it shows, and it
            // is never a holder to signal.
            QCOMPARE(detached.signs.size(), 1);
            const DiskSign served = detached.signs.first();
            QCOMPARE(served.kind, DiskSign::Kind::fileSystemOpen);
            QVERIFY2(served.what.startsWith(drive->device().section('/', -1) + " ("),
                     qPrintable(served.what));
            QVERIFY(served.pid > 0 && served.pid != pid);
            QVERIFY(
                std::none_of(detached.processes.begin(), detached.processes.end(), holdsTheDevice));
        }
        QVERIFY(DiskUse::judged(detached).verdict == DiskUse::Verdict::inUse);

        stopChildren();
        // Once the last holder is gone, so is every sign.
        QTRY_VERIFY_WITH_TIMEOUT(DiskUse::judged(LinuxDiskHolders::survey(drive->disk())).free(),
                                 5000);
    }
};

QTEST_GUILESS_MAIN(TestProcHolders)
#include "tst_procholders.moc"
