#pragma once

#include "UDisks2Objects.h"

#include <QCoroTask>

// The disk service's objects on the system bus, fetched once (GetManagedObjects) and kept current
// from what the service announces (InterfacesAdded, InterfacesRemoved, PropertiesChanged), so a
// question the objects answer costs the service nothing. They are fetched again only when the
// service's name changes owner (a restart) or the last fetch went unanswered. Asked on the
// application's thread, where the announcements are applied as they come.
namespace UDisks2::Cache {

// Every object as of now: each announcement the service sent before this call is applied. The
// service announces a change before it answers the call that made it, so after an unmount,
// mount, lock or unlock the objects show its effect.
QCoro::Task<ObjectsRead> objects();
// The block devices among them, as UDisks2::blocksOf gives them.
QCoro::Task<BlocksRead> blocks();

// How many times this process has fetched the whole list from the service.
int fetches();

} // namespace UDisks2::Cache
