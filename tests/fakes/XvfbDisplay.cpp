#include "XvfbDisplay.h"

#include <QDeadlineTimer>
#include <QFile>

namespace {
const QString server = QStringLiteral("/usr/bin/Xvfb");
}

XvfbDisplay::~XvfbDisplay() {
    if (m_server.state() == QProcess::NotRunning) return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) m_server.kill();
}

QString XvfbDisplay::unavailableReason() {
    return QFile::exists(server) ? QString() : QStringLiteral("Xvfb is not installed");
}

QString XvfbDisplay::start() {
    // The server takes the first free display and writes its number to its standard output
    // once it accepts clients. Without -noreset it starts anew each time its last client leaves:
    // a test that looks at the windows now and then would wipe the screen (and a window manager
    // starting meanwhile) and keep the server busy rebuilding its keymap.
    m_server.start(
        server, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
    if (!m_server.waitForStarted()) return {};
    QByteArray number;
    const QDeadlineTimer deadline(15000);
    while (!number.endsWith('\n') && !deadline.hasExpired()) {
        if (!m_server.waitForReadyRead(int(deadline.remainingTime()))) break;
        number += m_server.readAllStandardOutput();
    }
    bool ok = false;
    number.trimmed().toInt(&ok);
    return ok ? QStringLiteral(":") + QString::fromLatin1(number.trimmed()) : QString();
}
