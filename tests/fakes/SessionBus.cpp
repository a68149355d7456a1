#include "SessionBus.h"

PrivateSessionBus::~PrivateSessionBus() {
    m_daemon.kill();
    m_daemon.waitForFinished();
}

QString PrivateSessionBus::start(bool display) {
    if (!display) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_daemon.setProcessEnvironment(env);
    }
    m_daemon.start(QStringLiteral("/usr/bin/dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted()) return {};
    while (!m_daemon.canReadLine())
        if (!m_daemon.waitForReadyRead(10000)) return {};
    return QString::fromUtf8(m_daemon.readLine()).trimmed();
}
