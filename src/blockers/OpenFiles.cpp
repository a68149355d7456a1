#include "OpenFiles.h"

#include "StrictNumber.h"
#include "platform/Shell.h"
#include "platform/ToolPaths.h"

#include <unistd.h>

QList<Holder> parseLsofFields(const QString& out, int ownPid) {
    QList<Holder> holders;
    std::optional<Holder> open;
    for (QStringView line : QStringView(out).split(u'\n', Qt::SkipEmptyParts)) {
        const QChar letter = line[0];
        const QStringView value = line.mid(1);
        if (letter == u'p') {
            if (open) holders << *open;
            open = Holder{readStrictInt32(value).value_or(0), {}, {}};
        } else if (!open) {
            continue; // c, f and a lines before the first process belong to nobody
        } else if (letter == u'c') {
            open->command = value.toString();
        } else if (letter == u'f') {
            open->files << OpenFile{value.toString(), std::nullopt};
        } else if (letter == u'a') {
            if (!value.isEmpty() && value[0] != u' ' && !open->files.isEmpty())
                open->files.last().access = value[0];
        } else if (letter == u'n') {
            if (!open->files.isEmpty()) open->files.last().path = value.toString();
        }
    }
    if (open) holders << *open;
    holders.removeIf([ownPid](const Holder& h) { return h.pid <= 0 || h.pid == ownPid; });
    return holders;
}

QList<Holder> openFileHolders(const QString& mountPoint) {
    // lsof exits non-zero when it lists nothing; only its output counts.
    const ShellResult r = Shell::run(QLatin1String(ToolPaths::lsof),
                                     {"-n", "-w", "+c", "0", "-F", "pcfan", "--", mountPoint});
    return parseLsofFields(r.out, int(::getpid()));
}
