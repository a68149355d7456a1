#include "WaylandCompositor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <unistd.h>

namespace {

// sway refuses to run as root: a root test runs it as nobody, whose runtime folder it gets.
constexpr uid_t unprivileged = 65534;

const char* programOf(WaylandCompositor::Kind kind) {
    return kind == WaylandCompositor::Kind::sway ? "/usr/bin/sway" : "/usr/bin/kwin_wayland";
}

} // namespace

WaylandCompositor::~WaylandCompositor() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QString WaylandCompositor::unavailableReason(Kind kind) {
    if (!QFileInfo(programOf(kind)).isExecutable())
        return QStringLiteral("%1 is not installed (scripts/deps.sh test installs it)")
            .arg(programOf(kind));
    if (kind == Kind::sway && ::geteuid() == 0 && !QFileInfo("/usr/bin/setpriv").isExecutable())
        return QStringLiteral("sway does not run as root, and setpriv is missing");
    return {};
}

QString WaylandCompositor::start(Kind kind, const QString& busAddress) {
    m_kind = kind;
    if (!m_runtime.isValid()) return QStringLiteral("no runtime folder");
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Read as it comes, so that a talkative compositor never waits on a full pipe.
    QObject::connect(&m_process, &QProcess::readyRead, &m_process, [this] { output(); });
    return kind == Kind::sway ? startSway() : startKWin(busAddress);
}

QString WaylandCompositor::startSway() {
    const QString config = m_runtime.filePath("config");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // Native clients only: an X11 client would be asked through X11, not through sway.
    file.write("xwayland disable\n");
    file.close();
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("HOME", m_runtime.path());
    env.insert("XDG_RUNTIME_DIR", m_runtime.path());
    env.insert("WLR_BACKENDS", "headless");
    env.insert("WLR_LIBINPUT_NO_DEVICES", "1");
    env.insert("WLR_RENDERER", "pixman");
    m_process.setProcessEnvironment(env);
    QStringList command{programOf(Kind::sway), "-c", config};
    if (::geteuid() == 0) {
        if (::chown(qPrintable(m_runtime.path()), unprivileged, unprivileged) != 0 ||
            ::chown(qPrintable(config), unprivileged, unprivileged) != 0)
            return QStringLiteral("could not hand the runtime folder to nobody");
        command =
            QStringList{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} +
            command;
    }
    m_process.start(command.first(), command.mid(1));
    if (!m_process.waitForStarted()) return m_process.errorString();
    if (!waitForDisplay(QString())) return QStringLiteral("sway did not start: ") + output();
    const QStringList sockets = QDir(m_runtime.path()).entryList({"sway-ipc.*.sock"}, QDir::System);
    if (sockets.isEmpty()) return QStringLiteral("sway made no IPC socket: ") + output();
    m_swaySocket = m_runtime.filePath(sockets.first());
    return {};
}

QString WaylandCompositor::startKWin(const QString& busAddress) {
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("HOME", m_runtime.path());
    env.insert("XDG_RUNTIME_DIR", m_runtime.path());
    env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    // What its scripts print shows in its output.
    env.insert("QT_LOGGING_RULES", "kwin_scripting=true");
    m_process.setProcessEnvironment(env);
    const QString socket = QStringLiteral("tarnwick-kwin");
    const QStringList arguments{"--virtual", "--socket", socket, "--width",
                                "1280",      "--height", "800"};
    m_process.start(programOf(Kind::kwin), arguments);
    if (!m_process.waitForStarted()) {
        // A file capability (cap_sys_resource) that this machine's bounding set lacks makes the
        // exec fail; a copy without it runs the same program.
        const QString copy = m_runtime.filePath("kwin_wayland");
        if (!QFile::copy(programOf(Kind::kwin), copy)) return m_process.errorString();
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner);
        m_process.start(copy, arguments);
        if (!m_process.waitForStarted()) return m_process.errorString();
    }
    if (!waitForDisplay(socket)) return QStringLiteral("KWin did not start: ") + output();
    // Its clients may connect now; its scripting a moment later.
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("kwin-check"));
    const bool onBus = QTest::qWaitFor(
        [&bus] {
            const QDBusMessage introspect = QDBusMessage::createMethodCall(
                QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                QStringLiteral("org.freedesktop.DBus.Introspectable"),
                QStringLiteral("Introspect"));
            return bus.call(introspect, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
        },
        20000);
    QDBusConnection::disconnectFromBus(QStringLiteral("kwin-check"));
    if (!onBus) return QStringLiteral("KWin did not come to the bus: ") + output();
    return {};
}

bool WaylandCompositor::waitForDisplay(const QString& name) {
    return QTest::qWaitFor(
               [this, &name] {
                   if (m_process.state() == QProcess::NotRunning) return true;
                   for (const QString& entry :
                        QDir(m_runtime.path()).entryList({"wayland-*", "tarnwick-*"}, QDir::System))
                       if (!entry.endsWith(".lock") && (name.isEmpty() || entry == name)) {
                           m_display = entry;
                           return true;
                       }
                   return false;
               },
               20000) &&
           m_process.state() == QProcess::Running && !m_display.isEmpty();
}

QProcessEnvironment WaylandCompositor::clientEnvironment(QProcessEnvironment base) const {
    base.remove("DISPLAY");
    base.insert("WAYLAND_DISPLAY", m_display);
    base.insert("XDG_RUNTIME_DIR", m_runtime.path());
    base.insert("GDK_BACKEND", "wayland");
    base.insert("QT_QPA_PLATFORM", "wayland");
    base.insert("SAL_USE_VCLPLUGIN", "gtk3");
    return base;
}

QString WaylandCompositor::output() {
    m_output += QString::fromLocal8Bit(m_process.readAll());
    return m_output;
}
