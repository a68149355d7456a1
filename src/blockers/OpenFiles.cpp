#include "OpenFiles.h"

#include "StrictNumber.h"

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

Found<QList<Holder>> openFileHolders(const QString& mountPoint, const ScanTools& tools) {
    // Not -b: lsof then cannot look at the mount point itself and refuses it, with the same exit
    // status as a scan that finds nothing. The limits end a scan that hangs instead.
    const ShellResult r = Shell::run(
        tools.lsof, {"-n", "-w", "+c", "0", "-F", "pcfan", "--", mountPoint}, tools.limits);
    // lsof exits 1 both when it lists nothing and when it fails; a failure says why on stderr.
    if (auto error = toolFailure(tools.lsof, r, 1)) return {{}, std::move(error)};
    return {parseLsofFields(r.out, int(::getpid())), std::nullopt};
}
