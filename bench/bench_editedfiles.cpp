// Cost of looking for documents that editors may have unsaved on a drive: a made-up /proc of 3000
// processes of the user (eight descriptors each, none on the drive) and a drive folder of 10000
// files with a vim swap, an emacs lock and a LibreOffice lock in it, with no process pointing at
// the drive, one working in the big folder, and 300 working there; then this machine's own /proc
// with one child working in the big folder. Build with -DTARNWICK_BENCH=ON; run:
// build-release/bench/bench_editedfiles
#include "platform/EditedFiles.h"

#include <QtTest>
#include <climits>
#include <unistd.h>

namespace {

bool write(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

bool symlink(const QString& target, const QString& link) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
           0;
}

QByteArray hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// vim's block 0 (see EditorTraces::parseSwapHeader).
QByteArray vimSwap(quint32 pid, const QByteArray& fileName) {
    QByteArray data(1024, '\0');
    data.replace(0, 9, "b0VIM 9.0");
    for (int i = 0; i < 4; ++i)
        data[24 + i] = char((pid >> (8 * i)) & 0xff);
    const QByteArray host = hostName().left(39);
    data.replace(68, host.size(), host);
    data.replace(108, fileName.size(), fileName);
    data[1007] = char(0x55);
    return data;
}

} // namespace

class BenchEditedFiles : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QProcess m_child;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    bool makeDrive(const QString& drive) {
        const QString big = drive + "/big";
        if (!QDir().mkpath(big)) return false;
        for (int i = 0; i < 10000; ++i)
            if (!write(big + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0')), "x"))
                return false;
        return write(big + "/.f00001.txt.swp", vimSwap(1001, "f00001.txt")) &&
               symlink("user@" + hostName() + ".1002", big + "/.#f00002.txt") &&
               write(big + "/.~lock.f00003.txt#", ",user," + hostName() + ",t,file:///p;");
    }

    // Process pid of the user: its working folder, its command line naming a file there, and
    // eight descriptors elsewhere.
    bool makeProcess(int pid, const QString& cwd, qint64 boot) {
        const QString dir = path("proc/") + QString::number(pid);
        const QByteArray p = QByteArray::number(pid), uid = QByteArray::number(::getuid());
        const qint64 ticks =
            (QDateTime::currentSecsSinceEpoch() - 600 - boot) * ::sysconf(_SC_CLK_TCK);
        bool ok = QDir().mkpath(dir + "/fd") &&
                  write(dir + "/stat", p + " (nano) S 1 " + p + ' ' + p +
                                           " 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 " +
                                           QByteArray::number(ticks) + " 0 0\n") &&
                  write(dir + "/status", "Name:\tnano\nPid:\t" + p + "\nUid:\t" + uid + '\t' + uid +
                                             '\t' + uid + '\t' + uid + "\n") &&
                  write(dir + "/cmdline", QByteArray("nano\0f00004.txt\0", 16)) &&
                  symlink(cwd, dir + "/cwd");
        for (int fd = 0; fd < 8 && ok; ++fd)
            ok = symlink(path("elsewhere/") + QString::number(fd),
                         dir + "/fd/" + QString::number(fd));
        return ok;
    }

  private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(path("none")) && QDir().mkpath(path("elsewhere")));
        QVERIFY(makeDrive(path("one")) && makeDrive(path("many")));
        const qint64 boot = QDateTime::currentSecsSinceEpoch() - 100000;
        QVERIFY(QDir().mkpath(path("proc")));
        QVERIFY(write(path("proc/stat"), "btime " + QByteArray::number(boot) + "\n"));
        for (int pid = 1001; pid <= 4000; ++pid) {
            const QString cwd = pid == 1001   ? path("one/big")
                                : pid <= 1300 ? path("many/big")
                                              : path("elsewhere");
            QVERIFY(makeProcess(pid, cwd, boot));
        }
        m_child.setWorkingDirectory(path("one/big"));
        m_child.start("sleep", {"600"});
        QVERIFY(m_child.waitForStarted());
        qInfo("%lld processes here",
              qint64(QDir("/proc").entryList({"[1-9]*"}, QDir::Dirs).size()));
    }
    void cleanupTestCase() {
        m_child.kill();
        m_child.waitForFinished();
    }

    void editedFiles_data() {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("procRoot");
        QTest::newRow("3000 processes, none on the drive") << "none" << path("proc");
        QTest::newRow("3000 processes, one in a folder of 10000 files") << "one" << path("proc");
        QTest::newRow("3000 processes, 300 in a folder of 10000 files") << "many" << path("proc");
        QTest::newRow("this machine's processes, one in a folder of 10000 files")
            << "one" << QStringLiteral("/proc");
    }
    void editedFiles() {
        QFETCH(QString, drive);
        QFETCH(QString, procRoot);
        const QList<EditedFile> found = editedFilesOn(path(drive), procRoot);
        qInfo("%lld documents found", qint64(found.size()));
        QBENCHMARK {
            editedFilesOn(path(drive), procRoot);
        }
    }
};

QTEST_GUILESS_MAIN(BenchEditedFiles)
#include "bench_editedfiles.moc"
