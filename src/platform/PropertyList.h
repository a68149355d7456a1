#pragma once

#include <QByteArray>
#include <QVariantMap>
#include <optional>

namespace PropertyList {
// An XML or binary property list whose top level is a dictionary; nothing otherwise.
std::optional<QVariantMap> parseDictionary(const QByteArray& bytes);
} // namespace PropertyList
