#pragma once

#include <QString>
#include <optional>

// Services of the desktop that the user did not start but that may hold files of a drive, known
// by their programs' names.
namespace SystemHelpers {

enum class Kind {
    // Stopped like an idle build daemon, whatever it is doing: a file indexer (Tracker, Baloo)
    // starts again and picks up where it was; the file manager's trash and metadata helpers
    // (gvfs) are started again when next needed and lose nothing.
    stoppable,
    // Never stopped: the Flatpak document portal lends files to sandboxed applications, which
    // would lose them; only closing the file in that application lets go.
    documentPortal,
};

struct Helper {
    Kind kind = Kind::stoppable;
    QString name; // localised
};

// The helper a process is, by its command name (the kernel's, at most 15 characters) or the
// program of its command line; nothing for any other process.
std::optional<Helper> recognise(const QString& commandName, const QString& commandLine);

} // namespace SystemHelpers
