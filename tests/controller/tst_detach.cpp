// The detach workflow and the unmount after it, on the fake platform in virtual time.
#include "ControllerRig.h"
#include "blockers/HolderTexts.h"
#include "controller/Timing.h"
#include "ui/MenuLayout.h"

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(DiskOutcome)
Q_DECLARE_METATYPE(DiskPresence)
Q_DECLARE_METATYPE(std::chrono::milliseconds)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
const QString editorPath = QStringLiteral("/usr/share/applications/org.example.Editor.desktop");
}

class TestDetach : public QObject {
    Q_OBJECT

    // A rig with an editor (pid 100) holding two files on the drive.
    static void addEditor(ControllerRig& rig, bool quits = true) {
        auto editor = rig.fake.workspace->add(100, "Editor", "org.example.Editor", editorPath);
        editor->quitsWhenAsked = quits;
        rig.addHolder(100, "editor", {{"3", u'w'}, {"4", u'r'}});
    }

  private slots:
    void freeVolumeGoesStraightToTheUnmount() {
        ControllerRig rig;
        rig.start();
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.statuses,
                 (QStringList{Strings::text("step.scan"), Strings::text("step.unmount"),
                              Strings::text("step.done")}));
        QCOMPARE(rig.fake.disk->calls(), QStringList{"unmountDisk disk5"});
        QCOMPARE(rig.c->phase(), Phase::idle());
        QCOMPARE(rig.c->presence(), DiskPresence::unmounted());
        QCOMPARE(rig.fake.notifier->posted, (QList<QPair<QString, QString>>{
                                                {Strings::text("notify.safe.title"),
                                                 Strings::format("notify.safe.body", "storage")}}));
        QVERIFY(!rig.c->sleepAfterDetach());
        QVERIFY(rig.fake.processes->signalled.isEmpty());
        QCOMPARE(rig.fake.power->sleeps.load(), 0);
    }

    // An editor that read two documents of the drive and closed them holds nothing there, but
    // may have unsaved changes: it is listed before the unmount, and the user either has it asked
    // to quit (and reopened with them later) or goes on without quitting it.
    void unsavedWorkHoldingNothing_data() {
        QTest::addColumn<bool>("quit");
        QTest::newRow("quit it and detach") << true;
        QTest::newRow("go on without quitting it") << false;
    }
    void unsavedWorkHoldingNothing() {
        QFETCH(bool, quit);
        ControllerRig rig;
        auto editor = rig.fake.workspace->add(100, "Editor", "org.example.Editor", editorPath);
        const QStringList documents{rig.mountPath + "/a.txt", rig.mountPath + "/notes/b.txt"};
        rig.fake.workspace->recentWork = {{editor, documents}};
        rig.start();
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.c->blockers().size(), 1);
        const BlockerRow row = rig.c->blockers().first();
        QCOMPARE(row.id, 100);
        QCOMPARE(row.name, "Editor");
        QCOMPARE(row.detail, Strings::format("detail.unsavedChanges", "a.txt, b.txt"));
        QCOMPARE(row.app, AppRef(editor));
        QVERIFY(rig.fake.disk->calls().isEmpty());
        QCOMPARE(editor->terminateRequests, 0);

        if (quit)
            rig.c->quitAndDetach();
        else
            rig.c->retryDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(editor->terminateRequests, quit ? 1 : 0);
        QCOMPARE(rig.fake.disk->calls(), QStringList{"unmountDisk disk5"});
        QCOMPARE(rig.c->status(), Strings::text("step.done"));
        QCOMPARE(rig.c->pendingReopen(), quit ? QStringList{editorPath} : QStringList{});
        QCOMPARE(rig.c->pendingReopenFiles().value(editorPath), quit ? documents : QStringList{});
        QVERIFY(rig.fake.processes->signalled.isEmpty());
    }

    // An editor whose only hold is its folder, with documents of the drive it read and closed:
    // one row, for its folder; asked to quit, it is reopened with those documents.
    void folderHeldEditorIsReopenedWithItsDocuments() {
        ControllerRig rig;
        rig.fake.disk->lazyForce = true;
        auto editor = rig.fake.workspace->add(100, "Editor", "org.example.Editor", editorPath);
        rig.addHolder(100, "editor", {{"cwd", std::nullopt, rig.mountPath}});
        const QStringList documents{rig.mountPath + "/a.txt"};
        rig.fake.workspace->recentWork = {{editor, documents}};
        rig.start();
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.c->blockers().size(), 1);
        QCOMPARE(rig.c->blockers().first().detail, Strings::text("reason.folder"));

        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(editor->terminateRequests, 1);
        QVERIFY(rig.fake.processes->signalled.isEmpty());
        QCOMPARE(rig.c->pendingReopen(), QStringList{editorPath});
        QCOMPARE(rig.c->pendingReopenFiles().value(editorPath), documents);
        QCOMPARE(rig.c->status(), Strings::text("step.done"));
    }

    void blockedByAnEditorThenQuitAndDetach() {
        ControllerRig rig;
        addEditor(rig);
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.c->status(), QString());
        QCOMPARE(rig.c->blockers().size(), 1);
        const BlockerRow row = rig.c->blockers().first();
        QCOMPARE(row.id, 100);
        QCOMPARE(row.name, "Editor");
        QCOMPARE(row.detail, Strings::count("detail.openFiles", 2));
        QCOMPARE(row.app, AppRef(rig.fake.workspace->apps.value(100)));
        QCOMPARE(rig.fake.workspace->apps.value(100)->terminateRequests, 0); // still running

        rig.statuses.clear();
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.statuses.first(), Strings::format("step.quitApp", "Editor"));
        QVERIFY(rig.statuses.contains(Strings::text("step.scan")));
        QCOMPARE(rig.c->pendingReopen(), QStringList{editorPath});
        QCOMPARE(rig.fake.reopenSettings().value("pendingReopen").toString(), editorPath);
        QCOMPARE(rig.fake.disk->calls(), QStringList{"unmountDisk disk5"});
        QCOMPARE(rig.c->status(), Strings::text("step.done"));

        // Quitting the same application in a later run records it once.
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = true; });
        rig.c->setReopenApps(false);
        rig.c->requestRefresh();
        QTRY_VERIFY(rig.c->presence().isMounted());
        auto again = rig.fake.workspace->add(100, "Editor", "org.example.Editor", editorPath);
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->pendingReopen(), QStringList{editorPath});
    }

    void slowApplicationIsNamedAfterFourSeconds() {
        ControllerRig rig;
        addEditor(rig);
        auto editor = rig.fake.workspace->apps.value(100);
        editor->clock = rig.fake.clock;
        editor->quitDelay = 10s;
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        rig.statuses.clear();
        const auto before = rig.fake.clock->elapsed();
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        const QString waiting = Strings::format("step.answerThere", "Editor");
        QCOMPARE(rig.statuses.value(0), Strings::format("step.quitApp", "Editor"));
        QCOMPARE(rig.statuses.value(1), waiting);
        // Checks at 4.5 s to 9.5 s name it; at 10 s it has quit.
        QCOMPARE(rig.statuses.count(waiting), 11);
        QCOMPARE(rig.statuses.value(12), Strings::text("step.scan"));
        QCOMPARE(rig.fake.clock->elapsed() - before, 10000ms);
        QCOMPARE(rig.c->pendingReopen(), QStringList{editorPath});
    }

    void applicationThatNeverQuits() {
        ControllerRig rig;
        addEditor(rig, false);
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        const auto before = rig.fake.clock->elapsed();
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.fake.clock->elapsed() - before, 90000ms); // waited the limit, in virtual time
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.c->blockers().size(), 1);
        QVERIFY(rig.c->pendingReopen().isEmpty());
        QVERIFY(rig.fake.disk->calls().isEmpty());
    }

    // Cancel while a quit-and-detach waits, for an application (up to 90 s) or a process (up to
    // 15 s): the wait stops at the next look, nothing more is quit, stopped or unmounted, what
    // quit meanwhile stays remembered, and the window is back on the mounted drive.
    void cancelWhileWaitingForWhatWasAskedToQuit_data() {
        QTest::addColumn<bool>("application"); // else a process that ignores the signal
        QTest::addColumn<std::chrono::milliseconds>("waited");
        QTest::newRow("application") << true << 5000ms; // named after 4.5 s, cancelled then
        QTest::newRow("process") << false << 0ms;
    }
    void cancelWhileWaitingForWhatWasAskedToQuit() {
        QFETCH(bool, application);
        QFETCH(std::chrono::milliseconds, waited);
        ControllerRig rig;
        rig.addHolder(400, "tail", {{"4", u'r'}});
        auto tool = rig.fake.workspace->add(200, "Tool", "org.example.Tool", "/apps/tool.desktop");
        if (application) {
            addEditor(rig, false); // never quits
            rig.addHolder(200, "tool", {{"5", u'r'}});
        } else {
            rig.fake.processes->stubborn.insert(400);
        }
        rig.start();
        rig.c->detach(true);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        const int scansBefore = rig.scans.load();

        // What the window offers while it waits: a Cancel, with what is waited for named.
        std::optional<MenuLayout> whileWaiting;
        QString statusWhileWaiting;
        const auto cancelNow = [&] {
            whileWaiting = menuLayout(MenuFacts::of(*rig.c));
            statusWhileWaiting = rig.c->status();
            rig.c->cancelDetach();
        };
        const QString naming = Strings::format("step.answerThere", "Editor");
        QObject::connect(rig.c.get(), &TarnwickController::statusChanged, [&] {
            if (application && rig.c->status() == naming && !whileWaiting) cancelNow();
        });
        QObject::connect(rig.c.get(), &TarnwickController::waitingToQuitChanged, [&] {
            if (!application && rig.c->waitingToQuit() && !whileWaiting) cancelNow();
        });
        const auto before = rig.fake.clock->elapsed();
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QTRY_VERIFY(rig.c->activeTasks() == 0);

        QVERIFY(whileWaiting);
        QVERIFY(whileWaiting->cancel);
        QVERIFY(!whileWaiting->detachEnabled);
        QCOMPARE(statusWhileWaiting,
                 application ? naming : Strings::format("step.stopProgram", "tail"));
        QCOMPARE(rig.fake.clock->elapsed() - before, waited);
        // Nothing after the wait: no stop of the writer, no scan, no unmount, no sleep.
        QCOMPARE(rig.fake.processes->signalled, application ? QList<int>{} : QList<int>{400});
        QCOMPARE(rig.scans.load(), scansBefore);
        QVERIFY(rig.fake.disk->calls().isEmpty());
        QVERIFY(!rig.c->sleepAfterDetach());
        QCOMPARE(rig.fake.power->sleeps.load(), 0);
        // The tool quit when asked: it is remembered for reopening.
        QCOMPARE(rig.c->pendingReopen(),
                 application ? QStringList{"/apps/tool.desktop"} : QStringList{});
        QCOMPARE(tool->terminateRequests, application ? 1 : 0);
        // Back to the mounted drive, saying so, with nothing left to cancel.
        QCOMPARE(rig.c->phase(), Phase::idle());
        QVERIFY(rig.c->presence().isMounted());
        QVERIFY(rig.c->blockers().isEmpty());
        QCOMPARE(rig.c->status(), Strings::text("step.quitCancelled"));
        QVERIFY(!rig.c->waitingToQuit());
        const MenuLayout after = menuLayout(MenuFacts::of(*rig.c));
        QCOMPARE(after.body, MenuLayout::Body::mounted);
        QVERIFY(after.detachEnabled && after.statusLine && !after.cancel);
        QCOMPARE(after.pendingRow, application);
    }

    void terminatedByHandAndWithoutLocation() {
        ControllerRig rig;
        addEditor(rig);
        auto tool = rig.fake.workspace->add(200, "Tool", "org.example.Tool");
        rig.addHolder(200, "tool", {{"5", u'r'}});
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        rig.fake.workspace->apps.value(100)->terminated = true; // the user quit it meanwhile
        const auto before = rig.fake.clock->elapsed();
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.fake.clock->elapsed() - before, 0ms);         // nobody to wait for
        QCOMPARE(rig.c->pendingReopen(), QStringList{editorPath}); // Tool has no location
        QCOMPARE(tool->terminateRequests, 1);
    }

    void applicationsAreOnlyEverAsked_data() {
        QTest::addColumn<int>("quitsAtRequest"); // 0: never quits
        QTest::addColumn<bool>("polite");        // it offers a way to be asked
        QTest::addColumn<int>("requests");
        QTest::addColumn<std::chrono::milliseconds>("waited");
        QTest::addColumn<QString>("detailBefore");
        QTest::addColumn<QString>("detailAfter"); // of the row left, empty when it quit
        const QString files = Strings::count("detail.openFiles", 2);
        const QString answerThere = Strings::text("detail.answerThere");
        QTest::newRow("quits when asked") << 1 << true << 1 << 0ms << files << QString();
        // Asked again, its windows would be closed again, the question it shows among them.
        QTest::newRow("a close not answered is not sent again")
            << 2 << true << 1 << 90000ms << files << answerThere;
        QTest::newRow("never quits") << 0 << true << 1 << 90000ms << files << answerThere;
        QTest::newRow("cannot be asked")
            << 0 << false << 1 << 90000ms << Strings::text("detail.cannotAsk")
            << Strings::text("detail.didNotQuit");
    }
    void applicationsAreOnlyEverAsked() {
        QFETCH(int, quitsAtRequest);
        QFETCH(bool, polite);
        QFETCH(int, requests);
        QFETCH(std::chrono::milliseconds, waited);
        QFETCH(QString, detailBefore);
        QFETCH(QString, detailAfter);
        ControllerRig rig;
        addEditor(rig, quitsAtRequest > 0);
        auto editor = rig.fake.workspace->apps.value(100);
        editor->quitsAtRequest = quitsAtRequest;
        editor->polite = polite;
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.c->blockers().value(0).detail, detailBefore);

        const auto before = rig.fake.clock->elapsed();
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(editor->terminateRequests, requests);
        QCOMPARE(rig.fake.clock->elapsed() - before, waited);
        // An application is never sent a signal, whatever it answers.
        QVERIFY(rig.fake.processes->signalled.isEmpty());
        if (detailAfter.isEmpty()) {
            QCOMPARE(rig.c->pendingReopen(), QStringList{editorPath});
            QCOMPARE(rig.c->status(), Strings::text("step.done"));
        } else {
            QCOMPARE(rig.c->phase(), Phase::blocked());
            QCOMPARE(rig.c->blockers().size(), 1);
            QCOMPARE(rig.c->blockers().first().detail, detailAfter);
            QVERIFY(rig.c->pendingReopen().isEmpty());
            // Asked again in the next run, it is no longer said to have refused meanwhile.
            editor->polite = true;
            rig.c->retryDetach();
            QTRY_VERIFY(rig.settled());
            QCOMPARE(rig.c->blockers().value(0).detail, Strings::count("detail.openFiles", 2));
        }
    }

    // An application is asked to quit once in a detach: asked again (by a second Quit these and
    // detach, after the first one's wait or a Retry), its windows would be closed again, and the
    // question it shows with them (a save dialog closed is a save cancelled). The status says at
    // once that it is asking something. A detach begun anew, after Cancel, asks it again.
    void anApplicationIsAskedOncePerDetach_data() {
        QTest::addColumn<QString>("between"); // what the user does after the first wait
        QTest::addColumn<int>("requests");
        QTest::newRow("Quit these and detach again") << "" << 1;
        QTest::newRow("Retry, then Quit these and detach") << "retry" << 1;
        QTest::newRow("Cancel, Detach, then Quit these and detach") << "cancel" << 2;
    }
    void anApplicationIsAskedOncePerDetach() {
        QFETCH(QString, between);
        QFETCH(int, requests);
        ControllerRig rig;
        addEditor(rig, false); // it asks about its unsaved work, and nobody answers
        auto editor = rig.fake.workspace->apps.value(100);
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(editor->terminateRequests, 1);
        QCOMPARE(rig.c->phase(), Phase::blocked());
        const QString answerThere = Strings::text("detail.answerThere");
        QCOMPARE(rig.c->blockers().value(0).detail, answerThere);

        if (between == "retry") {
            rig.c->retryDetach();
            QTRY_VERIFY(rig.settled());
        } else if (between == "cancel") {
            rig.c->cancelDetach();
            QCOMPARE(rig.c->phase(), Phase::idle());
            rig.c->detach(false);
            QTRY_VERIFY(rig.settled());
        }
        QCOMPARE(rig.c->phase(), Phase::blocked());
        rig.statuses.clear();
        const auto before = rig.fake.clock->elapsed();
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(editor->terminateRequests, requests);
        // Named at once when it was asked before; asked now, after it had a moment to quit.
        const QString asking = Strings::format("step.answerThere", "Editor");
        QCOMPARE(rig.statuses.value(0),
                 requests == 1 ? asking : Strings::format("step.quitApp", "Editor"));
        QCOMPARE(rig.statuses.value(1), asking);
        QCOMPARE(rig.fake.clock->elapsed() - before, 90000ms);
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.c->blockers().value(0).detail, answerThere);
        QVERIFY(rig.fake.processes->signalled.isEmpty());
        QVERIFY(rig.fake.disk->calls().isEmpty());
    }

    // An application that shows a question when the user asks for the detach (a dialog it opened
    // before) says so on its row and is not asked behind it: a close request does nothing useful
    // there, and a question closed is answered. Once the user has answered it, it is asked.
    void aQuestionAlreadyOpenIsAnsweredFirst_data() {
        QTest::addColumn<int>("answeredAfter"); // ms after Quit these and detach; -1: never
        QTest::addColumn<int>("requests");
        QTest::addColumn<std::chrono::milliseconds>("waited");
        // Answered at 5 s, asked at the look after (5.5 s), seen gone at the next.
        QTest::newRow("answered while Tarnwick waits") << 5000 << 1 << 6000ms;
        QTest::newRow("never answered") << -1 << 0 << 90000ms;
    }
    void aQuestionAlreadyOpenIsAnsweredFirst() {
        QFETCH(int, answeredAfter);
        QFETCH(int, requests);
        QFETCH(std::chrono::milliseconds, waited);
        ControllerRig rig;
        addEditor(rig); // quits once asked
        auto editor = rig.fake.workspace->apps.value(100);
        editor->question = RunningApplication::OpenQuestion::open;
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        const QString questionOpen = Strings::text("detail.questionOpen");
        QCOMPARE(rig.c->blockers().value(0).detail, questionOpen);
        QCOMPARE(editor->terminateRequests, 0);

        rig.statuses.clear();
        const auto before = rig.fake.clock->elapsed();
        const TestClock* clock = rig.fake.clock;
        QObject::connect(rig.c.get(), &TarnwickController::statusChanged,
                         [editor, clock, before, answeredAfter] {
                             if (answeredAfter >= 0 && clock->elapsed() - before >=
                                                           std::chrono::milliseconds(answeredAfter))
                                 editor->question = RunningApplication::OpenQuestion::none;
                         });
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.statuses.value(0), Strings::format("step.questionOpen", "Editor"));
        QCOMPARE(editor->terminateRequests, requests);
        QCOMPARE(rig.fake.clock->elapsed() - before, waited);
        if (requests == 1) {
            QVERIFY(rig.statuses.contains(Strings::format("step.quitApp", "Editor")));
            QCOMPARE(rig.c->status(), Strings::text("step.done"));
            QCOMPARE(rig.c->pendingReopen(), QStringList{editorPath});
        } else {
            QCOMPARE(rig.c->phase(), Phase::blocked());
            QCOMPARE(rig.c->blockers().value(0).detail, questionOpen);
            QVERIFY(rig.c->pendingReopen().isEmpty());
            QVERIFY(rig.fake.disk->calls().isEmpty());
        }
    }

    void everyHolderTheUnmountMeetsIsInTheFirstList() {
        // Where the kernel refuses the unmount for them (forcing only detaches): an application
        // whose only hold is its folder, a shell in a folder there, a process in a folder, an
        // idle build daemon that would not stop and a loop device over an image on the drive.
        // All are listed before any unmount, each with what to do.
        ControllerRig rig;
        rig.fake.disk->lazyForce = true;
        rig.fake.disk->unmountResult = DiskOutcome::failure("target is busy");
        auto editor = rig.fake.workspace->add(100, "Editor", "org.example.Editor", editorPath);
        rig.addHolder(100, "editor", {{"cwd", std::nullopt, rig.mountPath}});
        rig.addHolder(300, "bash", {{"cwd", std::nullopt, rig.mountPath + "/src"}});
        rig.addHolder(301, "tail", {{"cwd", std::nullopt, rig.mountPath}});
        rig.addHolder(302, "java", {{"9", u'r'}}, 0.5, "java ... GradleDaemon 8.5");
        rig.fake.processes->stubborn.insert(302);
        const KernelHolder loop{KernelHolder::Kind::loopDevice, "/dev/loop9",
                                rig.mountPath + "/disk.img"};
        // The drive's own unlocked encryption goes with its unmount: never a holder.
        const KernelHolder crypt{KernelHolder::Kind::stackedDevice, "/dev/dm-0", "luks-5d3c"};
        rig.fake.holders->holding.kernel = {loop, crypt};
        rig.start();
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QVERIFY(rig.fake.disk->calls().isEmpty());
        QVERIFY(!rig.statuses.contains(Strings::text("step.unmount")));
        const auto shown = [&rig] {
            QList<QPair<QString, QString>> rows;
            for (const BlockerRow& row : rig.c->blockers())
                rows << qMakePair(row.name, row.detail);
            return rows;
        };
        const QPair<QString, QString> shellRow{"bash", Strings::text("reason.shellFolder")};
        const QPair<QString, QString> loopRow{describe(loop).name, describe(loop).detail};
        QCOMPARE(shown(),
                 (QList<QPair<QString, QString>>{
                     // Signalled once already, and said so.
                     {Strings::text("daemon.gradle"), Strings::format("detail.didNotStop", "302")},
                     {"Editor", Strings::text("reason.folder")},
                     shellRow,
                     {"tail", Strings::text("reason.folder")},
                     loopRow}));
        QCOMPARE(rig.c->blockers().at(1).app, AppRef(editor));
        QCOMPARE(rig.c->blockers().at(2).kind, BlockerRow::Kind::shell);
        QCOMPARE(rig.c->blockers().at(4).kind, BlockerRow::Kind::kernel);
        QVERIFY(MenuFacts::of(*rig.c).hasBlockers); // the editor can be asked

        // Quit these: the editor is asked, never signalled; the daemon and the process in a
        // folder are signalled; the shell and the loop device are not touched.
        rig.fake.processes->stubborn.clear();
        rig.fake.processes->signalled.clear();
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(editor->terminateRequests, 1);
        QCOMPARE(rig.fake.processes->signalled, (QList<int>{302, 301}));
        QCOMPARE(rig.c->pendingReopen(), QStringList{editorPath});
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(shown(), (QList<QPair<QString, QString>>{shellRow, loopRow}));
        QVERIFY(!MenuFacts::of(*rig.c).hasBlockers); // nothing left that Quit could reach
        QVERIFY(rig.fake.disk->calls().isEmpty());

        // Once the user leaves the folder and lets the loop device go, the drive goes.
        rig.fake.processes->running.remove(300);
        rig.fake.holders->holding.kernel = {crypt};
        rig.fake.disk->unmountResult = DiskOutcome::success();
        rig.c->retryDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->status(), Strings::text("step.done"));
        QCOMPARE(rig.fake.disk->calls(), QStringList{"unmountDisk disk5"});
    }

    void childrenThatEndWithTheirParentAreWaitedFor() {
        ControllerRig rig;
        rig.addHolder(400, "find", {{"4", u'r'}});
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.c->blockers().size(), 1);
        // Meanwhile it started a child, which ends a second after its parent.
        rig.addHolder(401, "grep", {{"5", u'r'}});
        rig.table[401].ppid = 400;
        std::optional<Clock::TimePoint> parentEnded;
        rig.fake.processes->ended = [&](int pid) {
            if (pid == 400) parentEnded = rig.fake.clock->now();
        };
        rig.fake.processes->gone = [&](int pid) {
            return pid == 401 && parentEnded && rig.fake.clock->now() - *parentEnded >= 1s;
        };
        const auto before = rig.fake.clock->elapsed();
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.fake.processes->signalled, QList<int>{400});
        QCOMPARE(rig.c->status(), Strings::text("step.done"));
        QCOMPARE(rig.fake.clock->elapsed() - before, 1000ms);
    }

    void idleDaemonIsStoppedAndTheVolumeScannedAgain() {
        ControllerRig rig;
        rig.addHolder(300, "java", {{"9", u'r'}}, 0.5,
                      "java org.gradle.launcher.daemon.bootstrap.GradleDaemon 8.5");
        rig.start();
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.fake.processes->signalled, QList<int>{300});
        QCOMPARE(rig.scans.load(), 2);
        QVERIFY(rig.statuses.contains(
            Strings::format("step.stopDaemon", Strings::text("daemon.gradle"))));
        QCOMPARE(rig.fake.disk->calls(), QStringList{"unmountDisk disk5"});
    }

    // An indexer at work is stopped without asking (it starts again by itself); the document
    // portal is listed with what lets it go and never signalled, by quit and detach either.
    void desktopHelpers() {
        ControllerRig rig;
        rig.addHolder(300, "tracker-miner-f", {{"9", u'r'}}, 60.0,
                      "/usr/libexec/tracker-miner-fs-3");
        rig.addHolder(301, "xdg-document-po", {{"10", u'r'}}, 0.0,
                      "/usr/libexec/xdg-document-portal");
        rig.start();
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.fake.processes->signalled, QList<int>{300});
        QVERIFY(rig.statuses.contains(
            Strings::format("step.stopDaemon", Strings::text("daemon.tracker"))));
        QCOMPARE(rig.c->phase(), Phase::blocked());
        const QList<BlockerRow> rows{BlockerRow{.id = 301,
                                                .name = Strings::text("daemon.documentPortal"),
                                                .detail = Strings::text("detail.documentPortal"),
                                                .kind = BlockerRow::Kind::helper}};
        QCOMPARE(rig.c->blockers(), rows);
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.fake.processes->signalled, QList<int>{300});
        QCOMPARE(rig.c->blockers(), rows);
        QVERIFY(rig.fake.disk->calls().isEmpty());
    }

    void busyDaemonAsksFirstThenIsStopped() {
        ControllerRig rig;
        rig.addHolder(300, "java", {{"9", u'r'}}, 55.0, "java ... GradleDaemon 8.5");
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QVERIFY(rig.fake.processes->signalled.isEmpty());
        QCOMPARE(rig.c->blockers(), (QList<BlockerRow>{{300, Strings::text("daemon.gradle"),
                                                        Strings::text("detail.busy"), nullptr}}));
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.fake.processes->signalled, QList<int>{300});
        QVERIFY(rig.statuses.contains(
            Strings::format("step.stopProgram", Strings::text("daemon.gradle"))));
        QCOMPARE(rig.c->phase(), Phase::idle());
    }

    // The process table's %cpu is each daemon's average over its whole life; what it does now
    // decides, measured over one window for both.
    void daemonsAreJudgedByWhatTheyDoNow() {
        ControllerRig rig;
        // Idled for an hour and has just started a build.
        rig.addHolder(300, "java", {{"9", u'r'}}, 0.4, "java ... GradleDaemon 8.5");
        // Built hard and idles now.
        rig.addHolder(301, "java", {{"7", u'r'}}, 85.0, "java ... KotlinCompileDaemon");
        rig.fake.cpu->percent = {{300, 97.0}, {301, 0.0}};
        rig.start();
        const auto before = rig.fake.clock->elapsed();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.fake.processes->signalled, QList<int>{301});
        QVERIFY(rig.statuses.contains(
            Strings::format("step.stopDaemon", Strings::text("daemon.kotlin"))));
        QCOMPARE(rig.c->blockers(), (QList<BlockerRow>{{300, Strings::text("daemon.gradle"),
                                                        Strings::text("detail.busy"), nullptr}}));
        QCOMPARE(rig.scans.load(), 2);
        // One window for both daemons in each scan, and no wait for the one that ended.
        QCOMPARE(rig.fake.clock->elapsed() - before, 2 * daemonCpuWindow);
        QVERIFY(rig.fake.disk->calls().isEmpty());
    }

    void pidGivenToAnotherProcessIsNotSignalled_data() {
        QTest::addColumn<double>("cpu");
        QTest::addColumn<QString>("command");
        QTest::newRow("reader") << 0.0 << QString();
        QTest::newRow("busy build daemon") << 55.0 << "java ... GradleDaemon 8.5";
    }
    void pidGivenToAnotherProcessIsNotSignalled() {
        QFETCH(double, cpu);
        QFETCH(QString, command);
        ControllerRig rig;
        rig.addHolder(401, "reader", {{"3", u'r'}}, cpu, command);
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.c->blockers().size(), 1);
        // The holder ends by itself, and its pid goes to an unrelated process holding nothing.
        rig.holders.clear();
        rig.fake.processes->reuse(401);
        const auto before = rig.fake.clock->elapsed();
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QVERIFY(rig.fake.processes->signalled.isEmpty());
        QVERIFY(rig.fake.processes->running.contains(401));
        QCOMPARE(rig.fake.clock->elapsed() - before, 0ms); // nor waited for
        QCOMPARE(rig.c->phase(), Phase::idle());
        QCOMPARE(rig.fake.disk->calls(), QStringList{"unmountDisk disk5"});
    }

    void readersAndKeptHolders() {
        ControllerRig rig;
        rig.addHolder(401, "reader", {{"3", u'r'}});
        rig.addHolder(402, "zsh", {{"cwd", std::nullopt}}); // kept: never blocks
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(
            rig.c->blockers(),
            (QList<BlockerRow>{{401, "reader", Strings::count("detail.reading", 1), nullptr}}));
        // A stubborn reader: waited for 15 s, then listed again, saying it did not stop.
        rig.fake.processes->stubborn.insert(401);
        const auto before = rig.fake.clock->elapsed();
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.fake.clock->elapsed() - before, 15000ms);
        QCOMPARE(rig.c->blockers().size(), 1);
        QCOMPARE(rig.c->blockers().first().id, 401);
        QCOMPARE(rig.c->blockers().first().detail, Strings::format("detail.didNotStop", "401"));
        // Retried without stopping anything, it is a reader again.
        rig.c->retryDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->blockers().first().detail, Strings::count("detail.reading", 1));
    }

    // A process writing a file on the drive is a copy under way: "Quit these and detach" leaves
    // it alone, the row follows it, and the detach goes on by itself once it has finished; only
    // "Stop the copies" signals it, and then the detach goes on too.
    void copiesAreWaitedForOrStoppedOnRequest_data() {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("finishes by itself") << false;
        QTest::newRow("stopped on request") << true;
    }
    void copiesAreWaitedForOrStoppedOnRequest() {
        QFETCH(bool, stopped);
        ControllerRig rig;
        const QString file = rig.mountPath + "/big.iso";
        rig.addHolder(400, "cp", {{"3", u'r', "/home/u/big.iso"}, {"4", u'w', file}});
        rig.addHolder(401, "reader", {{"5", u'r', rig.mountPath + "/notes.txt"}});
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.c->blockers().size(), 2);
        const BlockerRow copy = rig.c->blockers().first();
        QCOMPARE(copy.id, 400);
        QCOMPARE(copy.kind, HolderLook::copy);
        QCOMPARE(copy.handling, Handling::wait);
        QCOMPARE(copy.path, file);
        QCOMPARE(copy.detail, Strings::format("detail.copying", "big.iso"));
        QCOMPARE(rig.c->stoppableCopies().size(), 1);
        // Quitting the others stops the reader alone.
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.fake.processes->signalled, QList<int>{401});
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.c->blockers().size(), 1);
        QVERIFY(rig.fake.disk->calls().isEmpty());
        if (stopped) {
            rig.c->stopCopies();
            QTRY_VERIFY(rig.settled() && !rig.c->phase().is(Phase::Kind::blocked));
            QCOMPARE(rig.fake.processes->signalled, (QList<int>{401, 400}));
        } else {
            rig.fake.processes->running.remove(400); // the copy has finished
            // Followed every second while a copy is listed: the next tick sees it gone.
            rig.fake.clock->advance(1s);
            QTRY_VERIFY(rig.settled() && !rig.c->phase().is(Phase::Kind::blocked));
            QCOMPARE(rig.fake.processes->signalled, QList<int>{401});
        }
        QCOMPARE(rig.c->phase(), Phase::idle());
        QCOMPARE(rig.fake.disk->calls(), QStringList{"unmountDisk disk5"});
    }

    void forceAndCancel() {
        ControllerRig rig;
        addEditor(rig, false);
        rig.start();
        rig.c->detach(true);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QVERIFY(rig.c->sleepAfterDetach()); // kept while blocked
        rig.c->cancelDetach();
        QCOMPARE(rig.c->phase(), Phase::idle());
        QVERIFY(rig.c->blockers().isEmpty());
        QCOMPARE(rig.c->status(), QString());
        QVERIFY(!rig.c->sleepAfterDetach());

        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        rig.fake.disk->unmountResult =
            DiskOutcome::failure("Error unmounting /dev/loop0: target is busy");
        rig.statuses.clear();
        QSignalSpy phases(rig.c.get(), &TarnwickController::phaseChanged);
        rig.c->forceDetach();
        QVERIFY(rig.c->blockers().isEmpty());
        QTRY_VERIFY(rig.settled());
        QVERIFY(phases.size() >= 2); // working at once, then as the unmount decides
        QCOMPARE(rig.fake.disk->calls(),
                 (QStringList{"unmountDisk disk5", "forceUnmountDisk disk5"}));
        QCOMPARE(rig.statuses,
                 (QStringList{Strings::text("step.unmount"), Strings::text("step.forceUnmount"),
                              Strings::text("step.done")}));
        QCOMPARE(rig.fake.notifier->posted.size(), 1);
    }

    void bothUnmountsFail_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<DiskFailure>("why");
        QTest::newRow("the tool's words") << "files are still open" << DiskFailure::refused;
        QTest::newRow("busy") << "Error unmounting /dev/loop0p1: target is busy"
                              << DiskFailure::busy;
    }
    void bothUnmountsFail() {
        QFETCH(QString, message);
        QFETCH(DiskFailure, why);
        ControllerRig rig;
        rig.start();
        rig.fake.disk->unmountResult = DiskOutcome::failure("busy");
        rig.fake.disk->forceResult = DiskOutcome::failure(message, why);
        rig.c->detach(true);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->phase(), Phase::failed(Strings::format("error.unmount", message)));
        // The forced unmount's step is over: only the failure is left to show.
        QCOMPARE(rig.c->status(), QString());
        QCOMPARE(rig.statuses.mid(rig.statuses.size() - 2),
                 (QStringList{Strings::text("step.forceUnmount"), QString()}));
        QVERIFY(rig.fake.notifier->posted.isEmpty());
        QVERIFY(!rig.c->sleepAfterDetach());
        QCOMPARE(rig.fake.power->sleeps.load(), 0);
        // A new detach may start from the failed phase.
        rig.fake.disk->unmountResult = DiskOutcome::success();
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->phase(), Phase::idle());
    }

    // A sleep that is refused leaves the machine awake: the status says why, and the user is
    // told the drive can go as after a plain detach; one that works says nothing more.
    void detachAndSleep_data() {
        QTest::addColumn<std::optional<QString>>("refusal");
        QTest::newRow("sleeps") << std::optional<QString>();
        QTest::newRow("refused") << std::optional<QString>("Operation inhibited by \"gnome\"");
    }
    void detachAndSleep() {
        QFETCH(std::optional<QString>, refusal);
        ControllerRig rig;
        rig.fake.power->refusal = refusal;
        rig.start();
        const auto before = rig.fake.clock->elapsed();
        rig.c->detach(true);
        QTRY_COMPARE(rig.fake.power->sleeps.load(), 1);
        QTRY_VERIFY(rig.c->activeTasks() == 0);
        const QString after =
            refusal ? Strings::format("step.sleepFailed", *refusal) : Strings::text("step.done");
        QCOMPARE(rig.statuses.mid(rig.statuses.size() - 3),
                 (QStringList{Strings::text("step.done"), Strings::text("step.sleep"), after}));
        QCOMPARE(rig.c->status(), after);
        QCOMPARE(rig.fake.clock->elapsed() - before, 1500ms);
        QCOMPARE(rig.fake.notifier->posted.size(), refusal ? 1 : 0);
        if (refusal)
            QCOMPARE(rig.fake.notifier->posted.first().first, Strings::text("notify.safe.title"));
        QVERIFY(!rig.c->sleepAfterDetach());
        QCOMPARE(rig.c->phase(), Phase::idle());
        // Not a dead end: the refusal is on show in the window.
        QVERIFY(menuLayout(MenuFacts::of(*rig.c)).statusLine == bool(refusal));
    }

    // With the setting on, the drive is powered off only after the unmount proved it released;
    // one that cannot be powered off is still safe, and the status says why it stays on.
    void powerOffAfterTheDetach_data() {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<DiskOutcome>("powerOff");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QByteArray>("status"); // its key; with the refusal, if any
        QTest::addColumn<DiskPresence>("presence");
        const QStringList unmount{"unmountDisk disk5"};
        const QStringList both{"unmountDisk disk5", "powerOffDisk disk5"};
        QTest::newRow("setting off") << false << DiskOutcome::success() << unmount
                                     << QByteArray("step.done") << DiskPresence::unmounted();
        QTest::newRow("powered off") << true << DiskOutcome::success() << both
                                     << QByteArray("step.poweredOff") << DiskPresence::absent();
        const QString sibling = "Error powering off drive: the other card of the reader is in use";
        QTest::newRow("refused") << true << DiskOutcome::failure(sibling) << both
                                 << QByteArray("step.notPoweredOff") << DiskPresence::unmounted();
    }
    void powerOffAfterTheDetach() {
        QFETCH(bool, setting);
        QFETCH(DiskOutcome, powerOff);
        QFETCH(QStringList, calls);
        QFETCH(QByteArray, status);
        QFETCH(DiskPresence, presence);
        ControllerRig rig;
        rig.fake.disk->powerOffResult = powerOff;
        rig.start();
        rig.c->setPowerOffAfterDetach(setting);
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled() && rig.c->activeTasks() == 0);
        QCOMPARE(rig.fake.disk->calls(), calls);
        QCOMPARE(rig.c->phase(), Phase::idle());
        QCOMPARE(rig.c->status(), powerOff.succeeded
                                      ? Strings::text(status.constData())
                                      : Strings::format(status.constData(), powerOff.message));
        QCOMPARE(rig.c->presence(), presence);
        if (setting) QVERIFY(rig.statuses.contains(Strings::text("step.powerOff")));
        QCOMPARE(rig.fake.notifier->posted.size(), 1); // safe either way
    }

    // A drive given by UUID detaches with the options of its run, whatever the user's setting
    // says, and posts no notification: its caller reports the outcome.
    void aGivenDriveDetachesWithTheOptionsOfItsRun_data() {
        QTest::addColumn<bool>("powerOff");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("plain") << false << false << QStringList{"unmountDisk disk5"};
        QTest::newRow("powered off")
            << true << false << QStringList{"unmountDisk disk5", "powerOffDisk disk5"};
        QTest::newRow("forced past a refusal")
            << false << true << QStringList{"unmountDisk disk5", "forceUnmountDisk disk5"};
    }
    void aGivenDriveDetachesWithTheOptionsOfItsRun() {
        QFETCH(bool, powerOff);
        QFETCH(bool, force);
        QFETCH(QStringList, calls);
        ControllerRig rig;
        rig.fake.platform.settings->setValue("powerOffAfterDetach", !powerOff);
        if (force) rig.fake.disk->unmountResult = DiskOutcome::failure("target is busy");
        rig.startGiven();
        QCoro::waitFor(rig.c->firstLook());
        QCoro::waitFor(rig.c->detachDrive({.powerOff = powerOff, .notify = false}, force));
        QTRY_COMPARE(rig.c->activeTasks(), 0);
        QCOMPARE(rig.fake.disk->calls(), calls);
        QCOMPARE(rig.c->phase(), Phase::idle());
        QVERIFY(rig.fake.notifier->posted.isEmpty());
        QCOMPARE(rig.fake.reopenSettings().value("powerOffAfterDetach").toBool(), !powerOff);
    }

    // An encrypted drive is locked by its detach: attached, safe, and said to be locked.
    void encryptedDriveEndsLocked() {
        ControllerRig rig;
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.passphrase = "pw"; });
        rig.start();
        QVERIFY(rig.c->encrypted());
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled() && rig.c->activeTasks() == 0);
        QCOMPARE(rig.c->presence(), DiskPresence::lockedAway());
        QCOMPARE(rig.c->stateText(), Strings::text("state.locked"));
        QCOMPARE(rig.c->status(), Strings::text("step.done"));
    }

    void ollamaModelsAreUnloadedFirst() {
        ControllerRig rig;
        rig.ollamaOnDrive = true;
        rig.ollama.psBody = "{\"models\":[{\"name\":\"llama3:8b\"},{\"name\":\"qwen:7b\"}]}";
        addEditor(rig);
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.statuses.mid(0, 3), (QStringList{Strings::format("step.ollama", "llama3:8b"),
                                                      Strings::format("step.ollama", "qwen:7b"),
                                                      Strings::text("step.scan")}));
        QCOMPARE(rig.ollama.generateBodies.size(), 2);
        // Every run asks again; nothing loaded any more passes without a status.
        rig.ollama.psBody = "{\"models\":[]}";
        rig.statuses.clear();
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.statuses.first(), Strings::format("step.quitApp", "Editor"));
        QCOMPARE(rig.ollama.requestLines.count("GET /api/ps"), 2);
    }

    // A scan that failed says nothing about who holds the drive: the run fails and nothing is
    // unmounted, forced or put to sleep.
    void failedScanEndsTheRun_data() {
        QTest::addColumn<int>("failFromScan");
        QTest::addColumn<bool>("idleDaemon");
        QTest::addColumn<bool>("sleepAfter");
        QTest::addColumn<bool>("lazyForce");
        QTest::addColumn<int>("scans");
        QTest::newRow("first scan") << 1 << false << false << false << 1;
        QTest::newRow("first scan, then sleep") << 1 << false << true << false << 1;
        QTest::newRow("first scan, forcing only detaches") << 1 << false << false << true << 1;
        QTest::newRow("scan after stopping an idle daemon") << 2 << true << false << false << 2;
    }
    void failedScanEndsTheRun() {
        QFETCH(int, failFromScan);
        QFETCH(bool, idleDaemon);
        QFETCH(bool, sleepAfter);
        QFETCH(bool, lazyForce);
        QFETCH(int, scans);
        ControllerRig rig;
        if (idleDaemon) rig.addHolder(300, "java", {{"9", u'r'}}, 0.5, "java ... GradleDaemon 8.5");
        const QString error = QStringLiteral("“/usr/bin/lsof” did not answer within 30 s");
        rig.scanError = error;
        rig.failFromScan = failFromScan;
        rig.fake.disk->lazyForce = lazyForce;
        rig.start();
        rig.c->detach(sleepAfter);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->phase(), Phase::failed(Strings::format("error.scan", error)));
        QCOMPARE(rig.scans.load(), scans);
        QCOMPARE(rig.c->status(), QString());
        QVERIFY(rig.c->blockers().isEmpty());
        QVERIFY(rig.fake.disk->calls().isEmpty());
        QCOMPARE(rig.c->presence().kind, DiskPresence::Kind::mounted);
        QVERIFY(rig.fake.notifier->posted.isEmpty());
        QVERIFY(!rig.c->sleepAfterDetach());
        QCOMPARE(rig.fake.power->sleeps.load(), 0);
        QCOMPARE(rig.fake.processes->signalled, idleDaemon ? QList<int>{300} : QList<int>{});

        // Once the scan works again, so does the detach.
        rig.scanError.reset();
        rig.c->retryDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->phase(), Phase::idle());
        QCOMPARE(rig.fake.disk->calls(), QStringList{"unmountDisk disk5"});
    }

    // A refused unmount where forcing only detaches lists the holders instead; when that scan
    // fails, the run ends with the refusal and the scan's failure, and nothing is forced.
    void failedHolderScanAfterARefusalForcesNothing() {
        ControllerRig rig;
        rig.fake.disk->lazyForce = true;
        rig.fake.disk->unmountResult = DiskOutcome::failure("target is busy");
        rig.diskScanError = QStringLiteral("“/bin/ps” listed no process");
        rig.start();
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.diskScans.load(), 1);
        QCOMPARE(rig.fake.disk->calls(), QStringList{"unmountDisk disk5"});
        QCOMPARE(rig.c->phase(),
                 Phase::failed(Strings::format("error.unmountUnexplained", "target is busy",
                                               "“/bin/ps” listed no process")));
        QVERIFY(rig.c->blockers().isEmpty());
        QVERIFY(rig.fake.notifier->posted.isEmpty());
    }

    // A server that takes an unload and never answers: Cancel ends the wait at once (the window
    // offers it meanwhile) and nothing is unmounted; quitting Tarnwick ends it too.
    void ollamaStageEndsWithCancelOrQuit_data() {
        QTest::addColumn<bool>("quitting"); // else Cancel
        QTest::newRow("cancel") << false;
        QTest::newRow("quit") << true;
    }
    void ollamaStageEndsWithCancelOrQuit() {
        QFETCH(bool, quitting);
        ControllerRig rig;
        rig.ollamaOnDrive = true;
        rig.ollama.psBody = "{\"models\":[{\"name\":\"llama3:8b\"},{\"name\":\"qwen:7b\"}]}";
        rig.ollama.hangsGenerate = true;
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->status(), Strings::format("step.ollama", "llama3:8b"));
        QTRY_COMPARE(rig.ollama.generateBodies.size(), 1);
        QVERIFY(rig.c->waitingToQuit());
        QVERIFY(menuLayout(MenuFacts::of(*rig.c)).cancel);
        QElapsedTimer waited;
        waited.start();
        if (quitting) {
            QCoro::waitFor(rig.c->finishWork());
        } else {
            rig.c->cancelDetach();
            QTRY_VERIFY(rig.settled());
            QCOMPARE(rig.c->phase(), Phase::idle());
            QCOMPARE(rig.c->status(), Strings::text("step.quitCancelled"));
        }
        QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(rig.c->activeTasks(), 0);
        QCOMPARE(rig.ollama.generateBodies.size(), 1); // the second model is not asked for
        QVERIFY(rig.fake.disk->calls().isEmpty());     // nothing unmounted after it
    }

    void ollamaUnloadsAtMostTheLimit() {
        ControllerRig rig;
        rig.ollamaOnDrive = true;
        QByteArray list = "{\"models\":[";
        for (int i = 0; i < 10000; ++i)
            list += (i ? ",{\"name\":\"m" : "{\"name\":\"m") + QByteArray::number(i) + "\"}";
        rig.ollama.psBody = list + "]}";
        rig.start();
        rig.c->detach(false);
        QTRY_VERIFY_WITH_TIMEOUT(rig.settled(), 20000);
        QCOMPARE(rig.ollama.generateBodies.size(), Timing::ollamaUnloadLimit);
        for (int i = 0; i < Timing::ollamaUnloadLimit; ++i)
            QVERIFY(rig.ollama.generateBodies[i].contains("\"m" + QByteArray::number(i) + "\""));
        QCOMPARE(rig.statuses.count(Strings::format("step.ollama", "m0")), 1);
        QVERIFY(!rig.statuses.contains(
            Strings::format("step.ollama", "m" + QString::number(Timing::ollamaUnloadLimit))));
        QCOMPARE(rig.c->phase(), Phase::idle());
    }

    void ollamaIsLeftAloneAfterAFailedUnload() {
        ControllerRig rig;
        rig.ollamaOnDrive = true;
        rig.ollama.psBody = "{\"models\":[{\"name\":\"llama3:8b\"},{\"name\":\"qwen:7b\"}]}";
        rig.ollama.dropsGenerate = true;
        rig.start();
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QVERIFY(!rig.ollama.generateBodies.isEmpty());
        for (const QByteArray& body : rig.ollama.generateBodies)
            QVERIFY2(body.contains("llama3:8b"), body.constData());
        QVERIFY(!rig.statuses.contains(Strings::format("step.ollama", "qwen:7b")));
        // The detach itself goes on.
        QCOMPARE(rig.fake.disk->calls(), QStringList{"unmountDisk disk5"});
        QCOMPARE(rig.c->phase(), Phase::idle());
    }

    void drivelessAnswersDoNothing() {
        ControllerRig rig;
        addEditor(rig);
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.attached = false; });
        rig.c->requestRefresh();
        QTRY_COMPARE(rig.c->presence(), DiskPresence::absent());
        rig.c->retryDetach();
        rig.c->quitAndDetach();
        rig.c->detach(false);
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.c->blockers().size(), 1);
        QCOMPARE(rig.scans.load(), 1);
    }

    void noTwoRunsAtOnce() {
        ControllerRig rig;
        addEditor(rig);
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        rig.closeScans();
        rig.c->retryDetach();
        rig.c->retryDetach(); // a second click while the first run works
        rig.c->quitAndDetach();
        rig.c->forceDetach();
        rig.openScans();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.scans.load(), 2); // the first detach and one retry
        QVERIFY(rig.fake.disk->calls().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDetach)
#include "tst_detach.moc"
