// Reattach, the reopening of applications and the wake handling, in virtual time.
#include "ControllerRig.h"
#include "controller/SettingValues.h"
#include "fakes/RecordedStarts.h"
#include "fakes/ScopedVariable.h"
#include "platform/linux/DesktopApplications.h"

using namespace std::chrono_literals;

namespace {

// The file's content is its own path, so it is never empty. QVERIFY returns from this helper
// alone: a failed open marks the test as failed, but the calling test runs on.
void writeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(path.toUtf8());
}

// A desktop entry named after the application, with the lines given; its path.
QString writeEntry(const QTemporaryDir& dir, const QString& name, const QString& lines) {
    // The entry lies under share/applications because the tests hand the share folder to
    // DesktopApplications as the place to search. The last dotted part of the base name, such as
    // Writer in org.tarnwick.Writer.desktop, is what a later test uses to tell starts apart.
    const QString path = dir.filePath("share/applications/org.tarnwick." + name + ".desktop");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // QVERIFY cannot be used here, as its bare return does not fit a function that returns a
    // value. A failed write shows up as an empty path instead.
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(("[Desktop Entry]\nType=Application\nName=" + name + "\n" + lines + "\n").toUtf8());
    return path;
}

} // namespace

// Each test builds its own rig, puts the fake drive, settings and workspace into a state, starts
// the controller and then compares the recorded disk calls, status texts, phase and opened
// applications. Work is asynchronous, so results are awaited with the QTRY macros before anything
// is compared directly. The tests with desktop entries start a real helper process that writes
// down its arguments.
class TestReattach : public QObject {
    Q_OBJECT

    // A rig whose drive is attached but unmounted, with two applications waiting to reopen.
    static void unmountedWithPending(ControllerRig& rig, bool reopen = true) {
        // The drive's state and the settings are in place before the controller starts. The wait
        // at the end matters: reattach() does nothing until the controller has seen the drive as
        // unmounted.
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; });
        rig.fake.platform.settings->setValue("pendingReopen",
                                             QStringList{"/apps/Alpha.app", "/apps/Beta.app"});
        rig.fake.platform.settings->setValue("reopenApps", reopen);
        rig.start();
        QTRY_COMPARE(rig.c->presence(), DiskPresence::unmounted());
    }

  private slots:
    void reattachOnlyWhenUnmountedAndNotWorking() {
        ControllerRig rig;
        rig.start(); // mounted
        rig.c->reattach();
        // Nothing is expected to happen, so there is no condition to wait for. The short wait runs
        // the event loop, so that a mount begun by mistake would reach the recorded calls before
        // they are checked.
        QTest::qWait(20);
        QVERIFY(rig.fake.disk->calls().isEmpty());
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.attached = false; });
        // The refresh makes the controller look at the drive again. Without waiting for the absent
        // state, the second reattach() could still be judged by the mounted one and the test would
        // repeat its first half.
        rig.c->requestRefresh();
        QTRY_COMPARE(rig.c->presence(), DiskPresence::absent());
        rig.c->reattach();
        QTest::qWait(20);
        QVERIFY(rig.fake.disk->calls().isEmpty());
    }

    void mountAndReopenInOrder() {
        ControllerRig rig;
        unmountedWithPending(rig);
        // Texts from the start are dropped, because the list is later compared as a whole and must
        // hold what reattach() caused and nothing else.
        rig.statuses.clear();
        const auto before = rig.fake.clock->elapsed();
        rig.c->reattach();
        rig.c->reattach(); // ignored: working, or mounted already
        QTRY_COMPARE(rig.c->status(), Strings::text("step.reopened"));
        // A single mount call for two reattach() calls shows that the second one was ignored and
        // not queued for later.
        QCOMPARE(rig.fake.disk->calls(), QStringList{"mountDisk disk5"});
        QCOMPARE(
            rig.statuses,
            (QStringList{Strings::text("step.mount"), Strings::text("step.mounted"),
                         Strings::format("step.reopen", "Alpha"),
                         Strings::format("step.reopen", "Beta"), Strings::text("step.reopened")}));
        QCOMPARE(rig.fake.workspace->opened, (QStringList{"/apps/Alpha.app", "/apps/Beta.app"}));
        // An exact comparison is possible because the time comes from the fake clock. Any delay
        // added to or removed from the way from mount to last reopening makes this fail, and the
        // number must then change with it.
        QCOMPARE(rig.fake.clock->elapsed() - before, 2000ms);
        QCOMPARE(rig.c->phase(), Phase::idle());
        QVERIFY(rig.c->pendingReopen().isEmpty());
        // The stored list is checked apart from the controller's own, since a list emptied in
        // memory alone would still leave both applications remembered in the settings.
        QVERIFY(rig.fake.reopenSettings().value("pendingReopen").toStringList().isEmpty());
    }

    void withoutAutomaticReopening() {
        ControllerRig rig;
        unmountedWithPending(rig, false);
        rig.statuses.clear();
        rig.c->reattach();
        // With reopening off there is no closing status text to wait for, so the test waits for
        // the controller to settle.
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->phase(), Phase::idle());
        QCOMPARE(rig.statuses, QStringList{Strings::text("step.mount")}); // no "mounted" text
        // Both applications stay remembered after the mount, which is what gives reopenPending()
        // something to open below.
        QCOMPARE(rig.c->pendingReopen().size(), 2);
        QVERIFY(rig.fake.workspace->opened.isEmpty());
        rig.c->reopenPending(); // the reopen-now button ignores the setting
        QTRY_COMPARE(rig.fake.workspace->opened.size(), 2);
    }

    // A locked drive is unlocked before its mount; a wrong passphrase says so, mounts nothing and
    // leaves it locked, and the next try may succeed. Nothing typed, the keyring's is used; where
    // it remembers none or one that does not fit, the user is asked to type it.
    void lockedDriveIsUnlockedFirst_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("remembered"); // by the keyring
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("statuses"); // their keys; empty for none
        QTest::addColumn<QString>("error");        // the failure's key, if it fails
        const QStringList unlockedAndMounted{"unlockDisk disk5", "mountDisk disk5"};
        const QStringList mounted{"step.unlock", "step.mount", "step.mounted"};
        // The empty key stands for the status being cleared once the unlock has failed. There is
        // no step.mount in between, as a refused unlock ends the attempt.
        const QStringList refused{"step.unlock", ""};
        QTest::newRow("right") << "pw"
                               << "" << unlockedAndMounted << mounted << "";
        // The typed text differs from the right one in the case of one letter, so the comparison
        // has to be exact.
        QTest::newRow("wrong") << "Pw"
                               << "" << QStringList{"unlockDisk disk5"} << refused
                               << "error.wrongPassphrase";
        // The remembered passphrase does not fit here, so the row succeeds only if the typed one
        // takes precedence.
        QTest::newRow("typed over the keyring's") << "pw"
                                                  << "old" << unlockedAndMounted << mounted << "";
        QTest::newRow("from the keyring") << ""
                                          << "pw" << unlockedAndMounted << mounted << "";
        QTest::newRow("keyring's does not fit") << ""
                                                << "old" << QStringList{"unlockDisk disk5"}
                                                << refused << "error.keyringPassphraseWrong";
        // The unlock call is expected even with no passphrase from either source. The request to
        // type one therefore follows from a failed unlock and does not replace the attempt.
        QTest::newRow("nothing typed or remembered")
            << ""
            << "" << QStringList{"unlockDisk disk5"} << refused << "error.passphraseNeeded";
    }
    void lockedDriveIsUnlockedFirst() {
        QFETCH(QString, typed);
        QFETCH(QString, remembered);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, statuses);
        QFETCH(QString, error);
        ControllerRig rig;
        // Only the lock and the passphrases are set, and the mounted flag is left as the rig had
        // it. The presence must come out as locked away all the same.
        rig.fake.disk->set(ControllerRig::uuid, [&](auto& v) {
            v.passphrase = "pw";
            v.remembered = remembered;
            v.locked = true;
        });
        rig.start();
        QTRY_COMPARE(rig.c->presence(), DiskPresence::lockedAway());
        QCOMPARE(rig.c->stateText(), Strings::text("state.locked"));
        rig.statuses.clear();
        rig.c->reattach(typed);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.fake.disk->calls(), calls);
        QStringList texts;
        // An empty key becomes an empty text without a lookup. For a refused unlock the expected
        // list is thus the step.unlock text followed by an empty string.
        for (const QString& key : statuses)
            texts << (key.isEmpty() ? QString() : Strings::text(key.toUtf8().constData()));
        QCOMPARE(rig.statuses, texts);
        // Rows without an error key end here, with the drive mounted. What follows applies to
        // refused unlocks.
        if (error.isEmpty()) {
            QCOMPARE(rig.c->phase(), Phase::idle());
            QCOMPARE(rig.c->presence(), DiskPresence::mounted(rig.mountPath));
            return;
        }
        QCOMPARE(rig.c->phase(), Phase::failed(Strings::text(error.toUtf8().constData())));
        QCOMPARE(rig.c->presence(), DiskPresence::lockedAway());
        // The typed passphrase fits in every failing row, whatever the keyring remembers, so this
        // second try must get through to a mounted drive.
        rig.c->reattach("pw"); // tried again from the failed phase
        QTRY_VERIFY(rig.settled() && rig.c->presence().isMounted());
    }

    void reportedMountThatDidNotHappen() {
        ControllerRig rig;
        unmountedWithPending(rig);
        // The fake reports success while the drive stays unmounted. The controller must therefore
        // judge by the drive's state after the call, not by the reported outcome, and it passes
        // the tool's own words on in the error.
        rig.fake.disk->mountTakesEffect = false;
        rig.fake.disk->mountResult = DiskOutcome::success("mounted, says the tool");
        rig.c->reattach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->phase(),
                 Phase::failed(Strings::format("error.mount", "mounted, says the tool")));
        // Mounting is over; only the failure shows.
        QCOMPARE(rig.c->status(), QString());
        // Neither step.mounted nor a reopening text may appear, although two applications were
        // waiting: reopening depends on a mount that really happened.
        QCOMPARE(rig.statuses, (QStringList{Strings::text("step.mount"), QString()}));
        // The user may try again from the failed phase.
        rig.fake.disk->mountTakesEffect = true;
        rig.c->reattach();
        QTRY_COMPARE(rig.c->phase(), Phase::idle());
    }

    void anApplicationThatCannotOpen() {
        ControllerRig rig;
        // The application that fails stands in the middle of the pending list, so the test shows
        // both that the one before it opens and that the loop goes on to the one after it.
        rig.fake.workspace->unopenable << "/apps/Gone.app";
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; });
        rig.fake.platform.settings->setValue(
            "pendingReopen", QStringList{"/apps/A.app", "/apps/Gone.app", "/apps/C.app"});
        rig.start();
        QTRY_COMPARE(rig.c->presence(), DiskPresence::unmounted());
        rig.c->reattach();
        // The others still open; the status names the one that did not, and why.
        const QString failed = Strings::format(
            "error.reopen", Strings::format("error.reopenApp", "Gone", "it is gone"));
        QTRY_COMPARE(rig.c->status(), failed);
        QCOMPARE(rig.fake.workspace->opened, (QStringList{"/apps/A.app", "/apps/C.app"}));
        QVERIFY(!rig.statuses.contains(Strings::text("step.reopened")));
        QVERIFY(rig.c->pendingReopen().isEmpty()); // not remembered again
    }

    // A player quit while it held a song on the drive comes back with the song: the real
    // desktop entry takes %F, and the recording helper tells what it was started with.
    void reopensWithTheDocumentsItHeld() {
        ControllerRig rig;
        QTemporaryDir dir;
        const QString records = dir.filePath("records");
        QDir().mkpath(records);
        const QString entry =
            writeEntry(dir, "Player", "Exec=" + recordArgsHelper() + " --open %F");
        // Starts now go through the real desktop entry code in place of the fake's own record of
        // opened paths. It is given the temporary share folder, where writeEntry put the Player
        // entry.
        rig.fake.workspace->launcher =
            std::make_unique<DesktopApplications>("/proc", QStringList{dir.filePath("share")});
        const QString m = rig.mountPath;
        // All four files exist while the player holds them, gone.txt too. It is deleted only after
        // the detach, so that it is first remembered and then found missing.
        for (const char* name : {"song.ogg", "notes.txt", ".cache/state.txt", "gone.txt"})
            writeFile(m + "/" + QString(name));
        rig.fake.workspace->add(40, "Player", "org.tarnwick.Player", entry);
        // Of these six entries three count as documents to bring back: song.ogg, notes.txt, which
        // is open for writing, and gone.txt. The file under the hidden .cache folder, the working
        // directory and the file outside the drive must be left out.
        rig.addHolder(40, "player",
                      {{"3", u'r', m + "/song.ogg"},
                       {"4", u'r', m + "/.cache/state.txt"},
                       {"5", u'w', m + "/notes.txt"},
                       {"6", u'r', m + "/gone.txt"},
                       {"cwd", std::nullopt, m},
                       {"7", u'r', "/usr/share/elsewhere.txt"}});
        rig.start();
        // The plain detach is stopped by the holder and ends in the blocked phase. Quitting is a
        // second, separate step, and it is the one that remembers the application and its
        // documents.
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->presence(), DiskPresence::unmounted());

        // Remembered beside the plain list, which older versions still read as before.
        const QMap<QString, QStringList> files{
            {entry, {m + "/song.ogg", m + "/notes.txt", m + "/gone.txt"}}};
        QCOMPARE(rig.c->pendingReopen(), QStringList{entry});
        QCOMPARE(rig.c->pendingReopenFiles(), files);
        // The settings are read back through the rig, so this checks what was really saved and not
        // just what the controller holds in memory.
        const SettingsStore saved = rig.fake.reopenSettings();
        QCOMPARE(SettingValues::textList(saved.value("pendingReopen")), QStringList{entry});
        QCOMPARE(SettingValues::pathLists(saved.value("pendingReopenFiles")), files);

        // The remembered list still names this file. The reopening has to drop it, which is why
        // the expected arguments below end with notes.txt.
        QVERIFY(QFile::remove(m + "/gone.txt"));
        // This must be set before reattach(), because a child process receives its environment at
        // the moment it is started.
        const ScopedVariable record("TARNWICK_RECORD_ARGS", records.toUtf8());
        rig.c->reattach();
        QTRY_COMPARE(rig.c->status(), Strings::text("step.reopened"));
        // The status may change before the helper has written its record, so the arguments are
        // polled for as well. The %F field must expand to one separate argument for each remaining
        // file.
        QTRY_COMPARE(recordedArgv(records),
                     (QList<QStringList>{
                         {recordArgsHelper(), "--open", m + "/song.ogg", m + "/notes.txt"}}));
        QVERIFY(rig.c->pendingReopenFiles().isEmpty());
        // The key itself is gone from the settings, not merely left with an empty value.
        QVERIFY(!rig.fake.reopenSettings().contains("pendingReopenFiles"));
    }

    // One office process held a text and a spreadsheet on the drive; it was remembered by its
    // text entry, whose types are texts only. Both documents come back, each from the entry
    // of the suite that takes its type; a start that fails names its document.
    void reopensEveryDocumentWithTheEntryThatTakesIt_data() {
        QTest::addColumn<bool>("fromSettings"); // remembered as this version keeps it, or quit
        QTest::addColumn<QString>("calcLines"); // the spreadsheet entry's extra lines
        QTest::addColumn<QList<QStringList>>("started"); // entry, then argv after the program
        // The two texts share one start and the spreadsheet gets its own. The @ stands for the
        // mount path, which is not known until the rig exists.
        const QList<QStringList> both{{"Writer", "--writer", "@/letter.odt", "@/notes.odt"},
                                      {"Calc", "--calc", "@/budget.ods"}};
        QTest::newRow("quit by a detach") << false << "" << both;
        QTest::newRow("remembered in the settings") << true << "" << both;
        // The entry's working folder does not exist, so Calc cannot start. Writer must be started
        // with both its texts regardless.
        QTest::newRow("the spreadsheet's start fails")
            << false << "Path=/nonexistent/folder"
            << QList<QStringList>{{"Writer", "--writer", "@/letter.odt", "@/notes.odt"}};
    }
    void reopensEveryDocumentWithTheEntryThatTakesIt() {
        QFETCH(bool, fromSettings);
        QFETCH(QString, calcLines);
        QFETCH(QList<QStringList>, started);
        ControllerRig rig;
        // The system's own text for the missing folder is looked up at run time, since its wording
        // can differ between machines and languages.
        const QString failure = calcLines.isEmpty()
                                    ? QString()
                                    : Strings::format("reason.folderMissing", "/nonexistent/folder",
                                                      qt_error_string(ENOENT));
        QTemporaryDir dir;
        const QString records = dir.filePath("records");
        QDir().mkpath(records);
        // One program for the whole suite, as LibreOffice's entries run "libreoffice --calc".
        const QString suite = recordArgsHelper();
        const QString writer = writeEntry(
            dir, "Writer",
            "MimeType=application/vnd.oasis.opendocument.text;text/plain;\nExec=" + suite +
                " --writer %U");
        const QString calc =
            writeEntry(dir, "Calc",
                       "MimeType=application/vnd.oasis.opendocument.spreadsheet;\nExec=" + suite +
                           " --calc %U\n" + calcLines);
        // This entry takes none of the documents. It is here to be passed over, and a start of it
        // would make the comparison of starts fail.
        writeEntry(dir, "Impress",
                   "MimeType=application/vnd.oasis.opendocument.presentation;\nExec=" + suite +
                       " --impress %U");
        rig.fake.workspace->launcher =
            std::make_unique<DesktopApplications>("/proc", QStringList{dir.filePath("share")});
        const QString m = rig.mountPath;
        for (const char* name : {"letter.odt", "budget.ods", "notes.odt"})
            writeFile(m + "/" + QString(name));
        // The spreadsheet lies between the two texts, so grouping by entry has to gather documents
        // that are not neighbours while keeping their order: letter.odt, then notes.odt.
        const QStringList documents{m + "/letter.odt", m + "/budget.ods", m + "/notes.odt"};
        // Both branches must lead to the same remembered state, which is checked right after them:
        // one entry, the writer's, with all three documents. The rest of the test is then shared.
        if (fromSettings) {
            rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; });
            rig.fake.platform.settings->setValue("pendingReopen", QStringList{writer});
            // The map is keyed by the path of the entry, the same string that stands in the
            // pendingReopen list.
            rig.fake.platform.settings->setValue("pendingReopenFiles",
                                                 QVariantMap{{writer, documents}});
            rig.start();
            QTRY_COMPARE(rig.c->presence(), DiskPresence::unmounted());
        } else {
            rig.fake.workspace->add(40, "LibreOffice", "org.tarnwick.Writer", writer);
            rig.addHolder(40, "soffice.bin",
                          {{"3", u'r', documents[0]},
                           {"4", u'r', documents[1]},
                           {"5", u'w', documents[2]},
                           {"cwd", std::nullopt, m}});
            rig.start();
            rig.c->detach(false);
            QTRY_COMPARE(rig.c->phase(), Phase::blocked());
            rig.c->quitAndDetach();
            QTRY_VERIFY(rig.settled());
            QCOMPARE(rig.c->presence(), DiskPresence::unmounted());
        }
        QCOMPARE(rig.c->pendingReopen(), QStringList{writer});
        QCOMPARE(rig.c->pendingReopenFiles(), (QMap<QString, QStringList>{{writer, documents}}));

        const ScopedVariable record("TARNWICK_RECORD_ARGS", records.toUtf8());
        rig.c->reattach();
        const QString status =
            failure.isEmpty()
                ? Strings::text("step.reopened")
                : Strings::format("error.reopen", Strings::format("error.reopenApp",
                                                                  "Calc with budget.ods", failure));
        QTRY_COMPARE(rig.c->status(), status);
        // For example, @/budget.ods becomes the mount path followed by /budget.ods. The expected
        // arguments are plain paths, although the entries ask for %U.
        for (QStringList& start : started)
            start.replaceInStrings(QRegularExpression("^@"), m);
        std::sort(started.begin(), started.end());
        // Each start by the entry it was started from, then its arguments after the program.
        const auto seen = [&records] {
            QList<QStringList> starts;
            // A start from org.tarnwick.Calc.desktop is listed as Calc, --calc and the document's
            // path: the base name is cut to its last dotted part, and the program at the front of
            // the arguments is dropped.
            for (const RecordedStart& start : recordedStarts(records))
                starts << QStringList{QFileInfo(start.entry).completeBaseName().section(u'.', -1)} +
                              start.argv.mid(1);
            // The started processes run independently and may leave their records in any order, so
            // both sides are sorted before they are compared.
            std::sort(starts.begin(), starts.end());
            return starts;
        };
        QTRY_COMPARE(seen(), started);
        // The wanted starts have been seen by now. The extra wait gives a surplus one, such as a
        // document opened twice, time to be recorded before the second comparison.
        QTest::qWait(100);
        QCOMPARE(seen(), started);
        if (!failure.isEmpty()) QVERIFY(!rig.statuses.contains(Strings::text("step.reopened")));
        // The lists are emptied even when the spreadsheet's start failed: a document that could
        // not be opened is reported once and not kept for the next time.
        QVERIFY(rig.c->pendingReopen().isEmpty());
        QVERIFY(rig.c->pendingReopenFiles().isEmpty());
    }

    // What really starts, and what the status says, for entries that start, that run in a
    // terminal and whose program is gone.
    void reopeningRealEntries_data() {
        QTest::addColumn<QStringList>("pending"); // of: Plain, Tui (Terminal=true), Gone
        QTest::addColumn<bool>("terminalInstalled");
        QTest::addColumn<QList<QStringList>>("started"); // argv of each start; @ the folder
        QTest::addColumn<QStringList>("failures");       // "name|reason"
        const QString helper = recordArgsHelper();
        const QStringList plain{helper, "--plain"};
        // An entry with Terminal=true is expected as the terminal's path, then -e, then the
        // entry's own command. The @ stands for the temporary folder.
        const QStringList tui{"@/bin/x-terminal-emulator", "-e", helper, "--tui"};
        const QString gone = Strings::format("reason.programMissing", "/nonexistent/tarnwick-gone");
        QTest::newRow("all start") << QStringList{"Plain", "Tui"} << true
                                   << QList<QStringList>{plain, tui} << QStringList{};
        QTest::newRow("a program is gone")
            << QStringList{"Gone", "Plain", "Tui"} << true << QList<QStringList>{plain, tui}
            << QStringList{"Gone|" + gone};
        // The failures are listed in the order of the pending entries, Tui before Gone, as the
        // status joins them in that order. Plain comes last and must still start.
        QTest::newRow("no terminal installed")
            << QStringList{"Tui", "Gone", "Plain"} << false << QList<QStringList>{plain}
            << QStringList{"Tui|" + Strings::text("reason.noTerminal"), "Gone|" + gone};
    }
    void reopeningRealEntries() {
        QFETCH(QStringList, pending);
        QFETCH(bool, terminalInstalled);
        QFETCH(QList<QStringList>, started);
        QFETCH(QStringList, failures);
        QTemporaryDir dir;
        const QString records = dir.filePath("records"), bin = dir.filePath("bin");
        QDir().mkpath(records);
        QDir().mkpath(bin);
        // The fake terminal is a link to the recording helper. It writes down its own arguments
        // and does not run the command after -e, so a terminal start shows up as one record.
        if (terminalInstalled)
            QVERIFY(QFile::link(recordArgsHelper(), bin + "/x-terminal-emulator"));
        const QMap<QString, QString> lines{
            {"Plain", "Exec=" + recordArgsHelper() + " --plain"},
            {"Tui", "Terminal=true\nExec=" + recordArgsHelper() + " --tui"},
            {"Gone", "Exec=/nonexistent/tarnwick-gone %F"}};
        QStringList paths;
        for (const QString& name : pending)
            paths << writeEntry(dir, name, lines.value(name));
        ControllerRig rig;
        rig.fake.workspace->launcher =
            std::make_unique<DesktopApplications>("/proc", QStringList{dir.filePath("share")});
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; });
        rig.fake.platform.settings->setValue("pendingReopen", paths);
        rig.start();
        QTRY_COMPARE(rig.c->presence(), DiskPresence::unmounted());
        const ScopedVariable record("TARNWICK_RECORD_ARGS", records.toUtf8());
        // Only the fake terminal can be found, whatever this machine has.
        const ScopedVariable path("PATH", bin.toUtf8());
        const ScopedVariable terminal("TERMINAL", QByteArray());

        rig.c->reattach();
        QStringList named;
        // The name ends at the first bar and everything after it is the reason, so a reason may
        // itself contain a bar.
        for (const QString& failure : failures)
            named << Strings::format("error.reopenApp", failure.section(u'|', 0, 0),
                                     failure.section(u'|', 1));
        const QString status = named.isEmpty() ? Strings::text("step.reopened")
                                               : Strings::format("error.reopen", named.join("; "));
        QTRY_COMPARE(rig.c->status(), status);
        for (QStringList& argv : started)
            argv.replaceInStrings(QRegularExpression("^@"), dir.path());
        std::sort(started.begin(), started.end());
        QTRY_COMPARE(recordedArgv(records), started);
    }

    void reopenWithNothingPendingChangesNothing() {
        ControllerRig rig;
        rig.start();
        QTRY_VERIFY(rig.settled());
        // The spy is attached after the controller has settled, so status changes from the start
        // are not counted.
        QSignalSpy status(rig.c.get(), &TarnwickController::statusChanged);
        rig.c->reopenPending();
        QTest::qWait(20);
        QCOMPARE(status.size(), 0);
    }

    void wake_data() {
        QTest::addColumn<bool>("autoMount");
        QTest::addColumn<QString>("drive"); // unmounted, absent, mounted, locked
        QTest::addColumn<bool>("failedBefore");
        QTest::addColumn<bool>("mounts");
        QTest::newRow("unmounted, setting on") << true << "unmounted" << false << true;
        QTest::newRow("unmounted, setting off") << false << "unmounted" << false << false;
        QTest::newRow("unplugged while asleep") << true << "absent" << false << false;
        QTest::newRow("mounted by the system") << true << "mounted" << false << false;
        // A failure left over from an earlier detach must not keep the wake from mounting, and the
        // phase has to return to idle afterwards.
        QTest::newRow("failed before") << true << "unmounted" << true << true;
        QTest::newRow("locked: its passphrase is not at hand")
            << true << "locked" << false << false;
    }
    void wake() {
        QFETCH(bool, autoMount);
        QFETCH(QString, drive);
        QFETCH(bool, failedBefore);
        QFETCH(bool, mounts);
        ControllerRig rig;
        rig.fake.platform.settings->setValue("autoMountOnWake", autoMount);
        rig.start();
        if (failedBefore) {
            // Both the normal and the forced unmount are made to fail, so the detach ends in the
            // failed phase whichever way it goes.
            rig.fake.disk->unmountResult = rig.fake.disk->forceResult =
                DiskOutcome::failure("busy");
            rig.c->detach(false);
            QTRY_VERIFY(rig.c->phase().is(Phase::Kind::failed));
        }
        // The drive changes without a refresh being requested, as it would during sleep. The
        // controller is to learn of it through the wake.
        rig.fake.disk->set(ControllerRig::uuid, [&](auto& v) {
            v.mounted = drive == "mounted";
            v.attached = drive != "absent";
            if (drive == "locked") v.passphrase = "pw";
            v.locked = drive == "locked";
        });
        QSignalSpy candidates(rig.c.get(), &TarnwickController::candidatesChanged);
        const auto before = rig.fake.clock->elapsed();
        emit rig.fake.events->woke();
        QTRY_VERIFY(candidates.size() >= 1); // a refresh after the wake
        // The wake is followed by a pause before the controller looks at the drive. The spy was
        // attached just before the signal, so the first change it counts must not come earlier
        // than three seconds of virtual time.
        QVERIFY(rig.fake.clock->elapsed() - before >= 3000ms);
        // A mount may follow the refresh, so the calls are compared only after the last task has
        // ended. Otherwise the rows that expect no mount could pass too early.
        QTRY_VERIFY(rig.c->activeTasks() == 0);
        QCOMPARE(rig.fake.disk->calls().contains("mountDisk disk5"), mounts);
        QVERIFY(!rig.fake.disk->calls().contains("unlockDisk disk5"));
        // A locked drive met on waking is no failure: the phase stays idle and no error is shown
        // for an unlock that was not tried.
        if (mounts || drive == "locked") QCOMPARE(rig.c->phase(), Phase::idle());
        if (drive == "absent") QCOMPARE(rig.c->presence(), DiskPresence::absent());
    }

    void wakeWhileADetachRuns() {
        ControllerRig rig;
        rig.start();
        rig.addHolder(70, "slow", {{"3", u'r'}});
        // Holding back the scans keeps the detach at work until openScans(), so the wake is
        // certain to arrive in the middle of it.
        rig.closeScans();
        rig.c->detach(false);
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; });
        emit rig.fake.events->woke();
        QTRY_COMPARE(rig.c->presence(), DiskPresence::unmounted()); // the refresh still runs
        rig.openScans();
        QTRY_VERIFY(rig.c->activeTasks() == 0);
        // The drive was seen as unmounted while the detach was running, and still no mount may
        // follow, not even once the detach has ended. Mounting then would undo what the user had
        // asked for.
        QVERIFY(!rig.fake.disk->calls().contains("mountDisk disk5"));
    }
};

// This main function sets up a core application without a GUI, so the tests need no display. The
// moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestReattach)
#include "tst_reattach.moc"
