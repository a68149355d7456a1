#include "SystemHelpers.h"

#include "platform/Strings.h"

#include <QFileInfo>
#include <iterator>

namespace {

struct Known {
    const char* program;
    const char* label;
    SystemHelpers::Kind kind;
};

constexpr auto stoppable = SystemHelpers::Kind::stoppable;

// The programs' file names; Tracker 3.8 and later is called LocalSearch.
constexpr Known known[] = {
    {"tracker-miner-fs-3", "daemon.tracker", stoppable},
    {"tracker-extract-3", "daemon.tracker", stoppable},
    {"tracker-miner-fs", "daemon.tracker", stoppable},
    {"tracker-extract", "daemon.tracker", stoppable},
    {"localsearch-3", "daemon.tracker", stoppable},
    {"localsearch-extractor-3", "daemon.tracker", stoppable},
    {"localsearch", "daemon.tracker", stoppable},
    {"baloo_file", "daemon.baloo", stoppable},
    {"baloo_file_extractor", "daemon.baloo", stoppable},
    {"gvfsd-trash", "daemon.gvfsTrash", stoppable},
    {"gvfsd-metadata", "daemon.gvfsMetadata", stoppable},
    {"xdg-document-portal", "daemon.documentPortal", SystemHelpers::Kind::documentPortal},
};

// The kernel keeps a command name to its first 15 characters.
constexpr qsizetype kernelNameLength = 15;

const Known* byProgram(const QString& program) {
    for (const Known& k : known)
        if (program == QLatin1String(k.program)) return &k;
    return nullptr;
}

const Known* byCommandName(const QString& name) {
    if (name.isEmpty()) return nullptr;
    if (const Known* exact = byProgram(name)) return exact;
    // A longer program name cut short by the kernel; only when the cut leaves one candidate.
    if (name.size() < kernelNameLength) return nullptr;
    const Known* found = nullptr;
    for (const Known& k : known)
        if (QLatin1String(k.program).startsWith(name)) {
            if (found && QLatin1String(found->label) != QLatin1String(k.label)) return nullptr;
            found = &k;
        }
    return found;
}

} // namespace

std::optional<SystemHelpers::Helper> SystemHelpers::recognise(const QString& commandName,
                                                              const QString& commandLine) {
    // The command line names the program in full; the command name stands in where it is missing.
    const QString program =
        QFileInfo(commandLine.section(u' ', 0, 0, QString::SectionSkipEmpty)).fileName();
    const Known* k = program.isEmpty() ? byCommandName(commandName) : byProgram(program);
    if (!k) return std::nullopt;
    return Helper{k->kind, Strings::text(k->label)};
}
