#pragma once

#include <QStringList>
#include <QVariant>
#include <optional>

// Stored values read the way the settings store's typed getters read them: a value of another
// type reads as no value, false or an empty list.
namespace SettingValues {
std::optional<QString> text(const QVariant& value);
bool boolean(const QVariant& value);
QStringList textList(const QVariant& value);
} // namespace SettingValues
