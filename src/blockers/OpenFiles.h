#pragma once

#include "ScanTools.h"
#include "platform/Holder.h"

// lsof's field output (-F pcfan) read into holders; holders with pid 0 or ownPid are dropped.
QList<Holder> parseLsofFields(const QString& out, int ownPid);

// Every process that holds something open on the file system mounted at mountPoint. Blocks for
// lsof's lifetime, within the tools' limits; an error when lsof fails, an empty list when it finds
// nothing.
Found<QList<Holder>> openFileHolders(const QString& mountPoint, const ScanTools& tools = {});
