// The interface's pictures come with the program: every symbol draws without any icon theme,
// an installed copy in hicolor is preferred by name, and nothing else stands in for it.
#include "fakes/ImageColors.h"
#include "platform/Symbols.h"
#include "ui/SymbolIcons.h"

#include <QtTest>

namespace {

// Every symbol the interface shows.
const QStringList symbols{"externaldrive",
                          "externaldrive.fill",
                          "externaldrive.badge.checkmark",
                          "externaldrive.badge.xmark",
                          "externaldrive.badge.timemachine",
                          "externaldrive.badge.exclamationmark",
                          "eject",
                          "moon.zzz",
                          "arrow.triangle.2.circlepath",
                          "app.badge",
                          "gearshape"};

QImage picture(const QIcon& icon, int size = 32) {
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

int opaquePixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 128;
    return n;
}

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// The icon theme and the bundled pictures are Linux's path: on macOS the system's SF Symbols
// come first, and those tests do not apply.
#ifdef __APPLE__
#define SKIP_ON_MACOS()                                                                            \
    QSKIP("Linux only: on macOS the system's SF Symbols are drawn, not the icon theme's or the "   \
          "bundled pictures")
#else
#define SKIP_ON_MACOS()
#endif

QByteArray square(const char* color) {
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                      "<rect width=\"16\" height=\"16\" fill=\"") +
           color + "\"/></svg>";
}

} // namespace

class TestSymbolIcons : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QStringList m_searchPaths;
    QString m_theme;
    QString m_fallbackTheme;

    // Only the folder given is searched for themes, and the theme named does not exist there:
    // what a session without any desktop theme has.
    void useOnly(const QString& folder, const QString& theme) {
        QIcon::setThemeSearchPaths({folder});
        QIcon::setThemeName(theme);
        QIcon::setFallbackThemeName(theme);
    }

  private slots:
    void initTestCase() {
        m_searchPaths = QIcon::themeSearchPaths();
        m_theme = QIcon::themeName();
        m_fallbackTheme = QIcon::fallbackThemeName();
    }
    void cleanup() {
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setThemeName(m_theme);
        QIcon::setFallbackThemeName(m_fallbackTheme);
    }

    void everySymbolIsBundledAndNothingElse() {
        QStringList expected;
        for (const QString& symbol : symbols) {
            QVERIFY2(Symbols::known(symbol), qPrintable(symbol));
            expected << SymbolIcons::themeName(symbol) + ".svg";
        }
        expected.sort();
        QCOMPARE(SymbolIcons::themeName("externaldrive.badge.checkmark"),
                 "io.tarnwick.Tarnwick-externaldrive-badge-checkmark-symbolic");
        QCOMPARE(QDir(":/symbols").entryList(QDir::Files, QDir::Name), expected);
    }

#ifdef __APPLE__
    void everySymbolIsTheSystemsOwnAndFollowsTheMenuBar() {
        QHash<QString, QImage> seen;
        for (const QString& symbol : symbols) {
            // SF Symbols has every name on macOS 14.
            QVERIFY2(!Symbols::systemImage(symbol, 32).isNull(), qPrintable(symbol));
            const QIcon icon = SymbolIcons::icon(symbol);
            // A mask: the menu bar draws it in its own colours, light or dark.
            QVERIFY2(icon.isMask(), qPrintable(symbol));
            const QImage image = picture(icon);
            QVERIFY2(opaquePixels(image) > 20, qPrintable(symbol));
            for (auto it = seen.begin(); it != seen.end(); ++it)
                QVERIFY2(it.value() != image, qPrintable(symbol + " looks like " + it.key()));
            seen.insert(symbol, image);
        }
        QVERIFY(Symbols::systemImage("no.such.symbol", 32).isNull());
    }
#endif

    void withoutAnyThemeEverySymbolHasItsOwnPicture() {
        SKIP_ON_MACOS();
        useOnly(m_dir.filePath("nothing"), "no-such-theme");
        // What a symbol without any picture gets: the drawn stand-in.
        const QImage standIn = picture(SymbolIcons::icon("no.such.symbol"));
        QVERIFY(opaquePixels(standIn) > 0);
        QHash<QString, QImage> seen;
        for (const QString& symbol : symbols) {
            const QImage image = picture(SymbolIcons::icon(symbol));
            QVERIFY2(opaquePixels(image) > 20, qPrintable(symbol));
            QVERIFY2(image != standIn, qPrintable(symbol));
            QCOMPARE(image, picture(QIcon(SymbolIcons::bundledPath(symbol))));
            for (auto it = seen.begin(); it != seen.end(); ++it)
                QVERIFY2(it.value() != image, qPrintable(symbol + " looks like " + it.key()));
            seen.insert(symbol, image);
        }
    }

    void theWarningBadgeHasItsOwnColour() {
        SKIP_ON_MACOS();
        useOnly(m_dir.filePath("nothing"), "no-such-theme");
        const QImage held = picture(SymbolIcons::icon("externaldrive.badge.exclamationmark"), 64);
        const QImage unmounted = picture(SymbolIcons::icon("externaldrive.badge.checkmark"), 64);
        // An orange-red badge beside the grey drive.
        auto warm = [](const QImage& image) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = QColor::fromRgba(image.pixel(x, y));
                    n += c.alpha() == 255 && c.red() > 180 && c.blue() < 80;
                }
            return n;
        };
        QVERIFY(warm(held) > 100);
        QCOMPARE(warm(unmounted), 0);
    }

    void anInstalledPictureIsTakenByNameAndNothingStandsInForAMissingOne() {
        SKIP_ON_MACOS();
        // A hicolor theme holding a red "eject" and a green application icon, but no gearshape.
        const QString icons = m_dir.filePath("installed/icons");
        writeFile(icons + "/hicolor/index.theme",
                  "[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps,symbolic/apps\n\n"
                  "[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n\n"
                  "[symbolic/apps]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        writeFile(icons + "/hicolor/symbolic/apps/io.tarnwick.Tarnwick-eject-symbolic.svg",
                  square("#ff0000"));
        writeFile(icons + "/hicolor/scalable/apps/io.tarnwick.Tarnwick.svg", square("#00ff00"));
        useOnly(icons, "hicolor");

        const QIcon eject = SymbolIcons::icon("eject");
        QCOMPARE(eject.name(), "io.tarnwick.Tarnwick-eject-symbolic"); // a tray host gets the name
        QCOMPARE(mainColor(picture(eject)), QColor(Qt::red));
        // The theme would shorten the missing name at its dashes down to the application icon;
        // the bundled picture is taken instead.
        const QIcon gear = SymbolIcons::icon("gearshape");
        QCOMPARE(picture(gear), picture(QIcon(SymbolIcons::bundledPath("gearshape"))));
        QVERIFY(mainColor(picture(gear)) != QColor(Qt::green));
    }

    void anInstalledPictureThatTheThemeCannotFindIsNoBlank() {
        SKIP_ON_MACOS();
        // The files are there but hicolor's index is not (hicolor-icon-theme missing): the
        // theme finds nothing by name, and the bundled picture is drawn.
        const QString icons = m_dir.filePath("unindexed/icons");
        writeFile(icons + "/hicolor/symbolic/apps/io.tarnwick.Tarnwick-eject-symbolic.svg",
                  square("#ff0000"));
        useOnly(icons, "hicolor");
        const QIcon eject = SymbolIcons::icon("eject");
        QCOMPARE(picture(eject), picture(QIcon(SymbolIcons::bundledPath("eject"))));
        QVERIFY(opaquePixels(picture(eject)) > 20);
    }
};

QTEST_MAIN(TestSymbolIcons)
#include "tst_symbolicons.moc"
