// A .desktop file as DesktopEntry reads it: values, localized values and the Exec line split
// and expanded.
#include "Fuzz.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/ExecLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const DesktopEntry entry = DesktopEntry::parse(Fuzz::bytes(data, size));
    const QStringList arguments = entry.execArguments();
    Fuzz::require(arguments.isEmpty() || !entry.value(QStringLiteral("Exec")).isEmpty(),
                  "arguments come from an Exec line");
    // With files: either commands, each with a program, or the reason there are none.
    const ExecLine::Commands commands = ExecLine::expand(
        entry.value(QStringLiteral("Exec")), {{QStringLiteral("/m/a b"), QStringLiteral("/m/%f")},
                                              QStringLiteral("Name"),
                                              QStringLiteral("icon"),
                                              QStringLiteral("/e.desktop")});
    Fuzz::require(commands.starts.isEmpty() != commands.error.isEmpty(),
                  "commands or a reason, never both");
    Fuzz::require(commands.starts.size() <= 2, "at most one start per file");
    for (const QStringList& start : commands.starts)
        Fuzz::require(!start.isEmpty() && !start.first().isEmpty(), "every start has a program");
    Fuzz::require(commands.files.size() == commands.starts.size(), "the files of every start");
    // A line without a file code is given no documents, so no entry takes them by it.
    if (!ExecLine::takesFiles(entry.value(QStringLiteral("Exec"))))
        for (const QStringList& files : commands.files)
            Fuzz::require(files.isEmpty(), "files only where a file code takes them");
    for (const char* locale : {"de_DE.UTF-8@euro", "sr@latin", "pt_BR", ""})
        entry.localized(QStringLiteral("Name"), QLatin1String(locale));
    entry.boolean(QStringLiteral("Terminal"));
    entry.value(QStringLiteral("Path"));
    return 0;
}
