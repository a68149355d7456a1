#include "Terminal.h"

#include <utility>

QStringList Terminal::prefix(const Finder& find, const QString& terminalVariable) {
    // Each with the option after which the rest of the line is the command to run.
    const std::pair<QString, QString> known[] = {
        {QStringLiteral("x-terminal-emulator"), QStringLiteral("-e")},
        {terminalVariable, QStringLiteral("-e")},
        {QStringLiteral("gnome-terminal"), QStringLiteral("--")},
        {QStringLiteral("konsole"), QStringLiteral("-e")},
        {QStringLiteral("xfce4-terminal"), QStringLiteral("-x")},
        {QStringLiteral("xterm"), QStringLiteral("-e")},
    };
    for (const auto& [name, option] : known) {
        if (name.trimmed().isEmpty()) continue;
        if (const QString path = find(name.trimmed()); !path.isEmpty()) return {path, option};
    }
    return {};
}
