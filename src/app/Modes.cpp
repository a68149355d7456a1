#include "Modes.h"

std::optional<QString> valueAfter(const QStringList& arguments, const QString& keyword) {
    const qsizetype at = arguments.indexOf(keyword);
    if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
    return arguments.at(at + 1);
}

std::optional<QString> uuidAfter(const QStringList& arguments, const QString& keyword) {
    QStringList rest = arguments;
    rest.removeAll(QStringLiteral("--force"));
    rest.removeAll(QStringLiteral("--power-off"));
    const auto value = valueAfter(rest, keyword);
    if (!value || value->startsWith(u'-')) return std::nullopt;
    return value;
}

ModeChoice chooseMode(const QStringList& arguments) {
    const auto has = [&arguments](const char* keyword) {
        return arguments.contains(QLatin1String(keyword));
    };
    if (has("--plan")) return {Mode::plan, {}};
    if (has("--help")) return {Mode::help, {}};
    if (has("--version")) return {Mode::version, {}};
    if (auto value = valueAfter(arguments, QStringLiteral("--login-item")))
        return {Mode::loginItem, *value};
    if (has("--detach")) return {Mode::detach, {}, has("--force"), has("--power-off")};
    if (has("--reattach")) return {Mode::reattach, {}};
    if (auto path = valueAfter(arguments, QStringLiteral("--snapshot")))
        return {Mode::snapshot, *path};
    return {Mode::normal, {}};
}

QString usage() {
    return QStringLiteral(
        "Usage: tarnwick [MODE]\n"
        "Looks after one external drive from the tray and detaches it safely.\n"
        "\n"
        "Without a mode Tarnwick runs in the tray (an ordinary window where there is no tray).\n"
        "\n"
        "Modes (each does one job and exits):\n"
        "  --plan [UUID]            print what a detach of the drive would do; changes nothing\n"
        "  --detach [UUID]          detach the drive without a window: unload Ollama's models,\n"
        "                           stop idle build daemons, unmount the whole disk. Quits no\n"
        "                           application and signals no other process. Exit status:\n"
        "                           0 safe to remove, 1 error, 3 blocked (holders are listed),\n"
        "                           4 still in use after the unmount (holders are listed),\n"
        "                           5 unmounted, but this user cannot confirm that nothing\n"
        "                           uses it any more\n"
        "  --detach --force [UUID]  the same, forcing the unmount past what holds the drive\n"
        "  --detach --power-off [UUID]\n"
        "                           the same, then power the drive off: it disappears until\n"
        "                           it is plugged in again\n"
        "  --reattach [UUID]        mount the drive's disk again; a locked encrypted drive is\n"
        "                           unlocked first with a passphrase asked on the terminal\n"
        "  --login-item on|off      start Tarnwick at login, or not\n"
        "  --snapshot PATH          write a PNG picture of the window\n"
        "  --help                   print this help\n"
        "  --version                print the version\n"
        "\n"
        "UUID is the volume's file-system UUID; without it the drive chosen in the window is\n"
        "used, else a volume labelled \"storage\".\n"
        "\n"
        "What an ordinary user cannot see: a program of another user or of the system that\n"
        "holds the drive's device itself without naming it on its command line (an imaging or\n"
        "repair tool started that way). Tarnwick finds every other holder by what any user may\n"
        "read; run it as root to have the device itself checked.");
}
