// The window on the fake platform: what it shows, and that its buttons drive the controller.
#include "controller/ControllerRig.h"
#include "fakes/ImageColors.h"
#include "ui/ElidedLabel.h"
#include "ui/MenuView.h"
#include "ui/Snapshot.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QPushButton* buttonWithText(QWidget& root, const QString& text) {
    for (auto* b : root.findChildren<QPushButton*>())
        if (b->text() == QString(text).replace('&', "&&")) return b;
    return nullptr;
}

bool shows(QWidget& root, const QString& text) {
    for (auto* l : root.findChildren<QLabel*>())
        if (l->text() == text && l->isVisibleTo(&root)) return true;
    for (auto* b : root.findChildren<QPushButton*>())
        if (b->text() == QString(text).replace('&', "&&") && b->isVisibleTo(&root)) return true;
    return false;
}

} // namespace

class TestMenuView : public QObject {
    Q_OBJECT
  private slots:
    void escapeClosesTheWindow() {
        ControllerRig rig;
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.isVisible());
    }

    void blockedPanelAndCancel() {
        ControllerRig rig;
        rig.addHolder(400, "writer", {{"3", u'w'}});
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        QVERIFY(shows(view, Strings::text("action.detach")));
        QTest::mouseClick(buttonWithText(view, Strings::text("action.detach")), Qt::LeftButton);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        // The window draws what was announced on the next turn of the event loop.
        QTRY_VERIFY(shows(view, Strings::text("blocked.title")));
        QVERIFY(shows(view, "writer (400)"));
        QVERIFY(shows(view, Strings::count("detail.writing", 1)));
        QVERIFY(!shows(view, Strings::text("action.detach")));
        QTest::mouseClick(buttonWithText(view, Strings::text("action.cancel")), Qt::LeftButton);
        QCOMPARE(rig.c->phase(), Phase::idle());
        QTRY_VERIFY(shows(view, Strings::text("action.detach")));
        QVERIFY(!shows(view, Strings::text("blocked.title")));
        QVERIFY(!view.findChildren<QLabel*>().isEmpty());
    }

    // A locked drive: its passphrase is typed in a masked field, handed to the unlock and
    // emptied at once; a wrong one leaves the field there, empty, with the failure shown.
    void lockedDriveAsksForItsPassphrase() {
        ControllerRig rig;
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) {
            v.passphrase = "pw";
            v.locked = true;
        });
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        QTRY_VERIFY(
            shows(view, Strings::text("state.locked") + " · " + Strings::text("state.encrypted")));
        auto* field = view.findChild<QLineEdit*>();
        QVERIFY(field && field->isVisibleTo(&view));
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QTest::keyClicks(field, "nope");
        QTest::mouseClick(buttonWithText(view, Strings::text("action.unlock")), Qt::LeftButton);
        QCOMPARE(field->text(), QString());
        QTRY_VERIFY(shows(view, Strings::text("error.wrongPassphrase")));
        QVERIFY(field->isVisibleTo(&view));
        QTest::keyClicks(field, "pw");
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->text(), QString());
        QTRY_VERIFY(rig.c->presence().isMounted());
        QTRY_VERIFY(!field->isVisibleTo(&view));
        QCOMPARE(rig.fake.disk->calls(),
                 (QStringList{"unlockDisk disk5", "unlockDisk disk5", "mountDisk disk5"}));
    }

    // The power-off setting: off at first, explained, and the controller's once switched.
    void powerOffSetting() {
        ControllerRig rig;
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        QVERIFY(shows(view, Strings::text("setting.powerOff.hint")));
        QCheckBox* box = nullptr;
        for (auto* b : view.findChildren<QCheckBox*>())
            if (b->accessibleName() == Strings::text("setting.powerOff")) box = b;
        QVERIFY(box && !box->isChecked());
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(rig.c->powerOffAfterDetach());
    }

    void loginSwitchShowsWhatTheServiceSays() {
        ControllerRig rig;
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        QVERIFY(!view.loginOn());
        rig.fake.loginItem->enabled = true;
        view.willShow();
        QVERIFY(view.loginOn());
        QCheckBox* login = nullptr;
        for (auto* box : view.findChildren<QCheckBox*>())
            if (box->accessibleName() == Strings::text("setting.login")) login = box;
        QVERIFY(login && login->isChecked());
        rig.fake.loginItem->refusal = "refused";
        login->click(); // asks to switch off; the service refuses
        QVERIFY(view.loginOn());
        QVERIFY(login->isChecked());
        QCOMPARE(rig.c->status(), "refused");
    }

    void symbolsTakeThePalettesColours_data() {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("accent");
        QTest::newRow("dark") << QColor(0xf2, 0xf2, 0xf2) << QColor(0x4d, 0xa3, 0xff);
        QTest::newRow("light") << QColor(0x1a, 0x1a, 0x1a) << QColor(0x00, 0x5f, 0xcc);
    }

    void symbolsTakeThePalettesColours() {
        QFETCH(QColor, text);
        QFETCH(QColor, accent);
        ControllerRig rig;
        rig.start();
        QTRY_VERIFY(rig.c->presence().isMounted());
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.renderNow();
        QPushButton* detach = buttonWithText(view, Strings::text("action.detach"));
        QVERIFY(detach && !detach->icon().isNull());
        QLabel* header = nullptr;
        for (auto* l : view.findChildren<QLabel*>())
            if (!header && !l->pixmap().isNull()) header = l; // the first: the drive's symbol
        QVERIFY(header);

        // What the desktop does on a switch to Dark Mode or back: a new palette for the window.
        QPalette palette = view.palette();
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::Highlight, accent);
        view.setPalette(palette);
        QCOMPARE(mainColor(detach->icon().pixmap(32, 32).toImage()), text);
        // The mounted drive's symbol is drawn in the accent colour.
        QCOMPARE(mainColor(header->pixmap().toImage()), accent);
    }

    void snapshotIsTwoPixelsPerPoint() {
        ControllerRig rig;
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        const QByteArray png = snapshotPng(view);
        QImage image;
        QVERIFY(image.loadFromData(png, "PNG"));
        QCOMPARE(image.width(), 680);
        QCOMPARE(image.height(), view.height() * 2);
    }

    void snapshotEqualsTheSettledWindow() {
        ControllerRig rig;
        rig.start();
        QTRY_VERIFY(rig.c->presence().isMounted() && rig.c->totalBytes() > 0);
        // Taken straight after the window is made, before any event was handled.
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        QImage first;
        QVERIFY(first.loadFromData(snapshotPng(view), "PNG"));
        // Nothing is crushed: every shown part has at least the height it asks for (a part of a
        // fixed height asks for that).
        for (QWidget* w : view.findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&view)) continue;
            const int least = w->minimumHeight() > 0
                                  ? w->minimumHeight()
                                  : std::min(w->minimumSizeHint().height(), w->maximumHeight());
            QVERIFY2(w->height() >= least, qPrintable(QString("%1 is %2 high, wants %3")
                                                          .arg(w->metaObject()->className())
                                                          .arg(w->height())
                                                          .arg(least)));
        }
        // Once everything has settled, the window looks exactly as the picture did.
        QTest::qWait(200);
        QImage settled;
        QVERIFY(settled.loadFromData(snapshotPng(view), "PNG"));
        QCOMPARE(first.size(), settled.size());
        QVERIFY(first == settled);
    }

    void longNamesEndInAnEllipsisWithTheWholeNameInATooltip_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("whole"); // as the tooltip gives it; empty: not cut, no tooltip
        QTest::newRow("short") << "Backup"
                               << "";
        QTest::newRow("one long word") << QString(80, u'W') << QString(80, u'W');
        QTest::newRow("many words") << "My Very Long Passport Drive With Photos From Many Summers"
                                    << "My Very Long Passport Drive With Photos From Many Summers";
        QTest::newRow("line breaks")
            << "first line\nsecond line\nthird line and a good deal more of it"
            << "first line second line third line and a good deal more of it";
    }
    void longNamesEndInAnEllipsisWithTheWholeNameInATooltip() {
        QFETCH(QString, name);
        QFETCH(QString, whole);
        ControllerRig rig;
        rig.fake.disk->add(ControllerRig::uuid,
                           {name, ControllerRig::disk, rig.mountPath, true, true});
        rig.start();
        QTRY_COMPARE(rig.c->volumeName(), name);
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* header = view.findChild<ElidedLabel*>();
        QVERIFY(header);
        QTRY_COMPARE(header->toolTip(), whole);
        const QString shown = header->text();
        QVERIFY2(!shown.contains(u'\n'), qPrintable(shown));
        QCOMPARE(shown.endsWith(u'…'), !whole.isEmpty());
        QVERIFY(header->fontMetrics().horizontalAdvance(shown) <= header->contentsRect().width());
        // One line, and the window keeps its width.
        QCOMPARE(header->height(), header->sizeHint().height());
        QCOMPARE(view.width(), MenuView::fixedWidth);
    }
};

QTEST_MAIN(TestMenuView)
#include "tst_menuview.moc"
