#pragma once

#include <QMap>
#include <QStringList>
#include <QVariant>
#include <optional>

// Stored values read the way the settings store's typed getters read them: a value of another
// type reads as no value, false or an empty list. A text settings file keeps no types, so text
// also stands for a number, a flag ("true", "yes" or a number) or a one-element list.
namespace SettingValues {
std::optional<QString> text(const QVariant& value);
bool boolean(const QVariant& value);
// A list of absolute paths; a list with anything else in it reads as empty.
QStringList textList(const QVariant& value);
// Lists of absolute paths keyed by absolute path (a map); an entry with anything else in it is
// left out, and anything but a map reads as empty.
QMap<QString, QStringList> pathLists(const QVariant& value);
} // namespace SettingValues
