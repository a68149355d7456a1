#include "WindowModule.h"

#include "Output.h"

#ifdef TARNWICK_WINDOW_MODULE
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <memory>

namespace {

// The module's place, relative to the folder of the running executable (/proc/self/exe, links
// resolved): what the installation put there, whoever started the program and from wherever.
QString windowModulePath() {
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(executable).absolutePath() + u'/' + QStringLiteral(TARNWICK_WINDOW_MODULE);
}

} // namespace

int startWindowModes(int argc, char** argv, const ModeChoice& choice) {
    const QString path = QFileInfo(windowModulePath()).absoluteFilePath();
    if (!QFileInfo::exists(path)) {
        printError(QStringLiteral("error: the window module (%1) is missing; reinstall tarnwick")
                       .arg(path));
        return 1;
    }
    // Every symbol bound now, so a module of another build fails here with a message, not later
    // with a crash. It stays loaded until the program ends.
    void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    using Entry = int (*)(int, char**, const ModeChoice*);
    const auto entry =
        module ? reinterpret_cast<Entry>(::dlsym(module, "tarnwick_window_main")) : nullptr;
    if (!entry) {
        printError(QStringLiteral("error: the window module (%1) cannot be loaded: %2; reinstall "
                                  "tarnwick")
                       .arg(path, QString::fromLocal8Bit(::dlerror())));
        return 1;
    }
    return entry(argc, argv, &choice);
}

#else
#include "WindowModes.h"

// Where there is no module (a Mac's bundle), the window side is part of the program.
int startWindowModes(int argc, char** argv, const ModeChoice& choice) {
    return runWindowModes(argc, argv, choice);
}
#endif
