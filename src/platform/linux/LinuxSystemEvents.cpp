#include "LinuxSystemEvents.h"

#include "UDisks2Names.h"

#include <QDBusConnection>
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

LinuxSystemEvents::LinuxSystemEvents(QObject* parent) : SystemEvents(parent) {
    // The kernel flags the mount table as changed with POLLPRI on an open mountinfo.
    m_mountInfo = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_mountInfo >= 0) {
        m_notifier = new QSocketNotifier(m_mountInfo, QSocketNotifier::Exception, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            // Reading to the end re-arms the notification.
            char buffer[4096];
            ::lseek(m_mountInfo, 0, SEEK_SET);
            while (::read(m_mountInfo, buffer, sizeof buffer) > 0) {
            }
            emit volumesChanged();
        });
    }
    QDBusConnection system = QDBusConnection::systemBus();
    system.connect(QStringLiteral("org.freedesktop.login1"),
                   QStringLiteral("/org/freedesktop/login1"),
                   QStringLiteral("org.freedesktop.login1.Manager"),
                   QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    for (const char* signal : {"InterfacesAdded", "InterfacesRemoved"})
        system.connect(UDisks2::Names::service, UDisks2::Names::root,
                       QStringLiteral("org.freedesktop.DBus.ObjectManager"), QLatin1String(signal),
                       this, SLOT(udisksChanged()));
}

LinuxSystemEvents::~LinuxSystemEvents() {
    if (m_mountInfo >= 0) ::close(m_mountInfo);
}

void LinuxSystemEvents::prepareForSleep(bool start) {
    if (!start) emit woke();
}

void LinuxSystemEvents::udisksChanged() {
    emit volumesChanged();
}
