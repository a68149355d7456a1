#include "Modes.h"

std::optional<QString> valueAfter(const QStringList& arguments, const QString& keyword) {
    const qsizetype at = arguments.indexOf(keyword);
    if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
    return arguments.at(at + 1);
}

ModeChoice chooseMode(const QStringList& arguments) {
    if (arguments.contains(QStringLiteral("--plan"))) return {Mode::plan, {}};
    if (auto value = valueAfter(arguments, QStringLiteral("--login-item")))
        return {Mode::loginItem, *value};
    if (auto path = valueAfter(arguments, QStringLiteral("--snapshot")))
        return {Mode::snapshot, *path};
    return {Mode::normal, {}};
}
