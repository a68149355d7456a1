// The kernel's write counters: the parsers on made-up and recorded texts, a sample of a made-up
// /sys and /proc, and, as root, a loop drive's counters advancing as it writes.
#include "fakes/LoopDrive.h"
#include "fakes/TestClock.h"
#include "platform/linux/WriteCounters.h"

#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

using WriteCounters::Unwritten;
using Number = std::optional<quint64>;
using Found = std::optional<Unwritten>;
// Checks how kernel texts about writing become numbers, and how these make one sample. Three
// parsers take text and give an optional value, empty when the text is not exactly of the expected
// form. The sampling function reads a disk's two files and the memory figures below given folders
// and stamps the result with the clock it is handed, which lets a temporary tree stand in for /sys
// and /proc. The last test takes two samples around a real write to a loop drive.
Q_DECLARE_METATYPE(Number)
Q_DECLARE_METATYPE(Found)

namespace {

// An unreadable file gives an empty text, which parses to nothing, so the row "recorded" fails
// instead of passing unnoticed.
QByteArray recordedMeminfo() {
    QFile file(qEnvironmentVariable("TARNWICK_SOURCE_DIR") + "/tests/fixtures/proc/meminfo");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders and replaces a file that exists. The file is closed on return, so the
// content is there for the next reader.
bool write(const QString& path, const QByteArray& content) {
    QFile f(path);
    return QDir().mkpath(QFileInfo(path).path()) && f.open(QIODevice::WriteOnly) &&
           f.write(content) == content.size();
}

// A line as the kernel writes /sys/block/DISK/stat, recorded on this machine.
const QByteArray statLine =
    "   35326    13350  2544482     9695    23767    12183  6883000    35609"
    "        0    12788    49193     7637       83  4269464     2617     3090"
    "     1270\n";
// WritebackTmp is included because its name begins like Writeback: a search by prefix could take
// the wrong line.
const QByteArray meminfoLines = "MemTotal:       24684356 kB\nDirty:              1234 kB\n"
                                "Writeback:            56 kB\nWritebackTmp:          0 kB\n";

} // namespace

class TestWriteCounters : public QObject {
    Q_OBJECT

  private slots:
    // The seventh field holds the sectors written. Accepted are lines of 11, 15 or 17 fields, and
    // a doubtful line gives nothing, as a wrong number would show up as false progress.
    void stat_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Number>("sectors");
        QTest::newRow("17 fields, kernels since 5.5") << statLine << Number(6883000);
        QTest::newRow("15 fields, kernels since 4.18")
            << QByteArray("1 2 3 4 5 6 77 8 9 10 11 12 13 14 15\n") << Number(77);
        // The largest 64-bit value is still accepted; the row "beyond 64 bits" is one more and
        // must be refused, not wrapped to 0.
        QTest::newRow("11 fields, older kernels")
            << QByteArray("       1 2 3 4 5 6 18446744073709551615 8 9 10 11\n")
            << Number(18446744073709551615ull);
        QTest::newRow("no newline at the end")
            << QByteArray("1 2 3 4 5 6 7 8 9 10 11") << Number(7);
        QTest::newRow("12 fields") << QByteArray("1 2 3 4 5 6 7 8 9 10 11 12\n") << Number();
        QTest::newRow("a field that is no number")
            << QByteArray("1 2 3 4 5 6 7x 8 9 10 11\n") << Number();
        // Refused although common number parsers accept a leading plus: the kernel writes bare
        // digits.
        QTest::newRow("a sign") << QByteArray("1 2 3 4 5 6 +7 8 9 10 11\n") << Number();
        QTest::newRow("beyond 64 bits")
            << QByteArray("1 2 3 4 5 6 18446744073709551616 8 9 10 11\n") << Number();
        QTest::newRow("tabs") << QByteArray("1\t2 3 4 5 6 7 8 9 10 11\n") << Number();
        QTest::newRow("two lines") << QByteArray("1 2 3 4 5 6 7 8 9 10 11\n1\n") << Number();
        // The first 40 characters end inside the fifth field, leaving "2" of "23767". Every field
        // is still a number, so it is the count that gives the cut away.
        QTest::newRow("cut short") << statLine.first(40) << Number();
        QTest::newRow("empty") << QByteArray() << Number();
    }
    void stat() {
        QFETCH(QByteArray, text);
        QFETCH(Number, sectors);
        QCOMPARE(WriteCounters::sectorsWrittenOfStat(text), sectors);
    }

    // Two fields, reads and then writes, and the second is wanted. An idle disk gives 0, which is
    // an answer and not the same as nothing.
    void inflight_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Number>("writes");
        QTest::newRow("reads and writes") << QByteArray("       2       31\n") << Number(31);
        QTest::newRow("idle") << QByteArray("       0        0\n") << Number(0);
        QTest::newRow("one field") << QByteArray("       2\n") << Number();
        QTest::newRow("three fields") << QByteArray("2 31 4\n") << Number();
        QTest::newRow("not numbers") << QByteArray("a b\n") << Number();
        QTest::newRow("empty") << QByteArray() << Number();
    }
    void inflight() {
        QFETCH(QByteArray, text);
        QFETCH(Number, writes);
        QCOMPARE(WriteCounters::writesOfInflight(text), writes);
    }

    // Both Dirty and Writeback must be there, once and in kB, in either order. The result is in
    // bytes, so 4 kB becomes 4096.
    void meminfo_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Found>("found");
        QTest::newRow("recorded") << recordedMeminfo() << Found(Unwritten{161248 * 1024, 0});
        QTest::newRow("made up") << meminfoLines << Found(Unwritten{1234 * 1024, 56 * 1024});
        QTest::newRow("Writeback first, no newline at the end")
            << QByteArray("Writeback: 3 kB\nDirty: 4 kB") << Found(Unwritten{4096, 3072});
        QTest::newRow("WritebackTmp is not Writeback")
            << QByteArray("Dirty: 1 kB\nWritebackTmp: 2 kB\n") << Found();
        QTest::newRow("Dirty missing") << QByteArray("Writeback: 3 kB\n") << Found();
        QTest::newRow("Dirty twice") << QByteArray(meminfoLines + "Dirty: 1 kB\n") << Found();
        QTest::newRow("another unit") << QByteArray("Dirty: 1 MB\nWriteback: 2 kB\n") << Found();
        QTest::newRow("no unit") << QByteArray("Dirty: 1\nWriteback: 2 kB\n") << Found();
        QTest::newRow("not a number") << QByteArray("Dirty: 1O kB\nWriteback: 2 kB\n") << Found();
        // 18014398509481984 is 2 to the power of 54. It fits into 64 bits as kB, but times 1024 it
        // is 2 to the power of 64, one more than fits, so the check has to come before the
        // multiplication.
        QTest::newRow("too large to be bytes")
            << QByteArray("Dirty: 18014398509481984 kB\nWriteback: 2 kB\n") << Found();
        QTest::newRow("empty") << QByteArray() << Found();
    }
    void meminfo() {
        QFETCH(QByteArray, text);
        QFETCH(Found, found);
        QCOMPARE(WriteCounters::unwrittenOfMeminfo(text), found);
    }

    // The three files of a made-up tree make one sample at the clock's time; any file missing or
    // wrong, or a name that is no whole disk, makes none.
    void sampleOfFiles_data() {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QString>("spoil"); // a file of the tree to write wrong
        QTest::addColumn<bool>("sampled");
        QTest::newRow("whole disk") << "sdb" << QString() << true;
        // The partition has a stat file of its own below its disk's folder, but there is no folder
        // for it directly under block.
        QTest::newRow("partition") << "sdb1" << QString() << false;
        // This path leads back to the valid files of sdb, so reading would succeed. It is the name
        // itself that has to be refused.
        QTest::newRow("path out of the folder") << "../block/sdb" << QString() << false;
        QTest::newRow("no such disk") << "sdz" << QString() << false;
        QTest::newRow("stat wrong") << "sdb"
                                    << "sys/block/sdb/stat" << false;
        QTest::newRow("inflight wrong") << "sdb"
                                        << "sys/block/sdb/inflight" << false;
        QTest::newRow("meminfo wrong") << "sdb"
                                       << "proc/meminfo" << false;
    }
    void sampleOfFiles() {
        QFETCH(QString, disk);
        QFETCH(QString, spoil);
        QFETCH(bool, sampled);
        QTemporaryDir root;
        QVERIFY(write(root.filePath("sys/block/sdb/stat"), statLine));
        QVERIFY(write(root.filePath("sys/block/sdb/inflight"), "       1        7\n"));
        QVERIFY(write(root.filePath("sys/block/sdb/sdb1/stat"), statLine));
        QVERIFY(write(root.filePath("proc/meminfo"), meminfoLines));
        // Overwrites one valid file after all were written, so that a single wrong file is the one
        // reason for the missing sample.
        if (!spoil.isEmpty()) QVERIFY(write(root.filePath(spoil), "garbage\n"));
        TestClock clock;
        // Moves the clock off its starting point, so that a sample with a default time would not
        // compare equal.
        clock.advance(std::chrono::milliseconds(2500));
        const auto sample =
            WriteCounters::sample(disk, clock, root.filePath("sys"), root.filePath("proc"));
        // Checked before the sample is dereferenced; a row that expects none ends here.
        QCOMPARE(sample.has_value(), sampled);
        if (sampled)
            QCOMPARE(*sample,
                     (WriteProgress::Sample{clock.now(), 6883000, 7, 1234 * 1024, 56 * 1024}));
    }

    // Buffered writes reach the disk's counters once they are written out.
    void loopDriveCountsWhatItWrites() {
        REQUIRE_LOOP_DRIVES();
        auto drive = LoopDrive::single(QStringLiteral("tw-counters"));
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        RealClock clock;
        // Without the two folder arguments the sample comes from the real system.
        const auto before = WriteCounters::sample(drive->disk(), clock);
        QVERIFY(before);
        const QByteArray data(4 * 1024 * 1024, 'w');
        QFile file(at + "/data");
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(data), data.size());
        QVERIFY(file.flush()); // into the page cache, not yet to the disk
        // Without this the data could still wait in memory at the second sample and the counter
        // would not have moved.
        QCOMPARE(::fsync(file.handle()), 0);
        const auto after = WriteCounters::sample(drive->disk(), clock);
        QVERIFY(after);
        // 4 MiB are 8192 sectors of 512 bytes. More is allowed, since the file system also writes
        // its own records.
        QVERIFY2(after->sectorsWritten - before->sectorsWritten >= quint64(data.size()) / 512,
                 qPrintable(QStringLiteral("%1 sectors written")
                                .arg(after->sectorsWritten - before->sectorsWritten)));
        QVERIFY(after->at > before->at);
    }
};

// A core application is enough, as nothing here is drawn.
QTEST_GUILESS_MAIN(TestWriteCounters)
#include "tst_writecounters.moc"
