#pragma once

#include "Holder.h"

// Every process that holds something on the volumes of a whole disk (kernel name, "sdb"),
// found by device number, so a file system that was detached lazily still shows who keeps it.
// Blocks; empty when nothing holds the disk or nothing can be read.
QList<Holder> diskHolders(const QString& disk);
