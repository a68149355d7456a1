// The window holds still and says who holds the drive: a refresh that finds the same facts
// rebuilds, moves and reselects nothing, a burst of announcements is drawn once, and every row
// names its process, its pid, what it holds and shows the program's own icon.
#include "controller/ControllerRig.h"
#include "ui/HolderList.h"
#include "ui/MenuView.h"
#include "ui/Snapshot.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>

namespace {

const QString photosUuid = QStringLiteral("PHOTOS-UUID");

// A second drive "photos" mounted next to "storage", both under a media folder, so that the
// picker has two entries; storage comes second, so its index is not the default one.
void addSecondDrive(ControllerRig& rig) {
    rig.fake.volumes->media = {rig.fake.dir.path() + "/"};
    const QString photos = rig.fake.dir.filePath("photos");
    QDir().mkpath(photos);
    rig.fake.disk->add(photosUuid, {"photos", "disk6", photos, true, true});
    rig.fake.volumes->setVolumes({{photos, true, false, false, photosUuid, "photos"},
                                  {rig.mountPath, true, false, false, rig.uuid, "storage"}});
}

// The volume is detached but its device still claimed: the held state.
void holdDrive(ControllerRig& rig) {
    rig.fake.disk->set(ControllerRig::uuid, [](auto& v) {
        v.mounted = false;
        v.claimed = true;
    });
    rig.c->requestRefresh();
}

QList<QWidget*> visibleRows(MenuView& view) {
    QList<QWidget*> rows;
    for (auto* w : view.findChildren<QWidget*>("holderRow"))
        if (w->isVisibleTo(&view)) rows << w;
    return rows;
}

HolderList* visibleList(MenuView& view) {
    for (auto* list : view.findChildren<HolderList*>())
        if (list->isVisibleTo(&view)) return list;
    return nullptr;
}

QPushButton* visibleButton(MenuView& view, const QString& text) {
    for (auto* b : view.findChildren<QPushButton*>())
        if (b->text() == QString(text).replace('&', "&&") && b->isVisibleTo(&view)) return b;
    return nullptr;
}

bool shows(MenuView& view, const QString& text) {
    for (auto* l : view.findChildren<QLabel*>())
        if (l->text() == text && l->isVisibleTo(&view)) return true;
    return false;
}

QString where(QWidget* w, MenuView& view) {
    const QPoint at = w->mapTo(&view, QPoint());
    return QStringLiteral("%1 at %2,%3 size %4x%5")
        .arg(QString::number(quintptr(w), 16))
        .arg(at.x())
        .arg(at.y())
        .arg(w->width())
        .arg(w->height());
}

// What must not change while the facts do not: every row and button on show (which object,
// where, how big), the picker with its entries and selection, and the window's height.
QStringList stillLife(MenuView& view) {
    QStringList out;
    for (QWidget* row : visibleRows(view))
        out << "row " + where(row, view);
    for (auto* b : view.findChildren<QPushButton*>())
        if (b->isVisibleTo(&view)) out << "button " + b->text() + " " + where(b, view);
    auto* picker = view.findChild<QComboBox*>();
    QStringList items;
    for (int i = 0; i < picker->count(); ++i)
        items << picker->itemText(i);
    out << "picker " + where(picker, view) + " index " + QString::number(picker->currentIndex()) +
               " of " + items.join(',');
    out << "height " + QString::number(view.height());
    return out;
}

// The window is as high as its contents ask, and every row gets the height it asks for: it was
// fitted with the new texts and rows in it.
bool fitted(MenuView& view) {
    const QList<QWidget*> rows = visibleRows(view);
    // A row whose text wraps needs the height its width gives it, not the height it hints.
    const auto needed = [](QWidget* row) {
        return row->hasHeightForWidth() ? row->heightForWidth(row->width())
                                        : row->sizeHint().height();
    };
    return view.height() == view.layout()->totalHeightForWidth(MenuView::fixedWidth) &&
           std::all_of(rows.begin(), rows.end(),
                       [&needed](QWidget* row) { return row->height() >= needed(row); });
}

QList<QPointer<QWidget>> tracked(const QList<QWidget*>& widgets) {
    QList<QPointer<QWidget>> out;
    for (QWidget* w : widgets)
        out << QPointer<QWidget>(w);
    return out;
}

// How many of the widgets have been deleted.
int gone(const QList<QPointer<QWidget>>& widgets) {
    return int(std::count_if(widgets.begin(), widgets.end(), [](const auto& w) { return !w; }));
}

// One refresh with nothing new, drawn: a probe applied (and, for a held drive, its scan done).
void refreshOnce(ControllerRig& rig, MenuView& view, bool byTimer) {
    QSignalSpy probed(rig.c.get(), &TarnwickController::totalBytesChanged);
    const int renders = view.renders();
    if (byTimer)
        rig.c->timerTick();
    else
        rig.c->requestRefresh();
    QTRY_VERIFY(probed.count() >= 1);
    QTRY_VERIFY(rig.c->activeTasks() == 0);
    QTRY_VERIFY(view.renders() > renders);
}

QString writeImage(const QString& path, const QColor& color, int size) {
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    image.save(path, "PNG");
    return path;
}

} // namespace

class TestMenuViewStability : public QObject {
    Q_OBJECT
  private slots:
    void holdsStillWhileTheFactsDo_data() {
        QTest::addColumn<bool>("held");
        QTest::newRow("blocked") << false;
        QTest::newRow("held") << true;
    }
    void holdsStillWhileTheFactsDo() {
        QFETCH(bool, held);
        ControllerRig rig;
        addSecondDrive(rig);
        rig.addHolder(400, "writer", {{"3", u'w', rig.mountPath + "/a.txt"}});
        rig.addHolder(401, "reader", {{"4", u'r', rig.mountPath + "/b.txt"}});
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        if (held) {
            holdDrive(rig);
            QTRY_COMPARE(rig.c->presence(), DiskPresence::held());
        } else {
            rig.c->detach(false);
            QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        }
        QTRY_COMPARE(rig.c->blockers().size(), 2);
        QTRY_VERIFY(rig.c->activeTasks() == 0);
        QTRY_COMPARE(visibleRows(view).size(), 2);
        QCoreApplication::processEvents();

        HolderList* list = visibleList(view);
        QVERIFY(list);
        QCOMPARE(list->rows(), rig.c->blockers());
        auto* picker = view.findChild<QComboBox*>();
        QVERIFY(picker->isVisibleTo(&view));
        QCOMPARE(picker->count(), 2);
        QCOMPARE(picker->currentIndex(), 1); // storage
        QVERIFY(fitted(view));
        const QStringList before = stillLife(view);
        QList<QWidget*> buttons;
        for (auto* b : view.findChildren<QPushButton*>())
            if (b->isVisibleTo(&view)) buttons << b;
        const auto rows = tracked(visibleRows(view));
        const auto kept = tracked(buttons + QList<QWidget*>{picker});
        const int builds = list->builds();
        const int renders = view.renders();
        QSignalSpy refilled(picker->model(), &QAbstractItemModel::rowsInserted);

        // Refreshes that find the same holders and the same drives.
        for (int i = 0; i < 4; ++i) {
            refreshOnce(rig, view, i % 2 == 0);
            if (QTest::currentTestFailed()) return;
            QCoreApplication::processEvents();
            QCOMPARE(stillLife(view), before);
        }
        QVERIFY(view.renders() >= renders + 4); // it did draw, each time
        QCOMPARE(gone(rows), 0);
        QCOMPARE(gone(kept), 0);
        QCOMPARE(list->builds(), builds);
        QCOMPARE(refilled.count(), 0);

        // One fact changes: a third holder.
        rig.addHolder(402, "viewer", {{"5", u'r', rig.mountPath + "/c.txt"}});
        if (held)
            rig.c->timerTick();
        else
            rig.c->retryDetach();
        QTRY_COMPARE(rig.c->blockers().size(), 3);
        QTRY_VERIFY(rig.settled());
        QTRY_VERIFY(rig.c->activeTasks() == 0);
        QTRY_COMPARE(visibleRows(view).size(), 3);
        QCoreApplication::processEvents();
        QCOMPARE(visibleList(view), list);
        QCOMPARE(list->builds(), builds + 1);
        QCOMPARE(gone(rows), rows.size()); // every old row went
        QCOMPARE(gone(kept), 0);           // the buttons and the picker stayed
        QCOMPARE(picker->currentIndex(), 1);
        QCOMPARE(list->rows(), rig.c->blockers());
        QVERIFY(fitted(view));
    }

    static QCheckBox* reopenSwitch(MenuView& view) {
        for (auto* box : view.findChildren<QCheckBox*>())
            if (box->accessibleName() == Strings::text("setting.reopen")) return box;
        return nullptr;
    }

    void aBurstIsDrawnOnce() {
        ControllerRig rig;
        rig.start();
        QTRY_VERIFY(rig.c->activeTasks() == 0);
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        QCoreApplication::processEvents();
        QCheckBox* reopen = reopenSwitch(view);
        QVERIFY(reopen && reopen->isChecked());

        const int renders = view.renders();
        QSignalSpy announced(rig.c.get(), &TarnwickController::changed);
        for (bool on : {false, true, false, true, false})
            rig.c->setReopenApps(on);
        QCOMPARE(announced.count(), 5);
        QCOMPARE(view.renders(), renders); // nothing drawn while the burst is under way
        QVERIFY(reopen->isChecked());
        QCoreApplication::processEvents();
        QCOMPARE(view.renders(), renders + 1);
        QVERIFY(!reopen->isChecked()); // the last word
        QCoreApplication::processEvents();
        QCOMPARE(view.renders(), renders + 1);
    }

    void snapshotShowsWhatIsNotDrawnYet() {
        ControllerRig rig;
        rig.start();
        QTRY_VERIFY(rig.c->activeTasks() == 0);
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        QCoreApplication::processEvents();
        QCheckBox* reopen = reopenSwitch(view);
        QVERIFY(reopen && reopen->isChecked());
        rig.c->setReopenApps(false); // announced, its drawing queued
        QVERIFY(!snapshotPng(view).isEmpty());
        QVERIFY(!reopen->isChecked());
    }

    void pickerWaitsWhileItsListIsOpen() {
        ControllerRig rig;
        addSecondDrive(rig);
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        auto* picker = view.findChild<QComboBox*>();
        QTRY_COMPARE(picker->count(), 2);
        QTRY_VERIFY(rig.c->activeTasks() == 0);
        picker->showPopup();
        QTRY_VERIFY(picker->view()->isVisible());

        const QString music = rig.fake.dir.filePath("music");
        QDir().mkpath(music);
        auto volumes = rig.fake.volumes->mountedVolumes();
        volumes.prepend({music, true, false, false, "MUSIC-UUID", "music"});
        rig.fake.volumes->setVolumes(volumes);
        refreshOnce(rig, view, false); // as the mount's announcement asks
        if (QTest::currentTestFailed()) return;
        QCOMPARE(rig.c->candidates().size(), 3);
        QCoreApplication::processEvents();
        QCOMPARE(picker->count(), 2); // not pulled from under the pointer
        QCOMPARE(picker->currentIndex(), 1);

        picker->hidePopup();
        QTRY_COMPARE(picker->count(), 3);
        QCOMPARE(picker->itemText(0), "music");
        QCOMPARE(picker->currentIndex(), 2); // still storage
    }

    void rowsSayWho_data() {
        QTest::addColumn<QString>("iconName"); // "red.png" and "green.png" become absolute paths
        QTest::addColumn<QColor>("shown");     // invalid: the generic application symbol
        QTest::newRow("theme name") << "tarnwick-test-app" << QColor(Qt::green);
        QTest::newRow("picture") << "red.png" << QColor(Qt::red);
        QTest::newRow("missing picture") << "/nonexistent/tarnwick/app.png" << QColor();
        QTest::newRow("unknown theme name") << "tarnwick-no-such-icon" << QColor();
        QTest::newRow("none") << "" << QColor();
    }
    void rowsSayWho() {
        QFETCH(QString, iconName);
        QFETCH(QColor, shown);
        ControllerRig rig;
        // A theme of one icon, green.
        const QString themes = rig.fake.dir.filePath("icons");
        writeImage(themes + "/tarnwicktest/16x16/apps/tarnwick-test-app.png", Qt::green, 16);
        QFile index(themes + "/tarnwicktest/index.theme");
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Tarnwick Test\nDirectories=16x16/apps\n\n"
                    "[16x16/apps]\nSize=16\nType=Fixed\n");
        index.close();
        const QStringList searchPaths = QIcon::themeSearchPaths();
        const QString themeName = QIcon::themeName();
        const auto restore = qScopeGuard([&] {
            QIcon::setThemeSearchPaths(searchPaths);
            QIcon::setThemeName(themeName);
        });
        QIcon::setThemeSearchPaths(searchPaths + QStringList{themes});
        QIcon::setThemeName("tarnwicktest");
        if (iconName == "red.png")
            iconName = writeImage(rig.fake.dir.filePath(iconName), Qt::red, 64);

        const QString name = "Pad & <b>X</b>";
        const QString held = rig.mountPath + "/drafts/<today>.txt";
        auto app = rig.fake.workspace->add(500, name, "org.example.notes", "/usr/bin/notes");
        if (!iconName.isEmpty()) app->icon = iconName;
        rig.addHolder(500, "notes", {{"7", u'w', held}});
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QTRY_COMPARE(visibleRows(view).size(), 1);
        QCOMPARE(rig.c->blockers().first().iconName, iconName);

        QWidget* row = visibleRows(view).first();
        auto* title = row->findChild<QLabel*>("holderName");
        QVERIFY(title);
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(title->text(), name + " (500)");
        auto* detail = row->findChild<QLabel*>("holderDetail");
        QVERIFY(detail && detail->textFormat() == Qt::PlainText);
        QCOMPARE(detail->text(), Strings::count("detail.openFiles", 1));
        const QString tip = row->toolTip();
        QVERIFY2(tip.contains(name.toHtmlEscaped()), qPrintable(tip));
        QVERIFY2(!tip.contains(name), qPrintable(tip)); // never read as markup
        QVERIFY2(tip.contains(Strings::format("row.process", "500")), qPrintable(tip));
        QVERIFY2(tip.contains(held.toHtmlEscaped()), qPrintable(tip));

        auto* icon = row->findChild<QLabel*>("holderIcon");
        QVERIFY(icon);
        const QImage picture = icon->pixmap().toImage();
        QVERIFY(!picture.isNull());
        BlockerRow generic = rig.c->blockers().first();
        generic.iconName.clear();
        const QImage symbol =
            HolderList::picture(generic,
                                visibleList(view)->palette().color(QPalette::PlaceholderText), 16)
                .toImage();
        if (shown.isValid()) {
            QCOMPARE(picture.pixelColor(picture.width() / 2, picture.height() / 2), shown);
            QVERIFY(picture != symbol);
        } else {
            QCOMPARE(picture, symbol);
        }
    }

    void longNamesKeepTheirProcessId() {
        QWidget probe;
        BlockerRow row;
        row.id = 4242;
        row.name = QString(200, u'x');
        const QString title = HolderList::title(row, probe.fontMetrics(), 170);
        QVERIFY(title.endsWith(" (4242)"));
        QVERIFY(title.size() < row.name.size());
        QVERIFY(probe.fontMetrics().horizontalAdvance(title) <= 170);
        row.name = "python3";
        QCOMPARE(HolderList::title(row, probe.fontMetrics(), 170), "python3 (4242)");
    }

    // An application that offers no polite quit is never signalled: its row says that only the
    // user can close it, and the note goes once it can be asked.
    void applicationsThatCannotBeAskedAreNamed() {
        ControllerRig rig;
        rig.fake.workspace->add(500, "Notes", "org.example.notes", "/apps/notes.desktop");
        rig.fake.workspace->add(501, "Sketch", "org.example.sketch", "/apps/sketch.desktop")
            ->polite = false;
        rig.addHolder(500, "notes", {{"7", u'w'}});
        rig.addHolder(501, "sketch", {{"8", u'w'}});
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QTRY_COMPARE(visibleRows(view).size(), 2);
        const QString cannotAsk = Strings::text("detail.cannotAsk");
        QCOMPARE(rig.c->blockers().value(0).detail == cannotAsk, false);
        QCOMPARE(rig.c->blockers().value(1).detail, cannotAsk);
        QTRY_VERIFY(fitted(view));

        // Once the application offers a polite quit, the next scan drops the note.
        rig.fake.workspace->apps.value(501)->polite = true;
        rig.c->retryDetach();
        QTRY_VERIFY(rig.settled());
        for (const BlockerRow& row : rig.c->blockers())
            QVERIFY(row.detail != cannotAsk);
    }

    void heldPanelQuitsTheHoldersThenMountsAgain() {
        ControllerRig rig;
        rig.addHolder(400, "tail", {{"3", u'r', rig.mountPath + "/a.txt"}});
        rig.addHolder(401, "reader", {{"4", u'r', rig.mountPath + "/b.txt"}});
        rig.start();
        MenuView view(*rig.c, *rig.fake.platform.loginItem);
        view.show();
        holdDrive(rig);
        QTRY_COMPARE(visibleRows(view).size(), 2);
        QVERIFY(fitted(view));
        QVERIFY(
            shows(view, Strings::format("state.held.hint", Strings::text("action.quitHolders"))));
        QVERIFY(shows(view, Strings::text("state.held")));
        QVERIFY(!visibleButton(view, Strings::text("action.detach")));
        QPushButton* quit = visibleButton(view, Strings::text("action.quitHolders"));
        QPushButton* mount = visibleButton(view, Strings::text("action.reattach"));
        QVERIFY(quit && quit->isEnabled());
        QVERIFY(mount && mount->isEnabled());

        QTest::mouseClick(quit, Qt::LeftButton);
        QTRY_VERIFY(rig.settled());
        QTRY_VERIFY(rig.c->activeTasks() == 0);
        QList<int> signalled = rig.fake.processes->signalled;
        std::sort(signalled.begin(), signalled.end());
        QCOMPARE(signalled, (QList<int>{400, 401}));
        // The device is still claimed, and no process is seen holding it: held by something
        // unseen, which is said in the one row left, and nothing to quit.
        QCOMPARE(rig.c->presence(), DiskPresence::held());
        QTRY_COMPARE(visibleRows(view).size(), 1);
        QVERIFY(shows(view, Strings::text("row.unseen")));
        QVERIFY(shows(view, Strings::text("detail.unseenKernel")));
        QTRY_VERIFY(shows(view, Strings::text("step.waitRelease")));
        QVERIFY(fitted(view));
        QVERIFY(!visibleButton(view, Strings::text("action.quitHolders")));

        QCOMPARE(visibleButton(view, Strings::text("action.reattach")), mount);
        QTest::mouseClick(mount, Qt::LeftButton);
        QTRY_VERIFY(rig.c->presence().isMounted());
        QVERIFY(rig.fake.disk->calls().contains("mountDisk disk5"));
        QTRY_VERIFY(visibleButton(view, Strings::text("action.detach")));
        QVERIFY(
            !shows(view, Strings::format("state.held.hint", Strings::text("action.quitHolders"))));
    }
};

QTEST_MAIN(TestMenuViewStability)
#include "tst_menuview_stability.moc"
