#pragma once

#include "Classification.h"

// How a holder that is no process is shown: as a row's name and detail in the window, and as
// "name: detail" on the command line. The detail says what to do about it.
struct HolderText {
    QString name;
    QString detail;
    QString line() const { return name + QStringLiteral(": ") + detail; }
};

HolderText describe(const KernelHolder& holder);
// unreadable: how many processes the scan behind the sign could not look into.
HolderText describe(const DiskSign& sign, int unreadable);
// The signs worth showing of a report: a file system still open says who keeps it only where
// nothing else listed does.
QList<DiskSign> shownSigns(const BlockerReport& report);
// The disk is in use and nothing was found: some processes were closed to the scan, or the
// holder is the kernel's and has no path any more (a swap file on a detached file system).
HolderText unseenHolder(const BlockerReport& report);
// The scan failed, with the failure's own words.
HolderText failedScan(const QString& error);
