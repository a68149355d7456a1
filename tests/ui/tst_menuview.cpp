// The window on the fake platform: what it shows, and that its buttons drive the controller.
#include "controller/ControllerRig.h"
#include "ui/MenuView.h"
#include "ui/Snapshot.h"

#include <QCheckBox>
#include <QLabel>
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
};

QTEST_MAIN(TestMenuView)
#include "tst_menuview.moc"
