#pragma once

#include <QByteArray>
#include <QVariantMap>
#include <optional>

namespace PropertyList {
// An XML or binary property list whose top level is a dictionary; nothing otherwise, nor for a
// malformed one (text with a NUL in it included), whatever its bytes.
std::optional<QVariantMap> parseDictionary(const QByteArray& bytes);
} // namespace PropertyList
