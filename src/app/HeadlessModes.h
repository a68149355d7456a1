#pragma once

#include <QStringList>

struct Platform;

// Detach and reattach from the command line, for scripts, backups and keyboard shortcuts: the
// window's own workflows, run without a window. Each returns the exit status.

// Unloads Ollama's models and stops idle build daemons as the window's Detach does, but quits no
// application and signals no other process. Status lines go to standard output as they come.
// 0 "safe to remove: NAME"; 1 "error: …" (standard error); 3 blocked and 4 still in use after
// the unmount, each with one line per holder.
int detachMode(const QStringList& arguments, bool force, Platform& platform);

// Mounts the drive's whole disk again: 0 "mounted: MOUNTPOINT", or 1 "error: …".
int reattachMode(const QStringList& arguments, Platform& platform);
