#include "LauncherPrograms.h"

#include <QDir>
#include <QFileInfo>

namespace {

struct HandedOver {
    const char* program;
    const char* launcher;
};

constexpr HandedOver handedOver[] = {{"oosplash", "soffice"}, {"soffice.bin", "soffice"}};

} // namespace

QString LauncherPrograms::launcherOf(const QString& program) {
    const QFileInfo info(program);
    if (!info.isAbsolute()) return program;
    for (const HandedOver& h : handedOver) {
        if (info.fileName() != QLatin1String(h.program)) continue;
        // Only where the launcher is really there: a program that merely shares the name is not
        // taken for it.
        const QFileInfo launcher(info.dir(), QLatin1String(h.launcher));
        if (launcher.isFile() && launcher.isExecutable()) return launcher.canonicalFilePath();
    }
    return program;
}
