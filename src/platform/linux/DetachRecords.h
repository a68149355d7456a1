#pragma once

#include <QString>
#include <QStringList>

// What this user's processes know of lazy detaches they made of file systems that leave no trace
// while they live on (vfat, exfat): no ordinary user can see afterwards whether such a file system
// was let go, so every process must know it was detached lazily. A record names the boot and the
// disk's sequence number, which the kernel changes when another medium or image takes the disk's
// name; a record of another boot or medium says nothing.
namespace DetachRecords {

// Where the records are: a folder of the user's runtime folder.
QString folderPath();

// Notes that these file systems (blkid's types) of the disk were detached lazily.
void note(const QString& disk, const QStringList& types, const QString& folder = folderPath(),
          const QString& sysRoot = QStringLiteral("/sys"));
// The types noted for this very disk, or nothing.
QStringList of(const QString& disk, const QString& folder = folderPath(),
               const QString& sysRoot = QStringLiteral("/sys"));
// Notes that a lazy detach left the disk's unlocked encrypted containers open: the file system
// on them keeps them busy until its last holder lets go, and they are to be locked then.
void noteContainersOpen(const QString& disk, const QString& folder = folderPath(),
                        const QString& sysRoot = QStringLiteral("/sys"));
// Whether such containers of this very disk wait to be locked.
bool containersOpen(const QString& disk, const QString& folder = folderPath(),
                    const QString& sysRoot = QStringLiteral("/sys"));
// Notes that they are locked now.
void noteContainersLocked(const QString& disk, const QString& folder = folderPath(),
                          const QString& sysRoot = QStringLiteral("/sys"));
// Forgets the disk: it was proven free.
void clear(const QString& disk, const QString& folder = folderPath());

} // namespace DetachRecords
