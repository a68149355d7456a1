#pragma once

#include <QStringList>

struct Platform;

// Detach and reattach from the command line, for scripts, backups and keyboard shortcuts: the
// window's own workflows, run without a window. Each returns the exit status.

// Unloads Ollama's models and stops idle build daemons as the window's Detach does, but quits no
// application and signals no other process. Status lines go to standard output as they come.
// 0 "safe to remove: NAME"; 1 "error: …" (standard error); 3 blocked and 4 still in use after
// the unmount, each with one line per holder. With powerOff the released drive is powered off
// too ("powered off: NAME"); a drive that cannot be is still safe ("not powered off: …").
int detachMode(const QStringList& arguments, bool force, bool powerOff, Platform& platform);

// Mounts the drive's whole disk again: 0 "mounted: MOUNTPOINT", or 1 "error: …". A locked
// encrypted drive is unlocked first with a passphrase read from the terminal without echo; with
// no terminal to ask on it fails.
int reattachMode(const QStringList& arguments, Platform& platform);
