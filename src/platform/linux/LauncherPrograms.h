#pragma once

#include <QString>

// Programs that an application's launcher hands its work to, known as that launcher: a process
// running one of them is matched against the desktop entries as if it ran the launcher.
namespace LauncherPrograms {

// The launcher a program (absolute, links resolved) stands for, beside it in its folder; the
// program itself for any other. LibreOffice's soffice script runs oosplash, which starts
// soffice.bin: the entries name only soffice (through /usr/bin/libreoffice).
QString launcherOf(const QString& program);

} // namespace LauncherPrograms
