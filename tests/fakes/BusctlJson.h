#pragma once

#include "platform/linux/UDisks2Objects.h"

// UDisks2's managed objects kept as busctl writes them (busctl --json=short), read back into the
// Qt types a D-Bus reply decodes into.
namespace BusctlJson {

// The objects of a recorded GetManagedObjects reply; empty when the file is not one.
UDisks2::ManagedObjects recordedObjects(const QString& path);

} // namespace BusctlJson
