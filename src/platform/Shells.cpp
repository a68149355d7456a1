#include "Shells.h"

#include <QSet>

bool Shells::isShell(const QString& name) {
    static const QSet<QString> shells{"sh",   "bash", "dash", "zsh",  "fish", "ksh",
                                      "mksh", "tcsh", "csh",  "yash", "nu",   "elvish"};
    const QString program = name.section(u'/', -1);
    return shells.contains(program.startsWith(u'-') ? program.mid(1) : program);
}
