#include "ui/PopupPlacement.h"

#include <QtTest>

class TestPopupPlacement : public QObject {
    Q_OBJECT
  private slots:
    // Only a window system that honours a move gets a popup beside the icon; under Wayland
    // (Qt's "wayland" plugins, whichever buffer integration) the compositor places the window.
    void whereAWindowCanPlaceItself_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("canPlace");
        QTest::newRow("X11") << "xcb" << true;
        QTest::newRow("Wayland") << "wayland" << false;
        QTest::newRow("Wayland, EGL") << "wayland-egl" << false;
        QTest::newRow("Wayland, Broadcom") << "wayland-brcm" << false;
        QTest::newRow("off screen") << "offscreen" << true;
    }
    void whereAWindowCanPlaceItself() {
        QFETCH(QString, platform);
        QFETCH(bool, canPlace);
        QCOMPARE(PopupPlacement::canPlaceWindows(platform), canPlace);
    }

    // A popup has no frame and no taskbar entry; otherwise the window is an ordinary one, with
    // its title bar and its entry.
    void popupsAreFramelessToolsAndTheRestOrdinary() {
        const Qt::WindowFlags popup = PopupPlacement::windowFlags(true);
        QCOMPARE(popup & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(popup.testFlag(Qt::FramelessWindowHint));
        const Qt::WindowFlags ordinary = PopupPlacement::windowFlags(false);
        QCOMPARE(ordinary & Qt::WindowType_Mask, Qt::Window);
        QVERIFY(!ordinary.testFlag(Qt::FramelessWindowHint));
    }
};

QTEST_GUILESS_MAIN(TestPopupPlacement)
#include "tst_popupplacement.moc"
