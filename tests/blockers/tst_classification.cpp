#include "blockers/Classification.h"
#include "blockers/UnsavedWork.h"
#include "fakes/FakeWorkspace.h"
#include "platform/ProtectedApplications.h"
#include "platform/Strings.h"

#include <QtTest>

using Policy = RunningApplication::ActivationPolicy;
Q_DECLARE_METATYPE(QList<OpenFile>)

namespace {

// A file manager and a terminal that the classification protects on the system it was built for.
#ifdef __APPLE__
const QString fileManager = QStringLiteral("com.apple.finder");
const QString terminal = QStringLiteral("com.apple.Terminal");
#else
const QString fileManager = QStringLiteral("org.gnome.Nautilus");
const QString terminal = QStringLiteral("org.gnome.Terminal");
#endif

OpenFile fd(const char* name, std::optional<QChar> access = std::nullopt) {
    return {name, access};
}

using Kind = Blocker::Kind;

// A holder as the classification makes it, with what its kind needs.
Blocker held(Kind kind, int pid, const QString& name, const QString& detail = {},
             const AppRef& app = nullptr) {
    return Blocker{.kind = kind, .pid = pid, .name = name, .detail = detail, .app = app};
}

// A process holding files: one that writes is a copy under way.
Blocker program(int pid, const QString& name, qint64 files, bool writing) {
    return Blocker{.kind = writing ? Kind::copy : Kind::program,
                   .pid = pid,
                   .name = name,
                   .files = files,
                   .writing = writing};
}

QStringList appNames(const BlockerReport& r) {
    QStringList names;
    for (const auto& a : r.apps())
        names << a.app->localizedName().value_or("<none>");
    return names;
}

} // namespace

class TestClassification : public QObject {
    Q_OBJECT
  private slots:
    void folderOnlyHoldersAreKept() {
        FakeWorkspace ws;
        const AppRef editor = ws.add(100, "Editor", "org.example.Editor");
        ws.add(200, "XTerm", "debian-xterm"); // a terminal: never asked to quit
        const ProcessTable table{
            {100, {1, 0, "/usr/bin/editor"}}, {101, {100, 0, "/bin/zsh"}},
            {200, {1, 0, "/usr/bin/xterm"}},  {201, {200, 0, "/bin/bash"}},
            {300, {1, 0, "-bash"}},           {301, {1, 0, "/usr/bin/tail -f log"}}};
        const auto r = classifyBlockers({{101, "zsh", {fd("cwd")}},
                                         {100, "editor", {fd("cwd"), fd("rtd")}},
                                         {102, "", {}},
                                         {201, "bash", {fd("cwd")}},
                                         {300, "", {fd("cwd")}},
                                         {301, "tail", {fd("cwd")}}},
                                        table, ws);
        const QString folder = Strings::text("reason.folder");
        const QString shell = Strings::text("reason.shellFolder");
        // An application, whichever of its processes sits in the folder, is asked to quit; a shell
        // is left to the user, named with its terminal's application where there is one.
        QCOMPARE(r.kept(), (QList<Blocker>{held(Kind::folderApp, 101, "Editor", folder, editor),
                                           held(Kind::folderApp, 100, "Editor", folder, editor),
                                           held(Kind::kept, 102, "?", folder),
                                           held(Kind::shell, 201, "XTerm \u00B7 bash", shell),
                                           held(Kind::shell, 300, "-bash", shell),
                                           held(Kind::kept, 301, "tail", folder)}));
        QVERIFY(r.apps().isEmpty() && r.programs().isEmpty());
    }

    void folderAndAnotherEntryIsNotKept() {
        FakeWorkspace ws;
        const auto r = classifyBlockers({{7, "tool", {fd("cwd"), fd("txt", u'r')}}}, {}, ws);
        QVERIFY(r.kept().isEmpty());
        // The working folder keeps it listed but is not counted as one of its files.
        QCOMPARE(r.programs(), (QList<Blocker>{program(7, "tool", 1, false)}));
    }

    void applicationAndItsChildrenAddUp() {
        FakeWorkspace ws;
        auto editor = ws.add(100, "Editor", "org.example.Editor");
        ws.add(102, "Helper", "org.example.Helper", {}, Policy::accessory);
        const ProcessTable table{
            {100, {1, 0, "editor"}}, {101, {100, 0, "worker"}}, {102, {101, 0, "helper"}}};
        const auto r = classifyBlockers({{100, "editor", {fd("3", u'w')}},
                                         {101, "worker", {fd("4"), fd("5")}},
                                         {102, "helper", {fd("cwd"), fd("6", u'r')}}},
                                        table, ws);
        QCOMPARE(r.apps().size(), 1);
        QCOMPARE(r.apps()[0].app, AppRef(editor));
        QCOMPARE(r.apps()[0].files, 4); // the helper's working folder is no file
        QVERIFY(r.programs().isEmpty() && r.kept().isEmpty() && r.daemons().isEmpty());
    }

    void protectedApplication() {
        FakeWorkspace ws;
        const AppRef files = ws.add(50, "Files", fileManager);
        ws.add(60, "Terminal", terminal);
        ws.add(70, std::nullopt, terminal);
        const ProcessTable table{{61, {60, 0, "/bin/zsh"}}, {71, {70, 0, "/bin/bash"}}};
        // The file manager or terminal itself is never quit nor signalled: a signal would close
        // every window it has. The user closes what is on the drive.
        auto r = classifyBlockers({{50, "nautilus", {fd("9", u'r')}}}, table, ws);
        QCOMPARE(r.kept(), (QList<Blocker>{held(Kind::protectedApp, 50, "Files",
                                                Strings::text("reason.protectedReading"))}));
        r = classifyBlockers({{60, "gnome-terminal-", {fd("cwd")}}}, table, ws);
        QCOMPARE(r.kept(), (QList<Blocker>{held(Kind::protectedApp, 60, "Terminal",
                                                Strings::text("reason.protectedFolder"))}));
        QCOMPARE(Blockers::handling(Kind::protectedApp), Handling::leave);
        // Writing, it is copying: waited for under its own name, and never stopped with the
        // copies, as a signal would close its windows.
        r = classifyBlockers({{50, "nautilus", {fd("9", u'w')}}}, table, ws);
        Blocker copying = program(50, "Files", 1, true);
        copying.app = files;
        QCOMPARE(r.group(Blocker::Group::copies), QList<Blocker>{copying});
        QVERIFY(r.apps().isEmpty() && r.kept().isEmpty() && r.programs().isEmpty());
        // A shell in a terminal window goes under the terminal's name, never quit as an app.
        r = classifyBlockers({{61, "zsh", {fd("1", u'u')}}, {71, "bash", {fd("2")}}}, table, ws);
        QCOMPARE(r.group(Blocker::Group::copies),
                 QList<Blocker>{program(61, "Terminal \u00B7 zsh", 1, true)});
        QCOMPARE(r.programs(), QList<Blocker>{program(71, "? \u00B7 bash", 1, false)});
        QVERIFY(r.apps().isEmpty());
    }

    void protectedChildThatIsABuildDaemon() {
        FakeWorkspace ws;
        ws.add(60, "Terminal", terminal);
        const ProcessTable table{
            {61,
             {60, 0.0,
              "java -cp gradle.jar org.gradle.launcher.daemon.bootstrap.GradleDaemon 8.5"}}};
        const auto r = classifyBlockers({{61, "java", {fd("5", u'r')}}}, table, ws);
        QCOMPARE(r.daemons(),
                 (QList<Blocker>{held(Kind::idleDaemon, 61, Strings::text("daemon.gradle"))}));
    }

    void daemons_data() {
        QTest::addColumn<QString>("command"); // table command line; empty: not in the table
        QTest::addColumn<QString>("lsofName");
        QTest::addColumn<double>("cpu");
        QTest::addColumn<QString>("expected"); // daemon, busy or program
        QTest::newRow("gradle at 9.9 is idle") << "java ... GradleDaemon 8.5"
                                               << "java" << 9.9 << "daemon";
        QTest::newRow("gradle at 10.0 is busy") << "java ... GradleDaemon 8.5"
                                                << "java" << 10.0 << "busy";
        QTest::newRow("kotlin compile daemon")
            << "java -cp x org.jetbrains.kotlin.daemon.KotlinCompileDaemon"
            << "java" << 0.0 << "daemon";
        QTest::newRow("java by its full path")
            << "/usr/lib/jvm/java-17-openjdk-amd64/bin/java -Xmx2g -cp k.jar "
               "org.jetbrains.kotlin.daemon.KotlinCompileDaemon --daemon-runFilesPath /r"
            << "java" << 50.0 << "busy";
        QTest::newRow("case matters") << "java gradledaemon"
                                      << "java" << 0.0 << "program";
        // Named like a daemon is not one: what it runs decides, never a word on its line.
        QTest::newRow("an editor of a file named like one") << "nano GradleDaemon-notes.txt"
                                                            << "nano" << 0.0 << "program";
        QTest::newRow("an editor of a file named kotlin-daemon")
            << "/usr/bin/mousepad /m/kotlin-daemon-notes.txt"
            << "mousepad" << 0.0 << "program";
        QTest::newRow("java running something else on such a file")
            << "java -jar editor.jar GradleDaemon-notes.txt"
            << "java" << 0.0 << "program";
        QTest::newRow("another class of that name's ending") << "java org.example.MyGradleDaemon"
                                                             << "java" << 0.0 << "program";
        QTest::newRow("a program named so") << "/tmp/GradleDaemon 300"
                                            << "GradleDaemon" << 0.0 << "program";
        // Its command line unread, nothing is known of it: never stopped unasked.
        QTest::newRow("absent from the table") << ""
                                               << "GradleDaemon" << 0.0 << "program";
    }
    void daemons() {
        QFETCH(QString, command);
        QFETCH(QString, lsofName);
        QFETCH(double, cpu);
        QFETCH(QString, expected);
        FakeWorkspace ws;
        ProcessTable table;
        if (!command.isEmpty()) table.insert(9, {1, cpu, command});
        const auto r = classifyBlockers({{9, lsofName, {fd("4", u'r')}}}, table, ws);
        QCOMPARE(r.daemons().size(), expected == "daemon" ? 1 : 0);
        QCOMPARE(r.busyDaemons().size(), expected == "busy" ? 1 : 0);
        QCOMPARE(r.programs().size(), expected == "program" ? 1 : 0);
    }

    // Desktop services the user did not start: named, and either stopped as daemons that may be
    // stopped at any time or, for the document portal, listed with what lets it go.
    void systemHelpers_data() {
        QTest::addColumn<QString>("lsofName");
        QTest::addColumn<QString>("command"); // empty: not in the process table
        QTest::addColumn<double>("cpu");
        QTest::addColumn<QString>("list"); // daemons, helpers, programs or kept
        QTest::addColumn<QString>("name");
        const QString tracker = Strings::text("daemon.tracker");
        const QString baloo = Strings::text("daemon.baloo");
        QTest::newRow("Tracker 3 miner, busy indexing")
            << "tracker-miner-f"
            << "/usr/libexec/tracker-miner-fs-3" << 80.0 << "daemons" << tracker;
        QTest::newRow("Tracker extractor")
            << "tracker-extract"
            << "/usr/libexec/tracker-extract-3" << 0.0 << "daemons" << tracker;
        QTest::newRow("LocalSearch, by its cut command name alone")
            << "localsearch-ext"
            << "" << 0.0 << "daemons" << tracker;
        QTest::newRow("Baloo") << "baloo_file"
                               << "/usr/bin/baloo_file" << 30.0 << "daemons" << baloo;
        QTest::newRow("Baloo extractor")
            << "baloo_file_extr"
            << "/usr/libexec/baloo_file_extractor" << 0.0 << "daemons" << baloo;
        QTest::newRow("gvfs trash")
            << "gvfsd-trash"
            << "/usr/libexec/gvfsd-trash --spawner :1.5 /org/gtk/gvfs/exec_spaw/0" << 0.0
            << "daemons" << Strings::text("daemon.gvfsTrash");
        QTest::newRow("gvfs metadata") << "gvfsd-metadata"
                                       << "/usr/libexec/gvfsd-metadata" << 0.0 << "daemons"
                                       << Strings::text("daemon.gvfsMetadata");
        QTest::newRow("document portal") << "xdg-document-po"
                                         << "/usr/libexec/xdg-document-portal" << 0.0 << "helpers"
                                         << Strings::text("daemon.documentPortal");
        QTest::newRow("a program whose name only starts like one")
            << "tracker-miner-x"
            << "/usr/bin/tracker-miner-x" << 0.0 << "programs"
            << "tracker-miner-x";
        QTest::newRow("a cut name that could be either of two") << "gvfsd-"
                                                                << "" << 0.0 << "programs"
                                                                << "gvfsd-";
        QTest::newRow("only its folder there") << "baloo_file"
                                               << "/usr/bin/baloo_file" << 0.0 << "kept"
                                               << "baloo_file";
    }
    void systemHelpers() {
        QFETCH(QString, lsofName);
        QFETCH(QString, command);
        QFETCH(double, cpu);
        QFETCH(QString, list);
        QFETCH(QString, name);
        FakeWorkspace ws;
        ProcessTable table;
        if (!command.isEmpty()) table.insert(9, {1, cpu, command});
        const QList<OpenFile> files =
            list == "kept" ? QList<OpenFile>{fd("cwd")} : QList<OpenFile>{fd("cwd"), fd("4", u'r')};
        const auto r = classifyBlockers({{9, lsofName, files}}, table, ws);
        QStringList names;
        if (list == "daemons") {
            QVERIFY(r.busyDaemons().isEmpty()); // stopped whatever it is doing
            QCOMPARE(r.daemons().size(), 1);
            QCOMPARE(r.daemons()[0].kind, Kind::stoppableHelper);
            names << r.daemons()[0].name;
        } else if (list == "helpers") {
            QCOMPARE(r.helpers(), (QList<Blocker>{held(Kind::documentPortal, 9, name,
                                                       Strings::text("detail.documentPortal"))}));
            QVERIFY(r.daemons().isEmpty());
            names << r.helpers()[0].name;
        } else if (list == "programs") {
            QCOMPARE(r.programs().size(), 1);
            names << r.programs()[0].name;
        } else {
            QCOMPARE(r.kept().size(), 1);
            names << r.kept()[0].name;
        }
        QCOMPARE(names, QStringList{name});
        QCOMPARE(r.apps().size() + r.daemons().size() + r.busyDaemons().size() +
                     r.programs().size() + r.kept().size() + r.helpers().size(),
                 1);
    }

    void displayNames_data() {
        QTest::addColumn<QString>("lsofName");
        QTest::addColumn<QString>("command"); // "<absent>": not in the table
        QTest::addColumn<QString>("name");
        QTest::newRow("lsof name wins") << "tool"
                                        << "/usr/bin/other -x"
                                        << "tool";
        QTest::newRow("program of the command line") << ""
                                                     << "/usr/local/bin/tool --flag x"
                                                     << "tool";
        QTest::newRow("leading spaces") << ""
                                        << "  /bin/cat"
                                        << "cat";
        QTest::newRow("not in the table") << ""
                                          << "<absent>"
                                          << "?";
        QTest::newRow("kernel name cut at 15") << "photo-importer-"
                                               << "/opt/photos/bin/photo-importer-daemon --watch"
                                               << "photo-importer-daemon";
        QTest::newRow("15 characters, another program") << "photo-importer-"
                                                        << "/usr/bin/python3 /opt/importer.py"
                                                        << "photo-importer-";
        QTest::newRow("empty everywhere") << ""
                                          << ""
                                          << "?";
    }
    void displayNames() {
        QFETCH(QString, lsofName);
        QFETCH(QString, command);
        QFETCH(QString, name);
        FakeWorkspace ws;
        ProcessTable table;
        if (command != "<absent>") table.insert(9, {1, 0, command});
        const auto r = classifyBlockers({{9, lsofName, {fd("1", u'r')}}}, table, ws);
        QCOMPARE(r.programs().value(0).name, name);
    }

    void parentChainStopsAtTheAncestorLimit() {
        FakeWorkspace ws;
        ProcessTable table;
        // 1000 → 1001 → … ; the application sits just within the limit, then just beyond it.
        for (int pid = 1000; pid < 1000 + ancestorLimit + 10; ++pid)
            table.insert(pid, {pid + 1, 0, "p"});
        ws.add(1000 + ancestorLimit - 1, "Near");
        auto r = classifyBlockers({{1000, "p", {fd("1")}}}, table, ws);
        QCOMPARE(appNames(r), QStringList{"Near"});
        ws.apps.clear();
        ws.add(1000 + ancestorLimit, "Far");
        r = classifyBlockers({{1000, "p", {fd("1")}}}, table, ws);
        QVERIFY(r.apps().isEmpty());
        QCOMPARE(r.programs().size(), 1);
    }

    void walkEndsAtInitAndAtUnknownParents() {
        FakeWorkspace ws;
        ws.add(1, "Init is never an application");
        const ProcessTable table{{5, {1, 0, "x"}}, {6, {77, 0, "y"}}};
        const auto r = classifyBlockers({{5, "x", {fd("1")}}, {6, "y", {fd("1")}}}, table, ws);
        QVERIFY(r.apps().isEmpty());
        QCOMPARE(r.programs().size(), 2);
    }

    void applicationsSortByCodePoints() {
        FakeWorkspace ws;
        ws.add(10, "zeta");
        ws.add(11, "Zeta");
        ws.add(12, std::nullopt);
        ws.add(13, "E\u0301clair"); // decomposed É
        ws.add(14, "\u00C9b");      // precomposed É
        ws.add(15, "alpha");
        QList<Holder> holders;
        for (int pid = 10; pid <= 15; ++pid)
            holders << Holder{pid, "x", {fd("1")}};
        const auto r = classifyBlockers(holders, {}, ws);
        // Canonically decomposed, both begin with E: so before Z, and b before c.
        QCOMPARE(appNames(r),
                 (QStringList{"<none>", "\u00C9b", "E\u0301clair", "Zeta", "alpha", "zeta"}));
    }

    void everyHolderLandsOnce() {
        FakeWorkspace ws;
        ws.add(100, "Editor");
        ws.add(50, "Files", fileManager);
        const ProcessTable table{{101, {100, 0, "w"}},
                                 {20, {1, 30, "java GradleDaemon"}},
                                 {21, {1, 0, "java GradleDaemon"}}};
        const QList<Holder> holders{{100, "e", {fd("1")}},      {101, "w", {fd("2")}},
                                    {50, "n", {fd("3", u'r')}}, {20, "j", {fd("4")}},
                                    {21, "j", {fd("5")}},       {30, "c", {fd("cwd")}},
                                    {31, "p", {fd("6", u'w')}}};
        const auto r = classifyBlockers(holders, table, ws);
        const qsizetype inApps = 2; // 100 and its child 101
        QCOMPARE(r.apps().size(), 1);
        QCOMPARE(r.daemons().size() + r.busyDaemons().size() + r.programs().size() +
                     r.group(Blocker::Group::copies).size() + r.kept().size() + inApps,
                 holders.size());
    }

    void writingAccess_data() {
        QTest::addColumn<QString>("accesses");
        QTest::addColumn<bool>("writing");
        QTest::newRow("read") << "r" << false;
        QTest::newRow("write") << "rw" << true;
        QTest::newRow("read and write") << "u" << true;
        QTest::newRow("none") << "-" << false;
    }
    void writingAccess() {
        QFETCH(QString, accesses);
        QFETCH(bool, writing);
        QList<OpenFile> files;
        for (QChar a : accesses)
            files << OpenFile{"3", a == u'-' ? std::nullopt : std::optional<QChar>(a)};
        QCOMPARE(isWriting(files), writing);
    }

    // The vocabularies of a kind agree: its row can be acted on exactly when a detach asks,
    // signals or stops it; its plan tag says what a detach does with it; only a failed scan has
    // no line (it is said as an error).
    void everyKindAgrees() {
        for (int k = 0; k <= int(Kind::scanFailed); ++k) {
            const Blocker b{.kind = Kind(k), .pid = 7, .name = "x", .detail = "d"};
            const Handling h = Blockers::handling(b.kind);
            const bool acted = h == Handling::ask || h == Handling::signal || h == Handling::stop;
            QCOMPARE(Blockers::look(b.kind) == HolderLook::process, acted);
            QCOMPARE(Blockers::pinned(b.kind), h != Handling::ask && h != Handling::leave);
            const QString line = Blockers::planLine(b).value_or(QString());
            QCOMPARE(line.isEmpty(), b.kind == Kind::scanFailed);
            if (line.startsWith("ASK"))
                QVERIFY(Blockers::blocksUnmount(b.kind) &&
                        (h == Handling::ask || h == Handling::signal));
            else if (line.startsWith("STOP"))
                QCOMPARE(h, Handling::stop);
            else if (line.startsWith("WAIT"))
                QVERIFY(Blockers::blocksUnmount(b.kind) &&
                        (h == Handling::wait || h == Handling::watch));
            else if (line.startsWith("KEEP"))
                QVERIFY(!Blockers::blocksUnmount(b.kind) && h != Handling::leave);
            else if (!line.isEmpty())
                QVERIFY(line.startsWith("HELD ") && h == Handling::leave);
        }
    }

    // A terminal's foreground job (or one suspended there) is the user's to finish: never
    // signalled, named with its terminal and saying to finish it there, whatever started the
    // terminal. A background job is what it does; the terminal's shell at its prompt is a shell;
    // an application run from a terminal is the application.
    void terminalJobsAreTheUsers_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QList<OpenFile>>("files");
        QTest::addColumn<bool>("job");
        QTest::addColumn<int>("parent");  // 200 XTerm (a terminal), 100 Editor, 1 nothing
        QTest::addColumn<bool>("shared"); // the parent was started from the same terminal
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        const QList<OpenFile> swap{OpenFile{"4", u'u', "/m/.notes.txt.swp"}};
        const QList<OpenFile> folder{OpenFile{"cwd", std::nullopt, "/m"}};
        const QList<OpenFile> reading{OpenFile{"3", u'r', "/m/log"}};
        const QList<OpenFile> writing{OpenFile{"4", u'w', "/m/big.iso"}};
        QTest::newRow("vim in XTerm, its swap file open")
            << "vim" << swap << true << 200 << false << int(Kind::userWork) << "XTerm \u00B7 vim";
        QTest::newRow("nano in XTerm, only its folder there")
            << "nano" << folder << true << 200 << false << int(Kind::userWork)
            << "XTerm \u00B7 nano";
        QTest::newRow("less in a terminal nothing knows")
            << "less" << reading << true << 1 << false << int(Kind::userWork) << "less";
        QTest::newRow("vim in a terminal taken for an application")
            << "vim" << swap << true << 100 << false << int(Kind::userWork) << "Editor \u00B7 vim";
        QTest::newRow("a copy in the background of XTerm")
            << "cp" << writing << false << 200 << false << int(Kind::copy) << "XTerm \u00B7 cp";
        QTest::newRow("a reader in the background, nothing above it")
            << "tail" << reading << false << 1 << false << int(Kind::program) << "tail";
        QTest::newRow("a helper of an application run from its terminal")
            << "helper" << writing << true << 100 << true << int(Kind::app) << "Editor";
        QTest::newRow("the shell at its prompt")
            << "bash" << folder << true << 200 << false << int(Kind::shell) << "XTerm \u00B7 bash";
    }
    void terminalJobsAreTheUsers() {
        QFETCH(QString, program);
        QFETCH(QList<OpenFile>, files);
        QFETCH(bool, job);
        QFETCH(int, parent);
        QFETCH(bool, shared);
        QFETCH(int, kind);
        QFETCH(QString, name);
        FakeWorkspace ws;
        ws.add(100, "Editor", "org.example.Editor");
        ws.add(200, "XTerm", "debian-xterm");
        ProcessTable table{{100, {1, 0, "/usr/bin/editor"}}, {200, {1, 0, "/usr/bin/xterm"}}};
        constexpr quint64 pts0 = 34816;
        table.insert(300, ProcInfo{parent, 0, "/usr/bin/" + program + " notes.txt", job, pts0});
        if (shared) table[parent].terminal = pts0;
        const auto r = classifyBlockers({{300, program, files}}, table, ws);
        QCOMPARE(r.blockers.size(), 1);
        const Blocker& b = r.blockers.first();
        QCOMPARE(int(b.kind), kind);
        QCOMPARE(b.name, name);
        if (job) QVERIFY(Blockers::handling(b.kind) != Handling::signal);
        if (b.kind == Kind::userWork)
            QCOMPARE(b.detail, parent == 1 ? Strings::text("detail.terminalJobElsewhere")
                                           : Strings::format("detail.terminalJob",
                                                             parent == 200 ? "XTerm" : "Editor"));
        // Started from a terminal, an application is itself: asked, as ever.
        table[100].terminalJob = true;
        const auto own = classifyBlockers({{100, "editor", files}}, table, ws);
        QCOMPARE(own.blockers.size(), 1);
        QCOMPARE(own.blockers.first().app->processIdentifier(), 100);
        QCOMPARE(Blockers::handling(own.blockers.first().kind), Handling::ask);
    }

    // rsync's generator reads the folder its receiver fills: it is the copy, waited for with it
    // and never stopped by itself; a reader beside them that is no part of it stays a reader.
    void theProcessesOfOneCopyAreTheCopy() {
        FakeWorkspace ws;
        const ProcessTable table{{500, {1, 0, "rsync big.iso /m/big.iso"}},
                                 {501, {500, 0, "rsync big.iso /m/big.iso"}},
                                 {600, {1, 0, "tail -f /m/log"}}};
        const auto r = classifyBlockers({{500, "rsync", {fd("3", u'r')}},
                                         {501, "rsync", {OpenFile{"1", u'w', "/m/.big.iso.x1"}}},
                                         {600, "tail", {fd("3", u'r')}}},
                                        table, ws);
        QCOMPARE(r.blockers.size(), 2);
        QCOMPARE(r.group(Blocker::Group::copies).size(), 1);
        const Blocker copy = r.group(Blocker::Group::copies).first();
        QCOMPARE(copy.pid, 501);
        QCOMPARE(copy.path, "/m/.big.iso.x1");
        QCOMPARE(copy.files, 2);
        QCOMPARE(r.programs(), QList<Blocker>{program(600, "tail", 1, false)});
    }

    // Editing leaves traces where nothing is held open: each process's documents make one row,
    // an application's own process is the application, a job in a terminal says where to save,
    // a row already listed takes the documents, and what the user went on without is dropped
    // unless it holds something there.
    void editedDocumentsAreListed() {
        FakeWorkspace ws;
        const AppRef pad = ws.add(100, "Mousepad", "org.xfce.mousepad");
        ws.add(200, "XTerm", "debian-xterm");
        const AppRef writer = ws.add(400, "Writer", "libreoffice-writer");
        const ProcessTable table{{100, {1, 0, "/usr/bin/mousepad"}},
                                 {200, {1, 0, "/usr/bin/xterm"}},
                                 {300, {200, 0, "vim notes.txt", true}},
                                 {301, {200, 0, "nano todo.txt", true}},
                                 {302, {1, 0, "/usr/bin/ed plan.txt"}},
                                 {400, {1, 0, "/usr/lib/libreoffice/program/oosplash"}},
                                 {401, {400, 0, "/usr/lib/libreoffice/program/soffice.bin"}}};
        BlockerReport report =
            classifyBlockers({{301, "nano", {OpenFile{"cwd", {}, "/m"}}},
                              {400, "soffice.bin", {OpenFile{"9", u'r', "/m/a.odt"}}}},
                             table, ws);
        using Trace = EditedFile::Trace;
        addEditedWork(report,
                      {{300, "/m/notes.txt", Trace::swapFile},
                       {300, "/m/notes.txt", Trace::commandLine},
                       {100, "/m/list.txt", Trace::commandLine},
                       {301, "/m/todo.txt", Trace::lockFile},
                       {302, "/m/plan.txt", Trace::commandLine},
                       {400, "/m/b.ods", Trace::lockFile},
                       {401, "/m/c.odt", Trace::lockFile}},
                      table, ws);
        QCOMPARE(report.blockers.size(), 5);
        const auto at = [&report](int pid) {
            return *std::find_if(report.blockers.begin(), report.blockers.end(),
                                 [pid](const Blocker& b) { return b.pid == pid; });
        };
        QCOMPARE(at(300).kind, Kind::userWork);
        QCOMPARE(at(300).name, "XTerm \u00B7 vim");
        QCOMPARE(at(300).detail, Strings::format("detail.unsavedInTerminal", "notes.txt", "XTerm"));
        QVERIFY(at(300).holdsNothing);
        QCOMPARE(at(100).kind, Kind::unsavedWork);
        QCOMPARE(at(100).app, pad);
        QCOMPARE(at(100).detail, Strings::format("detail.unsavedChanges", "list.txt"));
        // nano was listed for its folder: its row now says what it may not have saved.
        QCOMPARE(at(301).kind, Kind::userWork);
        QCOMPARE(at(301).detail, Strings::format("detail.unsavedInTerminal", "todo.txt", "XTerm"));
        QVERIFY(!at(301).holdsNothing);
        QCOMPARE(at(302).detail, Strings::format("detail.unsavedProcess", "plan.txt"));
        // Writer is asked as before, and reopened with every document.
        QCOMPARE(at(400).kind, Kind::app);
        QCOMPARE(at(400).app, writer);
        // Its helper process's document too: the application's, asked as one.
        QCOMPARE(at(400).documents, (QStringList{"/m/a.odt", "/m/b.ods", "/m/c.odt"}));
        QCOMPARE(unsavedIds(report), (QSet<int>{300, 100, 302}));

        addUnsavedWork(report, {}, {300, 301, 100});
        QCOMPARE(report.blockers.size(), 3);
        QCOMPARE(unsavedIds(report), QSet<int>{302});
        QCOMPARE(at(301).kind, Kind::userWork); // it holds its folder there: still listed
    }

    void ownIdIsProtected() { QVERIFY(protectedApplications().contains("io.tarnwick.Tarnwick")); }
};

QTEST_GUILESS_MAIN(TestClassification)
#include "tst_classification.moc"
