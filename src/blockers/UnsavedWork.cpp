#include "UnsavedWork.h"

#include "platform/Strings.h"

#include <QFileInfo>

namespace {

using Kind = Blocker::Kind;

QString nameOf(const AppRef& app) {
    return app->localizedName().value_or(QStringLiteral("?"));
}

// The documents' names, each once, though documents of one name may sit in several folders.
QString namesOf(const QStringList& documents) {
    QStringList names;
    for (const QString& path : documents)
        names << QFileInfo(path).fileName();
    names.removeDuplicates();
    return names.join(QStringLiteral(", "));
}

QStringList merged(QStringList first, const QStringList& second) {
    for (const QString& path : second)
        if (!first.contains(path)) first << path;
    return first;
}

Blocker* listedApp(BlockerReport& report, int appPid) {
    for (Blocker& b : report.blockers)
        if (b.app && b.app->processIdentifier() == appPid) return &b;
    return nullptr;
}

Blocker* listedProcess(BlockerReport& report, int pid) {
    for (Blocker& b : report.blockers)
        if (!b.app && b.pid == pid) return &b;
    return nullptr;
}

// An application's documents: added to its row when it is listed, else a row of its own.
void addAppWork(BlockerReport& report, const AppRef& app, const QStringList& documents) {
    const int pid = app->processIdentifier();
    if (Blocker* listed = listedApp(report, pid)) {
        listed->documents = merged(listed->documents, documents);
        if (listed->kind == Kind::unsavedWork)
            listed->detail = Strings::format("detail.unsavedChanges", namesOf(listed->documents));
        return;
    }
    if (documents.isEmpty()) return;
    report.blockers << Blocker{.kind = Kind::unsavedWork,
                               .pid = pid,
                               .name = nameOf(app),
                               .detail =
                                   Strings::format("detail.unsavedChanges", namesOf(documents)),
                               .path = documents.first(),
                               .app = app,
                               .documents = documents};
}

QString processName(int pid, const ProcessTable& table) {
    const auto row = table.constFind(pid);
    if (row == table.constEnd()) return QStringLiteral("?");
    const QString program = row->command.section(u' ', 0, 0, QString::SectionSkipEmpty);
    const QString name = QFileInfo(program).fileName();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

// What a process that is no application may not have saved, and who can save it: the user, in
// the terminal or application it runs under (terminal set), or in the program itself.
QString processWork(const QStringList& documents, const AppRef& terminal) {
    if (terminal)
        return Strings::format("detail.unsavedInTerminal", namesOf(documents), nameOf(terminal));
    return Strings::format("detail.unsavedProcess", namesOf(documents));
}

void addProcessWork(BlockerReport& report, int pid, const QStringList& documents,
                    const ProcessTable& table, const AppRef& terminal) {
    if (Blocker* listed = listedProcess(report, pid)) {
        // Its row says what it may not have saved; a copy or a reader keeps its own words.
        if (listed->kind == Kind::userWork) {
            listed->documents = merged(listed->documents, documents);
            listed->detail = processWork(listed->documents, terminal);
        }
        return;
    }
    const QString name = processName(pid, table);
    report.blockers << Blocker{
        .kind = Kind::userWork,
        .pid = pid,
        .name = terminal ? nameOf(terminal) + QStringLiteral(" \u00B7 ") + name : name,
        .detail = processWork(documents, terminal),
        .path = documents.first(),
        .documents = documents,
        .holdsNothing = true};
}

// Listed for what it may not have saved alone: it holds nothing there.
bool onlyUnsaved(const Blocker& b) {
    return b.kind == Kind::unsavedWork || b.holdsNothing;
}

} // namespace

void addEditedWork(BlockerReport& report, const QList<EditedFile>& edited,
                   const ProcessTable& table, Workspace& workspace) {
    // Each process's documents together, in the order they were found.
    QList<int> pids;
    QHash<int, QStringList> documents;
    for (const EditedFile& e : edited) {
        // An editor whose trace says it has nothing unsaved loses nothing.
        if (e.changes == EditedFile::Changes::none) continue;
        if (!documents.contains(e.pid)) pids << e.pid;
        if (!documents[e.pid].contains(e.path)) documents[e.pid] << e.path;
    }
    for (const int pid : pids) {
        const AppRef app = owningApp(pid, table, workspace);
        // An application's processes are asked as the application; a job in a terminal, or a
        // program of its own, is the user's to save.
        if (app && !isProtectedApp(app) && !inTerminalOfItsOwn(pid, app, table))
            addAppWork(report, app, documents[pid]);
        else
            addProcessWork(report, pid, documents[pid], table, app);
    }
}

void addUnsavedWork(BlockerReport& report, const QList<RecentWork>& recent,
                    const QSet<int>& passed) {
    for (const RecentWork& work : recent)
        addAppWork(report, work.app, work.documents);
    report.blockers.removeIf(
        [&passed](const Blocker& b) { return onlyUnsaved(b) && passed.contains(b.pid); });
}

QSet<int> unsavedIds(const BlockerReport& report) {
    QSet<int> ids;
    for (const Blocker& b : report.blockers)
        if (onlyUnsaved(b)) ids.insert(b.pid);
    return ids;
}
