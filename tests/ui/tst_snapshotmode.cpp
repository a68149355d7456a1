// The --snapshot mode of the real executable, with no display at all.
#include <QtTest>

namespace {

int snapshot(const QString& path, const QString& configHome) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("XDG_CONFIG_HOME", configHome);
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("TARNWICK_BIN"), {"--snapshot", path});
    if (!p.waitForFinished(30000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

} // namespace

class TestSnapshotMode : public QObject {
    Q_OBJECT
  private slots:
    void writesAPngWithoutADisplay() {
        QTemporaryDir dir;
        // A store that names a drive that is not there: the absent state.
        QDir().mkpath(dir.filePath("config/Tarnwick"));
        QSettings(dir.filePath("config/Tarnwick/Tarnwick.conf"), QSettings::IniFormat)
            .setValue("volumeUUID", "00000000-0000-4000-8000-0000000000ab");
        const QString path = dir.filePath("window.jpg"); // any name gets PNG data
        QCOMPARE(snapshot(path, dir.filePath("config")), 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\x89PNG\r\n\x1a\n"));
        QImage image;
        QVERIFY(image.loadFromData(bytes, "PNG"));
        QCOMPARE(image.width(), 680);
        QVERIFY(image.height() > 200);
        // Not blank: the window has text and lines on its background.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                colours.insert(image.pixel(x, y));
        QVERIFY(colours.size() > 10);
    }

    void missingFolderWritesNothing() {
        QTemporaryDir dir;
        const QString path = dir.filePath("missing/window.png");
        QCOMPARE(snapshot(path, dir.filePath("config")), 0);
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestSnapshotMode)
#include "tst_snapshotmode.moc"
