// Cost of looking for running applications with unsaved work on a drive, on this machine's
// processes: the record's documents all elsewhere (no process is read) against one on the drive
// (the processes are read). Build with -DTARNWICK_BENCH=ON; run:
// build-release/bench/bench_recentwork
#include "platform/linux/DesktopApplications.h"

#include <QtTest>

class BenchRecentWork : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

  private slots:
    void initTestCase() {
        // A record as a desktop keeps it: many documents in the home folder, one on the drive.
        QByteArray xbel = "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\" xmlns:bookmark="
                          "\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n";
        for (int i = 0; i <= 100; ++i)
            xbel += "<bookmark href=\"file://" +
                    (i == 100 ? QByteArray("/media/u/drive/a.txt")
                              : "/home/u/docs/" + QByteArray::number(i) + ".txt") +
                    "\"><info><metadata owner=\"http://freedesktop.org\"><bookmark:applications>"
                    "<bookmark:application name=\"Mousepad\" exec=\"&apos;mousepad %u&apos;\" "
                    "modified=\"2026-12-17T10:00:05Z\" count=\"1\"/></bookmark:applications>"
                    "</metadata></info></bookmark>\n";
        QFile file(m_dir.filePath("recently-used.xbel"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(xbel + "</xbel>\n");
        QDir().mkpath(m_dir.filePath("RecentDocuments"));
        qInfo("%lld processes here",
              qint64(QDir("/proc").entryList({"[1-9]*"}, QDir::Dirs).size()));
    }

    void recentWork_data() {
        QTest::addColumn<QString>("mountPoint");
        QTest::newRow("no document on the drive") << "/media/u/other";
        QTest::newRow("a document on the drive") << "/media/u/drive";
    }
    void recentWork() {
        QFETCH(QString, mountPoint);
        DesktopApplications apps("/proc", {m_dir.filePath("share")},
                                 [] { return QList<X11Windows::Window>{}; });
        apps.recentDocumentsFile = m_dir.filePath("recently-used.xbel");
        apps.recentDocumentLinks = m_dir.filePath("RecentDocuments");
        QBENCHMARK {
            apps.recentWorkOn(mountPoint);
        }
    }
};

QTEST_GUILESS_MAIN(BenchRecentWork)
#include "bench_recentwork.moc"
