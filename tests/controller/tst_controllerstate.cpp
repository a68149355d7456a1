// The controller's state, settings and refresh, on the fake platform.
#include "ControllerRig.h"
#include "controller/SettingValues.h"
#include "controller/Timing.h"
#include "platform/Strings.h"
#include "ui/MenuLayout.h"

using FileLists = QMap<QString, QStringList>;
using namespace std::chrono_literals;

// Drives a TarnwickController on fake services and checks the state, stored settings and counters
// it ends up with. A test arranges the fake drive, volumes and settings first, because the
// controller reads them once start() builds it, and then acts through refresh requests, announced
// events, the test clock or a detach. Looks at the drive and scans end asynchronously, so results
// are awaited with QTRY checks, and counters are compared once activeTasks() is back to 0. A
// restart is played by putting a new SettingsStore on the same path into the platform before a
// controller is made. Each test that needs a controller builds its own rig, so no state passes
// between tests.
class TestControllerState : public QObject {
    Q_OBJECT
  private slots:
    // Volumes are emptied before the start so that the first refresh has no candidate to choose,
    // and start(false) stores no UUID. The switches checked here therefore show the values used
    // when their keys are absent.
    void firstStartWithAnEmptyStore() {
        ControllerRig rig;
        rig.fake.volumes->setVolumes({});
        rig.start(false);
        QCOMPARE(rig.c->volumeUUID(), std::nullopt);
        QVERIFY(rig.c->autoMountOnWake());
        QVERIFY(rig.c->reopenApps());
        QVERIFY(!rig.c->powerOffAfterDetach()); // the drive stays on unless asked
        QVERIFY(rig.c->pendingReopen().isEmpty());
        QCOMPARE(rig.c->presence(), DiskPresence::absent());
        QCOMPARE(rig.c->phase(), Phase::idle());
        // A choice that is never made cannot be awaited, so the event loop runs for a while to let
        // the first refresh end before the UUID is checked again.
        QTest::qWait(50);
        QCOMPARE(rig.c->volumeUUID(), std::nullopt); // no candidates: nothing chosen
        QVERIFY(!rig.fake.reopenSettings().contains("volumeUUID"));
    }

    // Values that are neither a list nor text give an empty list. A list of one path must come
    // back the same as a longer one, although the settings file writes it differently.
    void storedValuesOfTheWrongType_data() {
        QTest::addColumn<QVariant>("pending");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a number") << QVariant(5) << QStringList{};
        QTest::newRow("a map") << QVariant(QVariantMap{{"a", 1}}) << QStringList{};
        QTest::newRow("two paths")
            << QVariant(QStringList{"/a, b.desktop", "/c"}) << QStringList{"/a, b.desktop", "/c"};
        QTest::newRow("one path") << QVariant(QStringList{"/only"}) << QStringList{"/only"};
    }
    // The drive is unmounted because a mounted one would have its pending applications reopened
    // and the list emptied before it could be compared.
    void storedValuesOfTheWrongType() {
        QFETCH(QVariant, pending);
        QFETCH(QStringList, expected);
        ControllerRig rig;
        rig.fake.platform.settings->setValue("pendingReopen", pending);
        rig.fake.platform.settings->setValue("autoMountOnWake", QVariantList{1});
        // The new store must be in place before start(), since the controller takes its settings
        // from the platform it is given.
        rig.fake.platform.settings = std::make_unique<SettingsStore>(rig.fake.settingsPath);
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; }); // no reopening
        rig.start(true);
        QCOMPARE(rig.c->pendingReopen(), expected);
        // A value of the wrong type is not treated as a missing one: autoMountOnWake is true when
        // its key is absent, but the stored list {1} reads as false. The untouched reopenApps
        // keeps its true.
        QVERIFY(!rig.c->autoMountOnWake());
        QVERIFY(rig.c->reopenApps());
    }

    // A list counts as a whole or not at all. With "/a" and "b.desktop" the relative second entry
    // empties the result, so "/a" is lost too.
    void storedListsHoldAbsolutePaths_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one path as text")
            << QVariant("/apps/A.desktop") << QStringList{"/apps/A.desktop"};
        // A number written by hand in a settings file is read back as text, so text alone proves
        // nothing; it has to begin as an absolute path does.
        QTest::newRow("a number as text") << QVariant("5") << QStringList{};
        QTest::newRow("empty text") << QVariant("") << QStringList{};
        QTest::newRow("paths") << QVariant(QStringList{"/a", "/b"}) << QStringList{"/a", "/b"};
        QTest::newRow("a relative path among them")
            << QVariant(QStringList{"/a", "b.desktop"}) << QStringList{};
        QTest::newRow("texts in a variant list")
            << QVariant(QVariantList{"/a", "/b"}) << QStringList{"/a", "/b"};
        // A QVariant holding 5 would convert to the text "5". The entry is refused, and with it
        // the whole list.
        QTest::newRow("a number in a variant list")
            << QVariant(QVariantList{"/a", 5}) << QStringList{};
        // Bytes would convert to the text "/a" as well, yet give nothing: the type of the value
        // decides, not whether it can be converted.
        QTest::newRow("bytes") << QVariant(QByteArray("/a")) << QStringList{};
        QTest::newRow("nothing") << QVariant() << QStringList{};
    }
    void storedListsHoldAbsolutePaths() {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, expected);
        QCOMPARE(SettingValues::textList(stored), expected);
    }

    // Files written by hand, each read by a store that has never seen it (QSettings shares
    // what it read of a file between the stores of one process).
    void handWrittenSettingsAfterARestart_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("pending");
        QTest::newRow("a number") << QByteArray("pendingReopen=5") << QStringList{};
        QTest::newRow("one path") << QByteArray("pendingReopen=/apps/Editor.desktop")
                                  << QStringList{"/apps/Editor.desktop"};
        // QSettings splits an unquoted value at its commas and drops the space after them, so this
        // line is read as a list of two texts and not as one path with a comma in it.
        QTest::newRow("two paths") << QByteArray("pendingReopen=/apps/A.desktop, /apps/B.desktop")
                                   << QStringList{"/apps/A.desktop", "/apps/B.desktop"};
        // Read as the list "/apps/A.desktop" and "5"; the second is no absolute path, so nothing
        // is pending.
        QTest::newRow("a path and a number")
            << QByteArray("pendingReopen=/apps/A.desktop, 5") << QStringList{};
        QTest::newRow("nothing after the sign") << QByteArray("pendingReopen=") << QStringList{};
    }
    void handWrittenSettingsAfterARestart() {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, pending);
        ControllerRig rig;
        const QString path = rig.fake.dir.filePath("by-hand.ini");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // QSettings keeps keys without a group under [General], so both lines are found by their
        // bare names.
        file.write("[General]\n" + line + "\nvolumeUUID=" + ControllerRig::uuid.toUtf8() + "\n");
        // Closing writes out what QFile still buffers; the store opened next on this path would
        // otherwise find the file incomplete.
        file.close();
        rig.fake.platform.settings = std::make_unique<SettingsStore>(path);
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; }); // no reopening
        // The UUID comes from the file. start(true) would store it through the settings, and the
        // next check would no longer show that the handwritten file was read.
        rig.start(false);
        QCOMPARE(rig.c->volumeUUID(), std::optional<QString>(ControllerRig::uuid));
        QCOMPARE(rig.c->pendingReopen(), pending);
    }

    // The documents of pending applications, under a key of their own that older versions do
    // not know: read back after a restart, beside a "pendingReopen" that reads as before.
    void pendingDocumentsAfterARestart_data() {
        QTest::addColumn<QVariant>("stored"); // "pendingReopenFiles"; invalid: no such key
        QTest::addColumn<FileLists>("expected");
        const QString a = "/apps/A.desktop", b = "/apps/B.desktop";
        QTest::newRow("settings from before documents") << QVariant() << FileLists{};
        QTest::newRow("documents of pending applications")
            << QVariant(QVariantMap{{a, QStringList{"/m/song.ogg", "/m/b c.txt"}},
                                    {b, QStringList{"/m/notes.txt"}}})
            << FileLists{{a, {"/m/song.ogg", "/m/b c.txt"}}, {b, {"/m/notes.txt"}}};
        // Text stands for a list of one here too, by the same rule as for the pending
        // applications.
        QTest::newRow("one document, as text")
            << QVariant(QVariantMap{{a, "/m/song.ogg"}}) << FileLists{{a, {"/m/song.ogg"}}};
        // Only A and B are pending in this test, so the documents stored for C are dropped while
        // those of A stay.
        QTest::newRow("an application no longer pending")
            << QVariant(QVariantMap{{a, QStringList{"/m/x"}}, {"/apps/C.desktop", "/m/y"}})
            << FileLists{{a, {"/m/x"}}};
        // A bad document costs its own application all its documents and no other: the 5 drops the
        // entry of A including "/m/x", and B keeps "/m/y".
        QTest::newRow("an entry with something else in it")
            << QVariant(QVariantMap{{a, QVariantList{"/m/x", 5}}, {b, QStringList{"/m/y"}}})
            << FileLists{{b, {"/m/y"}}};
        QTest::newRow("a relative path")
            << QVariant(QVariantMap{{a, QStringList{"m/x"}}}) << FileLists{};
        QTest::newRow("a list, not a map") << QVariant(QStringList{a, "/m/x"}) << FileLists{};
        QTest::newRow("text") << QVariant("/m/x") << FileLists{};
        QStringList many;
        for (int i = 0; i < 20; ++i)
            many << "/m/" + QString::number(i);
        // Of the 20 documents "/m/0" to "/m/19" the first 16 are kept, up to "/m/15", in their
        // stored order.
        QTest::newRow("more than a few")
            << QVariant(QVariantMap{{a, many}}) << FileLists{{a, many.mid(0, 16)}};
    }
    void pendingDocumentsAfterARestart() {
        QFETCH(QVariant, stored);
        QFETCH(FileLists, expected);
        ControllerRig rig;
        const QStringList pending{"/apps/A.desktop", "/apps/B.desktop"};
        rig.fake.platform.settings->setValue("pendingReopen", pending);
        // An invalid QVariant means that the key is not written at all, which is what a settings
        // file without documents looks like.
        if (stored.isValid()) rig.fake.platform.settings->setValue("pendingReopenFiles", stored);
        rig.fake.platform.settings = std::make_unique<SettingsStore>(rig.fake.settingsPath);
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; }); // no reopening
        rig.start();
        QCOMPARE(rig.c->pendingReopen(), pending);
        // Whatever is wrong with the stored documents, the applications themselves stay pending,
        // as the comparison before this one shows.
        QCOMPARE(rig.c->pendingReopenFiles(), expected);
        // The list of applications is stored exactly as before.
        QCOMPARE(rig.fake.reopenSettings().value("pendingReopen").toStringList(), pending);
    }

    void aOnePathListIsWrittenAsText() {
        // Why text that is an absolute path counts as a list.
        FakePlatform fake;
        fake.platform.settings->setValue("pendingReopen", QStringList{"/apps/Editor.desktop"});
        QFile file(fake.settingsPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The line breaks on both sides make this a match of the whole line: the path stands there
        // without quotes or any sign that it was a list.
        QVERIFY(file.readAll().contains("\npendingReopen=/apps/Editor.desktop\n"));
        // A store on the original path could answer with the list this process still remembers. A
        // path no store has opened forces the text to be parsed.
        const QString copy = fake.dir.filePath("copy.ini");
        QVERIFY(QFile::copy(fake.settingsPath, copy));
        const QVariant read = SettingsStore(copy).value("pendingReopen");
        QCOMPARE(read.typeId(), QMetaType::QString);
        QCOMPARE(SettingValues::textList(read), QStringList{"/apps/Editor.desktop"});
    }

    void settingsSurviveARestart() {
        ControllerRig rig;
        rig.start();
        rig.c->setAutoMountOnWake(false);
        rig.c->setReopenApps(false);
        rig.c->setPowerOffAfterDetach(true);
        // A second store on the same file shows that the setters have already stored their values,
        // without the controller having to end first.
        const SettingsStore again = rig.fake.reopenSettings();
        QCOMPARE(again.value("autoMountOnWake").toString(), "false");
        QCOMPARE(again.value("powerOffAfterDetach").toString(), "true");
        // The first controller ends before the store in the platform it was built on is replaced.
        rig.c.reset();
        rig.fake.platform.settings = std::make_unique<SettingsStore>(rig.fake.settingsPath);
        // This start stores the UUID again but none of the three switches, so their values can
        // only come from the file. All three differ from what an empty store gives.
        rig.start();
        QVERIFY(!rig.c->autoMountOnWake());
        QVERIFY(!rig.c->reopenApps());
        QVERIFY(rig.c->powerOffAfterDetach());
    }

    // The chosen drive's name is kept beside its UUID: unplugged, after a restart, it is still
    // known by name; choosing another drive names that one at once.
    void theDrivesNameSurvivesARestartUnplugged() {
        ControllerRig rig;
        rig.start();
        QCOMPARE(rig.c->volumeName(), "storage");
        QCOMPARE(rig.fake.reopenSettings().value("volumeName").toString(), "storage");
        rig.c.reset();
        // The disk service and the volume list are separate fakes, so unplugging has to be told to
        // both.
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.attached = false; });
        rig.fake.volumes->setVolumes({});
        rig.fake.platform.settings = std::make_unique<SettingsStore>(rig.fake.settingsPath);
        // The UUID is still in the store. start(true) would wait for a presence other than absent,
        // which an unplugged drive never reaches.
        rig.start(false);
        QCOMPARE(rig.c->volumeName(), "storage"); // before any look at the drive
        // The first look may have ended already: a fast probe's answer is applied at once.
        QTRY_COMPARE(rig.c->activeTasks(), 0);
        QCOMPARE(rig.c->probes(), 1u);
        QCOMPARE(rig.c->presence(), DiskPresence::absent());
        QCOMPARE(rig.c->volumeName(), "storage");
        // The chosen drive stays in the picker under its stored name although no candidate is
        // attached; its last field is empty.
        QCOMPARE(pickerEntries(*rig.c),
                 (QList<DiskService::Candidate>{{ControllerRig::uuid, "storage", {}}}));

        const QString photos = rig.fake.dir.filePath("photos");
        QDir().mkpath(photos);
        rig.fake.volumes->media = {rig.fake.dir.path() + "/"};
        rig.fake.disk->add("PHOTOS-UUID", {"photos", "disk6", photos, true, true});
        rig.fake.volumes->setVolumes({{photos, true, false, false, "PHOTOS-UUID", "photos"}});
        rig.c->requestRefresh();
        QTRY_COMPARE(rig.c->candidates().size(), 1);
        // The candidate must be known by now: the name is compared without running the event loop
        // in between, so it cannot come from a later look at the new drive.
        rig.c->setVolumeUUID("PHOTOS-UUID");
        QCOMPARE(rig.c->volumeName(), "photos");
        QCOMPARE(rig.fake.reopenSettings().value("volumeName").toString(), "photos");
    }

    // A drive plugged in and not mounted waits to be mounted; one unmounted after it was
    // mounted was detached, and is safe to remove; unplugged and plugged in again, it waits.
    void greetedByWhatHappenedToIt() {
        ControllerRig rig;
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; });
        rig.start();
        // A failed QCOMPARE returns only from this lambda, not from the test. The caller therefore
        // asks currentTestFailed() after each use, or it would go on with a wrong state.
        const auto expect = [&rig](const char* state, const QString& symbol, bool ready) {
            QCOMPARE(rig.c->stateText(), Strings::text(state));
            QCOMPARE(rig.c->menuBarSymbol(), symbol);
            const MenuLayout shown = menuLayout(MenuFacts::of(*rig.c));
            QCOMPARE(shown.readyToMount, ready);
            QCOMPARE(shown.symbolColor,
                     ready ? MenuLayout::SymbolColor::secondary : MenuLayout::SymbolColor::safe);
        };
        QTRY_COMPARE(rig.c->presence(), DiskPresence::unmounted());
        expect("state.attached", "externaldrive", true);
        if (QTest::currentTestFailed()) return;

        rig.c->reattach();
        QTRY_VERIFY(rig.c->presence().isMounted());
        // The presence can turn mounted while the mount workflow is still finishing, so the detach
        // waits for both.
        QTRY_VERIFY(rig.settled());
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->presence(), DiskPresence::unmounted());
        expect("state.unmounted", "externaldrive.badge.checkmark", false);
        if (QTest::currentTestFailed()) return;

        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.attached = false; });
        rig.c->requestRefresh();
        // The absence has to be seen by a refresh of its own. If the drive were back before that,
        // the controller would see unmounted both times and go on calling it detached.
        QTRY_COMPARE(rig.c->presence(), DiskPresence::absent());
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.attached = true; });
        rig.c->requestRefresh();
        QTRY_COMPARE(rig.c->presence(), DiskPresence::unmounted());
        expect("state.attached", "externaldrive", true);
        if (QTest::currentTestFailed()) return;
    }

    void choosingTheSameDriveRefreshesNothing() {
        ControllerRig rig;
        rig.start();
        // A refresh announces its candidates, so the number of these signals stands for the number
        // of refreshes.
        QSignalSpy candidates(rig.c.get(), &TarnwickController::candidatesChanged);
        QSignalSpy uuidSpy(rig.c.get(), &TarnwickController::volumeUUIDChanged);
        rig.c->setVolumeUUID(ControllerRig::uuid);
        QCOMPARE(uuidSpy.size(), 1); // announced although equal
        QTest::qWait(50);
        QCOMPARE(candidates.size(), 0); // no refresh ran
        // Choosing no drive removes the key from the store instead of keeping an empty value, and
        // does so before the call returns.
        rig.c->setVolumeUUID(std::nullopt);
        QVERIFY(!rig.fake.reopenSettings().contains("volumeUUID"));
        QTRY_COMPARE(candidates.size(), 1); // a change: one refresh
    }

    void firstRefreshChoosesStorage_data() {
        QTest::addColumn<QString>("secondName");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("prefers storage") << "storage"
                                         << "uuid-2";
        // The name is compared with its case: "Storage" is not "storage", so no drive is preferred
        // and the first in the volume list is taken.
        QTest::newRow("else the first") << "Storage"
                                        << "uuid-1";
    }
    void firstRefreshChoosesStorage() {
        QFETCH(QString, secondName);
        QFETCH(QString, chosen);
        ControllerRig rig;
        // Both drives are mounted at the rig's real folder, so space can be measured whichever is
        // chosen. The paths in the volume list need not exist.
        rig.fake.disk->add("uuid-1", {"Other", "disk2", rig.mountPath, true, true});
        rig.fake.disk->add("uuid-2", {secondName, "disk3", rig.mountPath, true, true});
        rig.fake.volumes->setVolumes(
            {{"/media/u/Other", true, false, false, "uuid-1", "Other"},
             {"/media/u/" + secondName, true, false, false, "uuid-2", secondName}});
        rig.start(false);
        QTRY_COMPARE(rig.c->volumeUUID(), std::optional<QString>(chosen));
        QCOMPARE(rig.fake.reopenSettings().value("volumeUUID").toString(), chosen);
        // The choice's own refresh fills the rest.
        QTRY_VERIFY(rig.c->presence().isMounted());
        QVERIFY(rig.c->totalBytes() > 0);
        // The container tells the two drives apart, which share a mount point, and so shows that
        // the chosen one was looked at.
        QCOMPARE(rig.c->container(), chosen == "uuid-1" ? "disk2" : "disk3");
    }

    // The refresh ticks on the clock. While the drive is simply mounted each interval the test
    // clock moves on measures its space, a shorter move nothing, two intervals at once twice,
    // and the tick once the last look is a full-look interval old looks in full; an
    // announcement looks at once. Unmounted, the drive is looked at in full on every tick.
    void theRefreshTicksOnTheClock() {
        ControllerRig rig;
        rig.start();
        // start() returns as soon as the drive is seen, when work may still be under way. Counters
        // read before it ends would be too low a base.
        QTRY_COMPARE(rig.c->activeTasks(), 0);
        const quint64 probes = rig.c->probes();
        const quint64 spaces = rig.c->spaceLooks();
        // Waits for the looks a move sets off, so that the counters can be compared directly after
        // it.
        const auto moveOn = [&rig](Clock::Duration by) {
            rig.fake.clock->advance(by);
            QTRY_COMPARE(rig.c->activeTasks(), 0);
        };
        for (quint64 tick = 1; tick <= 3; ++tick) {
            moveOn(Timing::refreshInterval);
            QCOMPARE(rig.c->spaceLooks(), spaces + tick);
        }
        moveOn(Timing::refreshInterval - 1ms);
        QCOMPARE(rig.c->spaceLooks(), spaces + 3);
        // The clock stood 1 ms short of the fourth tick. This move reaches the fourth and the
        // fifth together, and both are counted: 3 + 2 = 5.
        moveOn(1ms + Timing::refreshInterval);
        QCOMPARE(rig.c->spaceLooks(), spaces + 5);
        QCOMPARE(rig.c->probes(), probes);
        QVERIFY(rig.c->totalBytes() > 0);
        const int ticksPerLook = int(Timing::fullLookInterval / Timing::refreshInterval);
        // Five intervals have passed, so this brings the clock to 1 ms before the full-look
        // interval, counted from the first look. The next millisecond must make the difference.
        moveOn(Timing::fullLookInterval - 5 * Timing::refreshInterval - 1ms);
        QCOMPARE(rig.c->probes(), probes);
        moveOn(1ms);
        QCOMPARE(rig.c->probes(), probes + 1);
        // The tick that looks in full does not count as a space look. Were the full-look interval
        // 10 refresh intervals long, nine ticks would measure space and the tenth would look in
        // full.
        QCOMPARE(rig.c->spaceLooks(), spaces + quint64(ticksPerLook) - 1);
        emit rig.fake.events->volumesChanged();
        QTRY_COMPARE(rig.c->probes(), probes + 2);

        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; });
        emit rig.fake.events->volumesChanged();
        QTRY_COMPARE(rig.c->presence().kind, DiskPresence::Kind::unmounted);
        const quint64 unmounted = rig.c->probes();
        moveOn(Timing::refreshInterval);
        moveOn(Timing::refreshInterval);
        QCOMPARE(rig.c->probes(), unmounted + 2);
        // Unchanged since the drive was mounted: an unmounted drive has no space to measure, so
        // both ticks went to full looks.
        QCOMPARE(rig.c->spaceLooks(), spaces + quint64(ticksPerLook) - 1);
    }

    // A drive given by UUID, as the command line gives it: one look at start, its answer awaited
    // without asking for another, and the user's settings neither read nor written.
    void aGivenDriveIsLookedAtOnceAndKeepsNoSettings() {
        ControllerRig rig;
        // Another drive's UUID and a pending application are stored so that reading or overwriting
        // the user's settings would show.
        rig.fake.platform.settings->setValue("volumeUUID", "another-drive");
        rig.fake.platform.settings->setValue("pendingReopen", QStringList{"/apps/A.desktop"});
        rig.startGiven();
        QCoro::waitFor(rig.c->firstLook());
        QCOMPARE(rig.c->probes(), 1u);
        QCOMPARE(rig.c->presence(), DiskPresence::mounted(rig.mountPath));
        QCOMPARE(rig.c->volumeName(), "storage");
        QCOMPARE(rig.c->volumeUUID(), std::optional<QString>(ControllerRig::uuid));
        QVERIFY(rig.c->pendingReopen().isEmpty());
        // This is true for an empty store, so a controller for a given drive turns reopening off
        // by itself.
        QVERIFY(!rig.c->reopenApps());
        QTRY_COMPARE(rig.c->activeTasks(), 0);
        // Counted again once all work has ended, to catch a second look that starts after the
        // first was answered.
        QCOMPARE(rig.c->probes(), 1u);
        const SettingsStore stored = rig.fake.reopenSettings();
        QCOMPARE(stored.value("volumeUUID"), QVariant("another-drive"));
        // A drive chosen in the settings has its name stored beside the UUID; a given one leaves
        // no such key behind.
        QVERIFY(!stored.contains("volumeName"));
    }

    // A mount raises a mount-table event and a disk-service signal at once: one probe at a time,
    // and requests during a probe ask for exactly one more, whose answer is applied last.
    void requestsDuringAProbeAskForOneMore() {
        ControllerRig rig;
        rig.start();
        QTRY_COMPARE(rig.c->activeTasks(), 0);
        const quint64 before = rig.c->probes();
        // Holds the lookup of the next probe, which keeps that probe under way while further
        // requests arrive.
        rig.fake.disk->closeLookups();
        rig.c->requestRefresh();
        QTRY_COMPARE(rig.fake.disk->waitingLookups(), 1); // with the mounted drive's answer
        // Changed only after the held lookup has its answer, so the two probes give different
        // answers and their order can be told.
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; });
        QList<DiskPresence> applied;
        connect(rig.c.get(), &TarnwickController::presenceChanged, this,
                [&] { applied << rig.c->presence(); });
        for (int request = 0; request < 3; ++request)
            rig.c->requestRefresh();
        rig.fake.disk->openLookups();
        QTRY_COMPARE(rig.c->activeTasks(), 0);
        // One probe was under way, and the three requests made during it became one more: two in
        // all, not four.
        QCOMPARE(rig.c->probes(), before + 2);
        QCOMPARE(applied, (QList<DiskPresence>{DiskPresence::mounted(rig.mountPath),
                                               DiskPresence::unmounted()}));
    }

    void refreshOfUnmountedAndAbsentDrives() {
        ControllerRig rig;
        rig.start();
        QCOMPARE(rig.c->volumeName(), "storage");
        QVERIFY(rig.c->freeBytes() > 0);
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; });
        rig.c->requestRefresh();
        QTRY_COMPARE(rig.c->presence(), DiskPresence::unmounted());
        // The space belongs to a mounted volume and is cleared with it, while the container stays
        // known even after the drive is gone.
        QCOMPARE(rig.c->freeBytes(), 0);
        QCOMPARE(rig.c->totalBytes(), 0);
        QCOMPARE(rig.c->container(), ControllerRig::disk);
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.attached = false; });
        rig.c->requestRefresh();
        QTRY_COMPARE(rig.c->presence(), DiskPresence::absent());
        QCOMPARE(rig.c->volumeName(), "storage"); // kept from before
        QCOMPARE(rig.c->container(), ControllerRig::disk);
    }

    // The drive is unmounted at the start so that the pending list lasts until the drive is
    // mounted, which here happens outside the controller's own workflow.
    void becomingMountedClearsFailureAndReopens() {
        ControllerRig rig;
        rig.fake.platform.settings->setValue("pendingReopen", QStringList{"/apps/Editor.desktop"});
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; });
        rig.start(true);
        QTRY_COMPARE(rig.c->presence(), DiskPresence::unmounted());
        // The refused mount brings the controller into the failed phase and leaves the drive
        // unmounted and the application pending.
        rig.fake.disk->mountResult = DiskOutcome::failure("no");
        rig.c->reattach();
        QTRY_VERIFY(rig.c->phase().is(Phase::Kind::failed));
        // Mounted by someone else now: the next refresh clears the failure and reopens.
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = true; });
        emit rig.fake.events->volumesChanged();
        QTRY_COMPARE(rig.c->phase(), Phase::idle());
        QTRY_COMPARE(rig.fake.workspace->opened, QStringList{"/apps/Editor.desktop"});
        QVERIFY(rig.c->pendingReopen().isEmpty());
    }

    // The first look takes the drive from absent to mounted, which counts as becoming mounted and
    // so reopens what was pending.
    void startingWithTheDriveMountedReopens() {
        ControllerRig rig;
        rig.fake.platform.settings->setValue("pendingReopen", QStringList{"/apps/A.desktop"});
        rig.start();
        QTRY_COMPARE(rig.fake.workspace->opened, QStringList{"/apps/A.desktop"});
        // The stored list is emptied too; otherwise the next start would open the same
        // applications again.
        QVERIFY(rig.fake.reopenSettings().value("pendingReopen").toStringList().isEmpty());
    }

    void timerTicksWhileWorkingStartNoRefresh() {
        ControllerRig rig;
        rig.start();
        QSignalSpy candidates(rig.c.get(), &TarnwickController::candidatesChanged);
        rig.fake.processes->stubborn.insert(70);
        rig.addHolder(70, "slow", {{"3", u'r'}});
        // Every permit is taken before the detach begins, so its scan blocks on a worker thread
        // and the phase stays working until openScans().
        rig.closeScans();
        rig.c->detach(false);
        QCOMPARE(rig.c->phase(), Phase::working());
        rig.c->timerTick();
        QTest::qWait(20);
        QCOMPARE(candidates.size(), 0);
        emit rig.fake.events->volumesChanged(); // a mount notification still refreshes
        QTRY_COMPARE(candidates.size(), 1);
        // The scan has to be let go before the test ends: the rig's destructor waits up to 10
        // seconds for the controller's tasks.
        rig.openScans();
        QTRY_VERIFY(rig.settled());
        rig.c->timerTick();
        QTRY_COMPARE(candidates.size(), 2);
    }

    // The program's end waits for the work under way: a detach held in its scan ends first.
    void finishingWaitsForTheWorkUnderWay() {
        ControllerRig rig;
        rig.start();
        rig.closeScans();
        // Declared after the rig, so it runs before the rig's destructor waits for the held scan.
        // When the test passes the gate is opened twice, which only leaves spare permits.
        const auto reopen = qScopeGuard([&rig] { rig.openScans(); }); // also when a check fails
        rig.c->detach(false);
        QCoro::Task<> finished = rig.c->finishWork();
        // Gives the task a chance to end too early, which the next check would catch.
        QCoreApplication::processEvents();
        QVERIFY(!finished.isReady());
        // Only the detach is counted. Waiting in finishWork() is no task itself, or it would wait
        // for its own end.
        QCOMPARE(rig.c->activeTasks(), 1);
        rig.openScans();
        QTRY_VERIFY(finished.isReady());
        QCOMPARE(rig.c->activeTasks(), 0);
        // The detach was carried through to its unmount and not dropped when the program was asked
        // to end.
        QCOMPARE(rig.fake.disk->calls(), QStringList{"unmountDisk disk5"});
    }

    void derivedValues() {
        ControllerRig rig;
        rig.start();
        QCOMPARE(rig.c->menuBarSymbol(), "externaldrive.fill");
        QCOMPARE(rig.c->stateText(), Strings::text("state.mounted"));
        rig.addHolder(70, "slow", {{"3", u'r'}});
        rig.closeScans();
        rig.c->detach(false);
        QCOMPARE(rig.c->menuBarSymbol(), "externaldrive.badge.timemachine");
        rig.openScans();
        QTRY_VERIFY(rig.c->phase().is(Phase::Kind::blocked));
        // Blocked needs the user: the icon says so.
        QCOMPARE(rig.c->menuBarSymbol(), "externaldrive.badge.exclamationmark");
        rig.c->cancelDetach();
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; });
        rig.c->requestRefresh();
        // The drive was mounted before, so it counts as detached although something else unmounted
        // it. One that was never mounted would show the plain "externaldrive".
        QTRY_COMPARE(rig.c->menuBarSymbol(), "externaldrive.badge.checkmark");
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.attached = false; });
        rig.c->requestRefresh();
        QTRY_COMPARE(rig.c->menuBarSymbol(), "externaldrive.badge.xmark");
        QCOMPARE(rig.c->stateText(), Strings::text("state.absent"));
    }

    void pendingNamesUseTheWorkspace() {
        ControllerRig rig;
        rig.fake.platform.settings->setValue(
            "pendingReopen", QStringList{"/Applications/Some App.app", "/Users/x/Tool"});
        // The drive is mounted at the start, which would reopen the applications and empty the
        // list; with reopening off they stay pending and can be named.
        rig.fake.platform.settings->setValue("reopenApps", false);
        rig.start();
        // The ending ".app" is left out of a name, and a path without an ending gives its last
        // part.
        QCOMPARE(rig.c->pendingNames(), "Some App, Tool");
    }

    void loginItem() {
        ControllerRig rig;
        rig.start();
        QSignalSpy changed(rig.c.get(), &TarnwickController::changed);
        rig.c->setLoginItem(true);
        QVERIFY(rig.fake.loginItem->enabled);
        QCOMPARE(changed.size(), 1);
        rig.fake.loginItem->refusal = "Cannot write the autostart entry";
        rig.c->setLoginItem(false);
        // The refusal reaches the user as status text alone. The phase stays idle, since no work
        // on the drive has failed.
        QCOMPARE(rig.c->status(), "Cannot write the autostart entry");
        QCOMPARE(rig.c->phase(), Phase::idle());
        // A lower bound, because a refused change may announce both the switch and the new status.
        QVERIFY(changed.size() >= 2);
    }
};

// Makes a QCoreApplication without a user interface. The rig installs the texts on that instance,
// and the waits need its event loop.
QTEST_GUILESS_MAIN(TestControllerState)
#include "tst_controllerstate.moc"
