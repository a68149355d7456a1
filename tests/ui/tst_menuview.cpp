// The window on the fake platform: what it shows, and that its buttons drive the controller.
#include "controller/ControllerRig.h"
#include "fakes/ImageColors.h"
#include "ui/Contrast.h"
#include "ui/DrivePicker.h"
#include "ui/ElidedLabel.h"
#include "ui/MenuView.h"
#include "ui/Snapshot.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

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

// Whether the whole of a widget lies inside the window (not scrolled away, not cut off).
bool wholeInWindow(QWidget& root, QWidget* w) {
    const QRect at(w->mapTo(&root, QPoint(0, 0)), w->size());
    return w->isVisibleTo(&root) && root.rect().contains(at);
}

// A tooltip that shows text as it is: escaped rich text, or nothing for no text.
QString plainTip(const QString& text) {
    return text.isEmpty() ? QString() : "<qt>" + text.toHtmlEscaped() + "</qt>";
}

// Answers the next modal dialog with a key once it is open, and records what it said.
void answerNextDialog(Qt::Key key, QString& asked) {
    QTimer::singleShot(0, [&asked, key] {
        if (!QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; })) return;
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            asked = box->text();
        QTest::keyClick(QApplication::activeModalWidget(), key);
    });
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
        rig.addHolder(400, "reader", {{"3", u'r'}});
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        QVERIFY(shows(view, Strings::text("action.detach")));
        QTest::mouseClick(buttonWithText(view, Strings::text("action.detach")), Qt::LeftButton);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        // The window draws what was announced on the next turn of the event loop.
        QTRY_VERIFY(shows(view, Strings::text("blocked.title")));
        QVERIFY(shows(view, "reader (400)"));
        QVERIFY(shows(view, Strings::count("detail.reading", 1)));
        QVERIFY(!shows(view, Strings::text("action.detach")));
        QTest::mouseClick(buttonWithText(view, Strings::text("action.cancel")), Qt::LeftButton);
        QCOMPARE(rig.c->phase(), Phase::idle());
        QTRY_VERIFY(shows(view, Strings::text("action.detach")));
        QVERIFY(!shows(view, Strings::text("blocked.title")));
        QVERIFY(!view.findChildren<QLabel*>().isEmpty());
    }

    // A window made when first drawn holds no widget until then, however the drive changes,
    // and then shows the drive as it is at that moment, the login switch as the service says.
    void aWindowMadeWhenDrawnWaitsForItsFirstShowing() {
        ControllerRig rig;
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem, MenuView::Build::whenDrawn);
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; });
        rig.fake.loginItem->enabled = true;
        rig.c->requestRefresh();
        QTRY_COMPARE(rig.c->presence().kind, DiskPresence::Kind::unmounted);
        view.readLoginItem();
        QCoreApplication::processEvents();
        QVERIFY(view.findChildren<QWidget*>().isEmpty());
        QCOMPARE(view.renders(), 0);
        QVERIFY(!view.defaultAction());
        view.willShow();
        QCOMPARE(view.renders(), 1);
        QVERIFY(shows(view, Strings::text("state.unmounted")));
        QVERIFY(view.loginOn());
        QCheckBox* login = nullptr;
        for (auto* b : view.findChildren<QCheckBox*>())
            if (b->accessibleName() == Strings::text("setting.login")) login = b;
        QVERIFY(login && login->isChecked());
        // From then on it follows the controller as a window made at once does.
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = true; });
        rig.c->requestRefresh();
        QTRY_VERIFY(shows(view, Strings::text("action.detach")));
    }

    // A window shown directly is made before it is drawn on the screen.
    void aWindowMadeWhenDrawnIsMadeWhenShown() {
        ControllerRig rig;
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem, MenuView::Build::whenDrawn);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(shows(view, Strings::text("action.detach")));
        QCOMPARE(view.width(), MenuView::fixedWidth);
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

    // A click on a setting's label toggles it, as a click on its box does.
    void labelsToggleTheirSetting() {
        ControllerRig rig;
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QLabel* text = nullptr;
        for (auto* l : view.findChildren<QLabel*>())
            if (l->text() == Strings::text("setting.autoMount")) text = l;
        QVERIFY(text);
        const bool before = rig.c->autoMountOnWake();
        QTest::mouseClick(text, Qt::LeftButton);
        QCOMPARE(rig.c->autoMountOnWake(), !before);
        QTest::mouseClick(text, Qt::LeftButton);
        QCOMPARE(rig.c->autoMountOnWake(), before);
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

    // The snapshot gives a first refresh its time on the platform's clock, then writes the PNG.
    void snapshotSettlesOnTheClock() {
        ControllerRig rig;
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        QTemporaryDir dir;
        const QString path = dir.filePath("window.png");
        const auto before = rig.fake.clock->elapsed();
        renderSnapshot(view, path, *rig.fake.clock);
        QCOMPARE(rig.fake.clock->elapsed() - before, snapshotSettle);
        QImage image;
        QVERIFY(image.load(path, "PNG"));
        QCOMPARE(image.width(), 680);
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
        // A label that looks like markup is shown as the text it is, never rendered.
        QTest::newRow("markup")
            << "<b>Photos</b><img src=\"/usr/share/pixmaps/debian-logo.png\"> of "
               "many long and sunny summers"
            << "<b>Photos</b><img src=\"/usr/share/pixmaps/debian-logo.png\"> of "
               "many long and sunny summers";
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
        QTRY_COMPARE(header->toolTip(), plainTip(whole));
        const QString shown = header->text();
        QVERIFY2(!shown.contains(u'\n'), qPrintable(shown));
        QCOMPARE(shown.endsWith(u'…'), !whole.isEmpty());
        QVERIFY(header->fontMetrics().horizontalAdvance(shown) <= header->contentsRect().width());
        // One line, and the window keeps its width.
        QCOMPARE(header->height(), header->sizeHint().height());
        QCOMPARE(view.width(), MenuView::fixedWidth);
    }

    // The chosen drive unplugged, after a restart: the picker still shows it by the name kept in
    // the settings, cut with "…" where it is too long for the box, beside two drives at hand.
    void pickerKeepsTheChosenDriveWhileItIsAway_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << "storage" << false;
        QTest::newRow("long") << "My Very Long Passport Drive With Photos From Many Summers"
                              << true;
    }
    void pickerKeepsTheChosenDriveWhileItIsAway() {
        QFETCH(QString, name);
        QFETCH(bool, cut);
        ControllerRig rig;
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.attached = false; });
        rig.fake.volumes->media = {rig.fake.dir.path() + "/"};
        QList<MountedVolume> others;
        for (const QString& other : QStringList{"music", "photos"}) {
            const QString at = rig.fake.dir.filePath(other);
            QDir().mkpath(at);
            rig.fake.disk->add(other.toUpper(), {other, "disk-" + other, at, true, true});
            others << MountedVolume{at, true, false, false, other.toUpper(), other};
        }
        rig.fake.volumes->setVolumes(others);
        rig.fake.platform.settings->setValue("volumeUUID", ControllerRig::uuid);
        rig.fake.platform.settings->setValue("volumeName", name);
        rig.start(false);
        QTRY_COMPARE(rig.c->candidates().size(), 2);
        QCOMPARE(rig.c->presence(), DiskPresence::absent());
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* picker = view.findChild<DrivePicker*>();
        QTRY_VERIFY(picker->isVisibleTo(&view));
        QCOMPARE(picker->count(), 3);
        QCOMPARE(picker->currentText(), name);
        QCOMPARE(picker->currentData().toString(), ControllerRig::uuid);
        const QString shown = picker->shownText();
        QCOMPARE(shown.endsWith(u'…'), cut);
        QVERIFY(name.startsWith(shown.chopped(cut ? 1 : 0)));
        QVERIFY(shown.size() > 3); // cut to the room it has, not to nothing
        QVERIFY(wholeInWindow(view, picker));
        QCOMPARE(view.width(), MenuView::fixedWidth);
        QCOMPARE(view.findChild<ElidedLabel*>()->toolTip(), cut ? plainTip(name) : QString());

        // Choosing a drive at hand: it is named at once, and the one away is no longer offered.
        picker->setCurrentIndex(picker->findData("MUSIC"));
        emit picker->activated(picker->currentIndex());
        QCOMPARE(rig.c->volumeUUID(), std::optional<QString>("MUSIC"));
        QTRY_COMPARE(picker->count(), 2);
        QCOMPARE(picker->currentText(), "music");
        QTRY_COMPARE(view.findChild<ElidedLabel*>()->text(), "music");
    }

    // A drive plugged in and not mounted is greeted as ready to mount, with a "Mount" button
    // named in the hint; only once it was mounted and detached is it called safe to remove.
    void aDriveJustPluggedInIsReadyToMount() {
        ControllerRig rig;
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; });
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString mount = Strings::text("action.mount");
        QTRY_VERIFY(shows(view, Strings::text("state.attached")));
        QVERIFY(shows(view, Strings::format("state.attached.hint", mount)));
        QVERIFY(shows(view, mount));
        const auto sayingSafe = [&view] {
            QStringList saying;
            for (auto* l : view.findChildren<QLabel*>())
                if (l->isVisibleTo(&view) && (l->text().contains("safe", Qt::CaseInsensitive) ||
                                              l->text().contains("unplug", Qt::CaseInsensitive)))
                    saying << l->text();
            return saying;
        };
        QCOMPARE(sayingSafe(), QStringList());
        QCOMPARE(view.defaultAction(), buttonWithText(view, mount));

        QTest::mouseClick(buttonWithText(view, mount), Qt::LeftButton);
        QTRY_VERIFY(rig.c->presence().isMounted());
        QTRY_VERIFY(rig.settled());
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QTRY_VERIFY(shows(view, Strings::text("state.safe.hint")));
        QVERIFY(shows(view, Strings::text("action.reattach")));
        QVERIFY(!shows(view, Strings::text("state.attached")));
        QCOMPARE(sayingSafe(),
                 (QStringList{Strings::text("state.unmounted"), Strings::text("state.safe.hint")}));
    }

    // What to do about each holder is read whole: a sentence that does not fit beside the name
    // goes under it, wrapped, instead of being cut off at the window's edge.
    void whatToDoIsNeverCutOff() {
        ControllerRig rig;
        rig.fake.disk->lazyForce = true;
        rig.addHolder(300, "bash", {{"cwd", std::nullopt, rig.mountPath}});
        rig.addHolder(301, "tail", {{"cwd", std::nullopt, rig.mountPath}});
        rig.addHolder(400, "reader", {{"3", u'r'}});
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QTRY_VERIFY(shows(view, Strings::text("reason.shellFolder")));
        QStringList details;
        for (auto* detail : view.findChildren<QLabel*>("holderDetail")) {
            if (!detail->isVisibleTo(&view)) continue;
            details << detail->text();
            QVERIFY2(wholeInWindow(view, detail), qPrintable(detail->text()));
            const bool whole = detail->wordWrap()
                                   ? detail->heightForWidth(detail->width()) <= detail->height()
                                   : detail->fontMetrics().horizontalAdvance(detail->text()) <=
                                         detail->contentsRect().width();
            QVERIFY2(whole, qPrintable(detail->text()));
        }
        QCOMPARE(details.size(), 3);
        QVERIFY(details.contains(Strings::count("detail.reading", 1)));
    }

    // Forty holders, thirty of them one program: the identical ones are one line with their
    // pids in the tooltip, the list scrolls, and the window stays within the screen with every
    // action and setting in view.
    void longListsScrollWithinTheScreen() {
        ControllerRig rig;
        for (int i = 0; i < 30; ++i)
            rig.addHolder(1000 + i, "sleep", {{"cwd", std::nullopt}, {"3", u'r'}});
        for (int i = 0; i < 10; ++i)
            rig.addHolder(2000 + i, QString("reader-%1").arg(i), {{"3", u'r'}});
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        constexpr int screenHeight = 480; // a small laptop's screen, less its panel
        view.fitToScreen(screenHeight);
        view.show();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QTRY_VERIFY(shows(view, Strings::text("blocked.title")));
        QCOMPARE(rig.c->blockers().size(), 40);

        QVERIFY2(view.height() <= screenHeight, qPrintable(QString::number(view.height())));
        QStringList lines;
        QString sleepTip;
        for (auto* row : view.findChildren<QWidget*>("holderRow")) {
            lines << row->findChild<QLabel*>("holderName")->text();
            if (lines.last().startsWith("sleep")) sleepTip = row->toolTip();
        }
        QCOMPARE(lines.size(), 11);
        QCOMPARE(lines.first(), "sleep ×30");
        QVERIFY(sleepTip.contains("1000, 1001, 1002") && sleepTip.contains("1029"));
        QScrollArea* list = nullptr;
        for (auto* area : view.findChildren<QScrollArea*>())
            if (area->isVisibleTo(&view)) list = area;
        QVERIFY(list);
        QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
        for (const char* key :
             {"action.quitAndDetach", "action.retry", "action.cancel", "action.force"})
            QVERIFY2(wholeInWindow(view, buttonWithText(view, Strings::text(key))), key);
        for (auto* box : view.findChildren<QCheckBox*>())
            QVERIFY2(wholeInWindow(view, box), qPrintable(box->accessibleName()));
        QVERIFY(wholeInWindow(view, buttonWithText(view, Strings::text("action.quit"))));
        // The window cannot be stretched past its content.
        QCOMPARE(view.minimumHeight(), view.maximumHeight());
        rig.c->cancelDetach();
    }

    // After each change of panel the keyboard is on the panel's default action; from there
    // neither Tab nor Shift+Tab goes to Force, and Force reached by the keyboard asks first.
    void keyboardReachesForceOnlyOnPurpose() {
        ControllerRig rig;
        rig.addHolder(400, "reader", {{"3", u'r'}});
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QPushButton* detach = buttonWithText(view, Strings::text("action.detach"));
        QPushButton* quitAndDetach = buttonWithText(view, Strings::text("action.quitAndDetach"));
        QPushButton* force = buttonWithText(view, Strings::text("action.force"));
        QTRY_COMPARE(view.focusWidget(), detach);

        QTest::keyClick(view.focusWidget(), Qt::Key_Space);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QTRY_COMPARE(view.focusWidget(), quitAndDetach);
        QCOMPARE(view.defaultAction(), quitAndDetach);
        QTest::keyClick(&view, Qt::Key_Tab);
        QVERIFY(view.focusWidget() != force);
        QTest::keyClick(&view, Qt::Key_Backtab);
        QCOMPARE(view.focusWidget(), quitAndDetach);
        QTest::keyClick(&view, Qt::Key_Backtab);
        QVERIFY(view.focusWidget() != force);

        // Walk to Force on purpose; Space asks, and Cancel (the dialog's default) keeps the
        // drive as it is.
        force->setFocus(Qt::TabFocusReason);
        QString asked;
        answerNextDialog(Qt::Key_Return, asked);
        QTest::keyClick(force, Qt::Key_Space);
        QCOMPARE(asked, Strings::text("force.confirm.text"));
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QVERIFY(!rig.fake.disk->calls().join(' ').contains("force"));

        // A click with the pointer is on purpose: it forces at once.
        asked.clear();
        QTest::mouseClick(force, Qt::LeftButton);
        QVERIFY(asked.isEmpty());
        QTRY_VERIFY(rig.settled());
        QVERIFY(rig.fake.disk->calls().join(' ').contains("unmountDisk"));
        QVERIFY(rig.c->phase().is(Phase::Kind::idle) || rig.c->phase().is(Phase::Kind::failed));
        QTRY_COMPARE(rig.c->presence().kind, DiskPresence::Kind::unmounted);
        // The new panel's default action has the keyboard again.
        QTRY_VERIFY(view.defaultAction() &&
                    view.defaultAction()->text() == Strings::text("action.reattach"));
        QTRY_COMPARE(view.focusWidget(), view.defaultAction());
    }

    // Each fact is said once in the window: after a detach "safe to remove" is the state, not
    // also the hint and the status; the blocked hint names the buttons as they are labelled.
    void eachFactIsSaidOnce() {
        ControllerRig rig;
        rig.addHolder(400, "reader", {{"cwd", std::nullopt}, {"3", u'r'}});
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QTRY_VERIFY(shows(view, Strings::text("blocked.title")));
        QString hint;
        for (auto* l : view.findChildren<QLabel*>())
            if (l->isVisibleTo(&view) && l->text().contains(u'“')) hint = l->text();
        for (const char* key : {"action.quitAndDetach", "action.force"}) {
            const QString label = buttonWithText(view, Strings::text(key))->text();
            QVERIFY2(hint.contains(u'“' + label + u'”'), qPrintable(hint));
        }
        // One file open and the working folder: one file.
        QVERIFY(shows(view, Strings::count("detail.reading", 1)));

        rig.holders.clear();
        rig.c->retryDetach();
        QTRY_COMPARE(rig.c->presence().kind, DiskPresence::Kind::unmounted);
        QTRY_VERIFY(shows(view, Strings::text("state.safe.hint")));
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->status(), Strings::text("step.done"));
        QStringList saying;
        for (auto* l : view.findChildren<QLabel*>())
            if (l->isVisibleTo(&view) && l->text().contains("safe to remove", Qt::CaseInsensitive))
                saying << l->text();
        QCOMPARE(saying, QStringList{Strings::text("state.unmounted")});
    }

    // A dark palette: the buttons' symbols are drawn in the button text colour (measured on
    // their pixels), Force's red reads on its button, and the drive's name is larger than the
    // body text at the user's own font size.
    void darkPaletteAndLargeFont() {
        ControllerRig rig;
        rig.addHolder(400, "reader", {{"3", u'r'}});
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        QPalette dark = view.palette();
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        dark.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
        dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
        dark.setColor(QPalette::ButtonText, QColor(0xf0, 0xf0, 0xf0));
        view.setPalette(dark);
        QFont large = view.font();
        large.setPointSizeF(16);
        view.setFont(large);
        view.show();

        QPushButton* detach = buttonWithText(view, Strings::text("action.detach"));
        const QImage icon = detach->icon().pixmap(16, 16).toImage();
        int opaque = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) {
                const QColor c = icon.pixelColor(x, y);
                if (c.alpha() < 255) continue;
                ++opaque;
                QCOMPARE(c.rgb(), QColor(0xf0, 0xf0, 0xf0).rgb());
            }
        QVERIFY(opaque > 10);

        rig.c->detach(false);
        QTRY_VERIFY(shows(view, Strings::text("blocked.title")));
        QPushButton* force = buttonWithText(view, Strings::text("action.force"));
        // Force's text on its own pixels: the colour farthest from the button's background.
        const QImage drawn = force->grab().toImage();
        const QColor background = dark.color(QPalette::Button);
        double best = 1;
        QColor text;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor c = drawn.pixelColor(x, y);
                if (c.red() > c.green() + 40 && Contrast::ratio(c, background) > best) {
                    best = Contrast::ratio(c, background);
                    text = c;
                }
            }
        QVERIFY2(best >= 4.5, qPrintable(QString("%1 at %2").arg(text.name()).arg(best)));

        auto* name = view.findChild<ElidedLabel*>();
        QLabel* body = nullptr;
        for (auto* l : view.findChildren<QLabel*>())
            if (l->property("role").isNull() && l != name && l->isVisibleTo(&view)) body = l;
        QVERIFY(name && body);
        QVERIFY2(QFontInfo(name->font()).pixelSize() > QFontInfo(body->font()).pixelSize(),
                 qPrintable(QString("%1 %2")
                                .arg(QFontInfo(name->font()).pixelSize())
                                .arg(QFontInfo(body->font()).pixelSize())));
        rig.c->cancelDetach();
    }

    // A copy under way shows "Stop the copies"; it always asks first, naming the file left
    // incomplete, with Cancel as what the keys do; only a yes stops the copy.
    void stoppingACopyAsksFirst() {
        ControllerRig rig;
        rig.addHolder(400, "cp", {{"4", u'w', rig.mountPath + "/big.iso"}});
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QTRY_VERIFY(shows(view, Strings::text("action.stopCopies")));
        // Nothing else to quit: no "Quit these and detach".
        QVERIFY(!shows(view, Strings::text("action.quitAndDetach")));
        QPushButton* stop = buttonWithText(view, Strings::text("action.stopCopies"));
        QString asked;
        answerNextDialog(Qt::Key_Return, asked);
        QTest::mouseClick(stop, Qt::LeftButton);
        QCOMPARE(asked, Strings::format("stopCopies.confirm.text", "big.iso"));
        QVERIFY(rig.fake.processes->signalled.isEmpty());
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QTimer::singleShot(0, [] {
            if (!QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }))
                return;
            for (auto* b : QApplication::activeModalWidget()->findChildren<QPushButton*>())
                if (b->text() == Strings::text("action.stopCopies")) b->click();
        });
        QTest::mouseClick(stop, Qt::LeftButton);
        QTRY_COMPARE(rig.fake.processes->signalled, QList<int>{400});
        QTRY_VERIFY(rig.settled() && rig.c->phase().is(Phase::Kind::idle));
    }
};

QTEST_MAIN(TestMenuView)
#include "tst_menuview.moc"
