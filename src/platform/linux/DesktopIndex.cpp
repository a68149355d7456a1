#include "DesktopIndex.h"

#include "DesktopEntry.h"
#include "ExecLine.h"
#include "platform/Shells.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <limits>

namespace {

QString resolved(const QString& program, const Terminal::Finder& find) {
    if (program.isEmpty()) return {};
    const QString path = program.contains(u'/') ? program : find(program);
    if (path.isEmpty()) return {};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// The program an Exec line runs and its fixed arguments; "env" and its assignments skipped.
std::pair<QString, QStringList> programOf(const QString& exec) {
    const auto split = ExecLine::split(exec);
    if (!split) return {};
    QStringList words;
    for (const ExecLine::Argument& argument : *split)
        words << argument.text;
    if (!words.isEmpty() && QFileInfo(words.first()).fileName() == QLatin1String("env")) {
        words.removeFirst();
        while (!words.isEmpty() && words.first().contains(u'=') && !words.first().startsWith(u'-'))
            words.removeFirst();
    }
    if (words.isEmpty()) return {};
    const QString program = words.takeFirst();
    QStringList fixed;
    for (const QString& word : words)
        if (!word.startsWith(u'%')) fixed << word;
    return {program, fixed};
}

bool sameName(const QString& a, const QString& b) {
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<DesktopIndex::Entry> DesktopIndex::describe(const QString& id, const QString& path,
                                                          const Terminal::Finder& find) {
    const auto entry = DesktopEntry::load(path);
    if (!entry || entry->value(QStringLiteral("Type")) != QLatin1String("Application") ||
        entry->boolean(QStringLiteral("Hidden")))
        return std::nullopt;
    Entry e{id, path, entry->value(QStringLiteral("StartupWMClass"))};
    const auto [program, fixed] = programOf(entry->value(QStringLiteral("Exec")));
    e.arguments = fixed;
    e.program = resolved(program, find);
    for (const QString& named : {program, entry->value(QStringLiteral("TryExec"))})
        if (const QString found = resolved(named, find);
            !found.isEmpty() && !e.programs.contains(found))
            e.programs << found;
    // A shell's command line says nothing about the program it will run.
    e.unmatched = entry->boolean(QStringLiteral("Terminal")) ||
                  Shells::isShell(QFileInfo(program).fileName());
    return e;
}

DesktopIndex::DesktopIndex(const QStringList& dataDirs, const Terminal::Finder& find)
    : m_find(find) {
    QSet<QString> seen;
    for (const QString& dir : dataDirs) {
        const QString applications = dir + QStringLiteral("/applications");
        QDirIterator it(applications, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        QStringList paths;
        while (it.hasNext())
            paths << it.next();
        paths.sort();
        for (const QString& path : paths) {
            // The desktop id: the path below applications/, '/' turned into '-'.
            QString id = path.mid(applications.size() + 1);
            id.chop(8);
            id.replace(u'/', u'-');
            if (seen.contains(id)) continue;
            seen.insert(id);
            if (auto e = describe(id, path, find)) m_entries << *e;
        }
    }
}

std::optional<QString> DesktopIndex::byWindowClass(const QString& instance,
                                                   const QString& className) const {
    for (const Entry& e : m_entries)
        if (sameName(e.windowClass, className) || sameName(e.windowClass, instance)) return e.path;
    for (const Entry& e : m_entries) {
        const QString last = e.id.section(u'.', -1);
        for (const QString& name : {className, instance})
            if (sameName(e.id, name) || sameName(last, name)) return e.path;
    }
    return std::nullopt;
}

std::optional<QString> DesktopIndex::byCommand(const QString& exe,
                                               const QStringList& arguments) const {
    // The program itself, and for an interpreter the script it was given.
    QStringList runs;
    if (!exe.isEmpty()) runs << exe;
    for (const QString& argument : arguments.mid(0, 2))
        if (argument.startsWith(u'/'))
            if (const QString canonical = QFileInfo(argument).canonicalFilePath();
                !canonical.isEmpty())
                runs << canonical;
    const Entry* best = nullptr;
    qsizetype bestShared = std::numeric_limits<qsizetype>::min();
    for (const Entry& e : m_entries) {
        if (e.unmatched) continue;
        if (std::none_of(e.programs.begin(), e.programs.end(),
                         [&runs](const QString& p) { return runs.contains(p); }))
            continue;
        // A missing option costs; a missing word that is not one (a script, a module, a
        // subcommand) means another program run by the same interpreter.
        qsizetype shared = 0;
        bool missesWord = false;
        for (const QString& fixed : e.arguments) {
            const bool present = arguments.mid(1).contains(fixed);
            shared += present ? 1 : -1;
            missesWord = missesWord || (!present && !fixed.startsWith(u'-'));
        }
        if (missesWord) continue;
        if (shared > bestShared) {
            best = &e;
            bestShared = shared;
        }
    }
    return best ? std::optional(best->path) : std::nullopt;
}

bool DesktopIndex::sameApplication(const Entry& a, const Entry& b) {
    if (sameName(a.windowClass, b.windowClass)) return true;
    // An interpreter runs many applications: its script or module, which is no option, tells
    // them apart.
    const auto words = [](const Entry& e) {
        QStringList kept = e.arguments;
        kept.removeIf([](const QString& word) { return word.startsWith(u'-'); });
        return kept;
    };
    return !a.unmatched && !b.unmatched && !a.program.isEmpty() && a.program == b.program &&
           words(a) == words(b);
}

QStringList DesktopIndex::sameApplication(const QString& entryPath) const {
    const auto indexed = std::find_if(m_entries.begin(), m_entries.end(),
                                      [&entryPath](const Entry& e) { return e.path == entryPath; });
    const auto own = indexed != m_entries.end()
                         ? std::optional(*indexed)
                         : describe(QFileInfo(entryPath).completeBaseName(), entryPath, m_find);
    QStringList paths;
    if (!own) return paths;
    for (const Entry& e : m_entries)
        if (e.path != entryPath && e.id != own->id && sameApplication(*own, e)) paths << e.path;
    return paths;
}
