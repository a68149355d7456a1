#pragma once

#include <QStringView>
#include <optional>

// An optional sign and one or more ASCII digits, nothing else, within the signed 32-bit range.
std::optional<int> readStrictInt32(QStringView text);
